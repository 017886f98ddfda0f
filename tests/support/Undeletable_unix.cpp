/*
 * Guards each file by its immutable flag, or by taking the write right from its folder when the
 * flag is refused. The constructor notes what it changed in two lists, and the destructor undoes
 * just those, also after a constructor that stopped halfway.
 */
#include "Undeletable.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Sets or clears FS_IMMUTABLE_FL; false with errno when the file system or the rights refuse.
bool setImmutable(const QString& path, bool on) {
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // close() may overwrite errno, which the constructor puts into why().
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

// Deleting a file needs the write right on its folder, not on the file.
const QFileDevice::Permissions ReadOnlyFolder = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions WritableFolder = ReadOnlyFolder | QFileDevice::WriteOwner;

} // namespace

Undeletable::Undeletable(const QStringList& files) {
    for (const QString& file : files) {
        if (setImmutable(file, true)) {
            m_immutable << file;
            continue;
        }
        if (::geteuid() == 0) {
            m_why = QStringLiteral("cannot make %1 immutable (%2), and root deletes from read-only folders")
                        .arg(file, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        const QString folder = QFileInfo(file).absolutePath();
        // Two files in one folder need its rights changed once.
        if (m_readOnlyFolders.contains(folder))
            continue;
        if (!QFile::setPermissions(folder, ReadOnlyFolder)) {
            m_why = QStringLiteral("cannot make %1 read-only").arg(folder);
            return;
        }
        m_readOnlyFolders << folder;
    }
}

Undeletable::~Undeletable() {
    for (const QString& file : m_immutable)
        setImmutable(file, false);
    for (const QString& folder : m_readOnlyFolders)
        QFile::setPermissions(folder, WritableFolder);
}
