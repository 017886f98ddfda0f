#include "HeldLockFile.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// How long a lock file may stay nameless before it counts as left by a killed maker, in ms. Its
// maker fills it straight after creating it, far within this even on a machine under load.
constexpr qint64 NamelessLifeMs = 1000;

bool leftNameless(QLockFile& lock, const QString& path) {
    if (lock.error() != QLockFile::LockFailedError || lock.getLockInfo(nullptr, nullptr, nullptr))
        return false;
    const QFileInfo info(path);
    return info.exists() && qAbs(info.lastModified().msecsTo(QDateTime::currentDateTime())) >= NamelessLifeMs;
}

} // namespace

bool TryLockOrTakeOver(QLockFile& lock, const QString& path) {
    if (lock.tryLock(0))
        return true;
    return leftNameless(lock, path) && lock.removeStaleLockFile() && lock.tryLock(0);
}
