#include "OrderLock.h"

#include "common/Globals.h"
#include "common/HeldLockFile.h"
#include "order/OrderRecovery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A waiting program's mark: "order.lock.waiting-PID" beside the lock, there while it waits.
const QString WaitingPrefix = QStringLiteral("order.lock.waiting-");
// A mark older than this was left by a waiter that was killed: no one waits that long.
constexpr qint64 WaitingMarkLifeMs = 4 * OrderLockWaitMs;

// Marks, for as long as it lives, that this program waits for the lock.
class WaitingMark {
public:
    explicit WaitingMark(const QString& dataFolder)
        : m_file(QDir(dataFolder)
                     .filePath(WaitingPrefix + QString::number(QCoreApplication::applicationPid()))) {
        // Without the mark the wait is only less likely to succeed; it is not needed to wait.
        m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        m_file.close();
    }
    ~WaitingMark() { m_file.remove(); }
    WaitingMark(const WaitingMark&) = delete;
    WaitingMark& operator=(const WaitingMark&) = delete;

private:
    QFile m_file;
};

} // namespace

OrderLock::OrderLock(const QString& dataFolder, int waitMs)
    : m_path(FileName(dataFolder.isEmpty() ? GetLocalAppData() : dataFolder)), m_lock(m_path) {
    // A send may hold the order for an hour: only a holder that no longer runs (the lock file
    // names its process) makes the lock stale, never its age.
    m_lock.setStaleLockTime(0);
    if (!acquire(waitMs)) {
        if (m_lock.error() == QLockFile::LockFailedError)
            throw EOrderBusy();
        throw PravixError(QStringLiteral("Не удалось создать файл блокировки заказа %1")
                              .arg(QDir::toNativeSeparators(m_path)));
    }
    RecoverOrder(QFileInfo(m_path).path());
}

bool OrderLock::acquire(int waitMs) {
    if (TryLockOrTakeOver(m_lock, m_path))
        return true;
    if (m_lock.error() != QLockFile::LockFailedError || waitMs <= 0)
        return false;
    const WaitingMark mark(QFileInfo(m_path).path());
    return m_lock.tryLock(waitMs) || TryLockOrTakeOver(m_lock, m_path);
}

OrderLock::~OrderLock() {
    m_lock.unlock();
}

QString OrderLock::FileName(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("order.lock"));
}

bool OrderLock::OthersWaiting(const QString& dataFolder) {
    const QDir dir(dataFolder.isEmpty() ? GetLocalAppData() : dataFolder);
    const QString own = WaitingPrefix + QString::number(QCoreApplication::applicationPid());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QFileInfo& mark : dir.entryInfoList({WaitingPrefix + QLatin1Char('*')}, QDir::Files))
        if (mark.fileName() != own && qAbs(mark.lastModified().msecsTo(now)) < WaitingMarkLifeMs)
            return true;
    return false;
}
