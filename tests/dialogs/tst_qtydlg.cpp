/*
 * Checks that the quantity dialog gives back a new number on confirmation and leaves the old one
 * alone otherwise, and that its texts and limits are right. Each way of closing is a data row,
 * whose script edits the number and then closes the dialog from inside exec().
 */
#include "TestEnv.h"
#include "common/gui/ModalDriver.h"
#include "imaging/gui/QtyDlgU.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

class TestQtyDlg : public QObject {
    Q_OBJECT

private slots:
    void closing_data();
    void closing();
    void rangeAndTexts();

private:
    TestEnv m_env;
};

void TestQtyDlg::closing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ОК") << "ok" << true;
    QTest::newRow("Enter") << "enter" << true;
    QTest::newRow("Отмена") << "cancel" << false;
    QTest::newRow("Esc") << "esc" << false;
    QTest::newRow("close box") << "close" << false;
}

// As the main window uses it: current quantity in, new quantity out on OK only.
void TestQtyDlg::closing() {
    QFETCH(QString, how);
    QFETCH(bool, accepted);
    TQtyDlg dlg;
    dlg.edtQty->setValue(3);
    DriveModal([&](QWidget* w) {
        auto* edit = w->findChild<QSpinBox*>("edtQty");
        QCOMPARE(edit->value(), 3);
        // Changed before every way of closing, so a cancelled dialog really has an edit to
        // discard.
        edit->setValue(7);
        if (how == "ok")
            QTest::mouseClick(w->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
        else if (how == "enter")
            QTest::keyClick(edit, Qt::Key_Return);
        else if (how == "cancel")
            QTest::mouseClick(w->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        else if (how == "esc")
            QTest::keyClick(edit, Qt::Key_Escape);
        else
            w->close();
    });
    // Keeps the caller's 3 unless the dialog is accepted; the spin box itself may hold 7 even
    // after a cancel.
    int qty = 3;
    if (dlg.exec() == QDialog::Accepted)
        qty = dlg.edtQty->value();
    QCOMPARE(qty, accepted ? 7 : 3);
}

void TestQtyDlg::rangeAndTexts() {
    TQtyDlg dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Количество экземпляров"));
    QCOMPARE(dlg.Label1->text(), QStringLiteral("Количество"));
    QCOMPARE(dlg.btnOk->text(), QStringLiteral("ОК"));
    QCOMPARE(dlg.btnCancel->text(), QStringLiteral("Отмена"));
    QVERIFY(dlg.btnOk->isDefault());
    // setValue() pulls a number outside the range to the nearest limit, so 1500 and 0 reveal the
    // range of 1 to 999.
    dlg.edtQty->setValue(1500);
    QCOMPARE(dlg.edtQty->value(), 999);
    dlg.edtQty->setValue(0);
    QCOMPARE(dlg.edtQty->value(), 1);
}

QTEST_MAIN(TestQtyDlg)
#include "tst_qtydlg.moc"
