/*
 * Arms a handler for the bill; once the bill's send button is found, that handler arms another for
 * the order form, before the click.
 */
#include "BillDriver.h"

#include "common/gui/ModalDriver.h"

#include <QPushButton>
#include <QtTest>

void ConfirmBillAndOrder() {
    DriveModal([](QWidget* bill) {
        auto* send = bill->findChild<QPushButton*>("AdvGlowButton1");
        QVERIFY(send);
        DriveModal([](QWidget* orderForm) {
            auto* confirm = orderForm->findChild<QPushButton*>("btnToolbarButton971");
            QVERIFY(confirm);
            confirm->click();
        });
        send->click();
    });
}
