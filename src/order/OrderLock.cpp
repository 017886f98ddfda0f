#include "OrderLock.h"

#include "common/Globals.h"

#include <QDir>

OrderLock::OrderLock(const QString& dataFolder, int waitMs)
    : m_path(FileName(dataFolder.isEmpty() ? GetLocalAppData() : dataFolder)), m_lock(m_path) {
    // A send may hold the order for an hour: only a holder that no longer runs (the lock file
    // names its process) makes the lock stale, never its age.
    m_lock.setStaleLockTime(0);
    if (m_lock.tryLock(waitMs))
        return;
    if (m_lock.error() == QLockFile::LockFailedError)
        throw EOrderBusy();
    throw PravixError(
        QStringLiteral("Не удалось создать файл блокировки заказа %1").arg(QDir::toNativeSeparators(m_path)));
}

OrderLock::~OrderLock() {
    m_lock.unlock();
}

QString OrderLock::FileName(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("order.lock"));
}
