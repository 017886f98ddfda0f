/*
 * Sends a notice as one Notify call on the session bus and drops it silently when there is no bus;
 * the reply is not looked at, so a refused call goes unnoticed too.
 */
#include "DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

namespace DesktopNotice {

void show(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The desktop entry gives the service the program's name and icon.
    const QString entry = QGuiApplication::desktopFileName();
    QVariantMap hints;
    if (!entry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), entry);
    // The service expects these arguments in this order and with these D-Bus types: 0 replaces no
    // earlier notice, -1 leaves the display time to the service.
    call << QGuiApplication::applicationDisplayName() << uint(0) << entry << summary << body << QStringList()
         << hints << int(-1);
    bus.send(call);
}

void setPresenter(Presenter) {}

} // namespace DesktopNotice
