/*
 * Mounts a tmpfs of limited size over a folder and uses up its space with one filler file, which
 * can be removed again to free it. Filling works on the folder's path, so it belongs after a
 * successful mount.
 */
#include "SmallDisk.h"

#include <QFile>
#include <QStorageInfo>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QString fillerOf(const QString& folder) {
    return folder + QStringLiteral("/.filler");
}

} // namespace

SmallDisk::SmallDisk(const QString& folder, qint64 bytes) : m_folder(folder) {
    if (::geteuid() != 0) {
        m_why = "mounting a small file system needs root";
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0)
        m_why = QByteArray("cannot mount a tmpfs: ") + std::strerror(errno);
    else
        m_mounted = true;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH takes the mount out of the tree even while files on it are still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

bool SmallDisk::leaveFree(qint64 bytes) {
    QFile filler(fillerOf(m_folder));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray chunk(64 * 1024, 'f');
    // Free space is measured anew after each write. With 150 KiB free and 10 to leave, the steps
    // are 64, 64 and 12 KiB.
    for (qint64 free = QStorageInfo(m_folder).bytesAvailable(); free > bytes;
         free = QStorageInfo(m_folder).bytesAvailable()) {
        const qint64 step = std::min<qint64>(chunk.size(), free - bytes);
        if (filler.write(chunk.constData(), step) != step || !filler.flush())
            return false;
    }
    return true;
}

void SmallDisk::freeSpace() {
    QFile::remove(fillerOf(m_folder));
}
