#include "TrayNotice.h"

#include "common/DesktopNotice.h"

#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>

void InstallTrayNotice() {
    // Made on the first notice only, so a desktop whose notices go elsewhere never gets an icon.
    auto icon = std::make_shared<QPointer<QSystemTrayIcon>>();
    DesktopNotice::setPresenter([icon](const QString& summary, const QString& body) {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return;
        if (!*icon) {
            *icon = new QSystemTrayIcon(QApplication::windowIcon(), qApp);
            (*icon)->setToolTip(QApplication::applicationDisplayName());
        }
        (*icon)->show();
        (*icon)->showMessage(summary, body, QSystemTrayIcon::Information);
    });
}
