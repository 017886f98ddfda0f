/*
 * Asks two D-Bus services in turn to hold off sleep, the portal only when logind gives nothing, so
 * at most one hold exists. A logind hold is kept as a descriptor and a portal hold as an object
 * path; isHeld and the destructor go by these two fields alone. The constructor blocks its thread
 * while it waits, up to 10 seconds for each service's answer.
 */
#include "SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QVariantMap>
#include <unistd.h>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
// A service that takes longer than this to answer is treated as absent: the send goes on.
constexpr int AnswerTimeoutMs = 10'000;
// The portal's flag for "suspend".
constexpr uint PortalSuspend = 4;

} // namespace

SleepInhibitor::SleepInhibitor(const QString& why) {
    if (!takeLogind(why))
        takePortal(why);
}

SleepInhibitor::~SleepInhibitor() {
    if (m_logindLock >= 0)
        ::close(m_logindLock);
    if (m_portalRequest.isEmpty())
        return;
    // send does not wait for a reply, so destruction is not held up by a slow portal.
    QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
        PortalService, m_portalRequest, QStringLiteral("org.freedesktop.portal.Request"),
        QStringLiteral("Close")));
}

bool SleepInhibitor::isHeld() const {
    // Descriptor 0 is valid, so only negative values mean that no lock is held.
    return m_logindLock >= 0 || !m_portalRequest.isEmpty();
}

bool SleepInhibitor::takeLogind(const QString& why) {
    QDBusConnection bus = QDBusConnection::systemBus();
    // logind hands over its lock as a file descriptor, so a bus connection that cannot pass
    // descriptors is of no use.
    if (!bus.isConnected() || !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // The arguments are what to inhibit, who asks, why, and the mode; "block" forbids sleep, where
    // "delay" would only postpone it briefly.
    call << QStringLiteral("sleep") << QGuiApplication::applicationDisplayName() << why
         << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, AnswerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const auto lock = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    // The reply's wrapper closes its own descriptor when it is destroyed; the duplicate keeps the
    // lock alive until the destructor closes it.
    m_logindLock = lock.isValid() ? ::dup(lock.fileDescriptor()) : -1;
    return m_logindLock >= 0;
}

bool SleepInhibitor::takePortal(const QString& why) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        PortalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    call << QString() << PortalSuspend << QVariantMap{{QStringLiteral("reason"), why}};
    const QDBusMessage reply = bus.call(call, QDBus::Block, AnswerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // A reply of another type casts to an empty path, which counts as no hold.
    m_portalRequest = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    return !m_portalRequest.isEmpty();
}
