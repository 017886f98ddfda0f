/*
 * Implements the durable write with POSIX calls, preferring a file that has no name until commit.
 * open creates that file or a temporary one, a DescriptorDevice carries the content to its
 * descriptor, and commit syncs, checks, names and syncs the folder, in that order. Failures go
 * through discard, which closes the descriptor and removes a temporary name. DurableCopy feeds a
 * source file through the same path, and RemoveDurableTemporaries clears temporary names left in a
 * folder tree.
 */
#include "DurableFile.h"
#include "DurableFilePaths.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DurablePaths;

namespace {

// Writes straight to a file descriptor; a failed write keeps the system's reason.
class DescriptorDevice : public QIODevice {
public:
    explicit DescriptorDevice(int fd) : m_fd(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    // Remembers a failed write even if the writer ignored its result, so that commit can refuse
    // the file.
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // One call may store only part of the data, so the loop goes on from where it stopped, and an
    // interrupted call is repeated. A write of zero bytes sets no errno and is reported as a full
    // disk.
    qint64 writeData(const char* data, qint64 size) override {
        qint64 done = 0;
        while (done < size) {
            const ssize_t wrote = ::write(m_fd, data + done, size_t(size - done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                setErrorString(SystemErrorText(wrote < 0 ? errno : ENOSPC));
                m_failed = true;
                return -1;
            }
            done += wrote;
        }
        return done;
    }

private:
    int m_fd;
    bool m_failed = false;
};

} // namespace

bool SyncFolder(const QByteArray& folder, QString* error) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    // Saved before close, which may overwrite errno.
    const int saved = errno;
    if (fd >= 0)
        ::close(fd);
    if (!ok && error)
        *error = QStringLiteral("%1: %2").arg(shown(folder), SystemErrorText(saved));
    return ok;
}

// Closing the descriptor is enough for an unnamed file, while a temporary name has to be unlinked.
// The members are reset, so the destructor's call after a failure finds nothing left to do.
void DurableFile::discard() {
    m_device.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temp.isEmpty())
        ::unlink(m_temp.constData());
    m_temp.clear();
}

bool DurableFile::open() {
    const QString what = QStringLiteral("Не удалось создать файл");
#ifdef O_TMPFILE
    m_fd = ::open(folderOf(m_target).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
#endif
    // Reached with -1 both when the system has no O_TMPFILE and when this folder's file system
    // refuses it.
    if (m_fd < 0) {
        m_temp = tempNameFor(m_target);
        // O_EXCL makes the call fail on an existing name instead of writing into a file that
        // belongs to someone else.
        m_fd = ::open(m_temp.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            const int error = errno;
            // Forgotten before fail, because discard would otherwise unlink a name that this
            // object did not create.
            m_temp.clear();
            return fail(what, error);
        }
    }
    m_device = std::make_unique<DescriptorDevice>(m_fd);
    return true;
}

bool DurableFile::commit(qint64 expectedSize) {
    const QString what = QStringLiteral("Не удалось записать файл");
    if (m_fd < 0)
        return fail(what, QStringLiteral("файл не открыт"));
    // The cast holds because open puts no other kind of device into m_device.
    if (static_cast<DescriptorDevice&>(*m_device).failed())
        return fail(what, m_device->errorString());
    if (::fsync(m_fd) != 0)
        return fail(what, errno);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return fail(what, errno);
    if (qint64(st.st_size) != expectedSize)
        return fail(what, QStringLiteral("записано %1 байт из %2").arg(qint64(st.st_size)).arg(expectedSize));
    if (m_temp.isEmpty()) {
        // The unnamed file gets its name in one step; an existing name is replaced as rename does.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        // The /proc entry is a link to the open file, so AT_SYMLINK_FOLLOW is needed to name the
        // file itself. linkat never replaces an existing name: if the target exists, the file
        // first gets a temporary name, and the rename below puts it over the target in one step.
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, m_target.constData(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno != EEXIST)
                return fail(what, errno);
            m_temp = tempNameFor(m_target);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, m_temp.constData(), AT_SYMLINK_FOLLOW) != 0) {
                const int error = errno;
                m_temp.clear();
                return fail(what, error);
            }
        }
    }
    if (!m_temp.isEmpty() && ::rename(m_temp.constData(), m_target.constData()) != 0)
        return fail(what, errno);
    // The temporary name is gone after the rename, so discard must not try to unlink it.
    m_temp.clear();
    ::close(m_fd);
    // Reset before the folder sync: if that fails, discard would close the same number again,
    // which may by then belong to another file.
    m_fd = -1;
    QString folderError;
    if (!SyncFolder(folderOf(m_target), &folderError)) {
        // The file is whole but its name may not survive a power cut: not a saved file.
        ::unlink(m_target.constData());
        return fail(what, folderError);
    }
    m_committed = true;
    return true;
}

// Uses lstat, so links are neither followed nor removed. Sub-folders are visited after closedir,
// which keeps one directory open at a time however deep the tree is. A file that vanished
// meanwhile counts as removed.
QStringList RemoveDurableTemporaries(const QByteArray& folder) {
    QStringList stayed;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return stayed;
    QList<QByteArray> below;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            below.append(path);
        else if (S_ISREG(st.st_mode) && IsDurableTemporaryName(name) && ::unlink(path.constData()) != 0 &&
                 errno != ENOENT)
            stayed << QStringLiteral("%1: %2").arg(shown(path), SystemErrorText(errno));
    }
    ::closedir(dir);
    for (const QByteArray& sub : below)
        stayed << RemoveDurableTemporaries(sub);
    return stayed;
}

// The size is taken before copying and handed to commit, so a source that grows or shrinks during
// the copy makes it fail rather than leave a mixed file.
bool DurableCopy(const QByteArray& source, const QByteArray& target, QString& error) {
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = QStringLiteral("Не удалось открыть файл %1: %2").arg(shown(source), SystemErrorText(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        error = QStringLiteral("Не удалось открыть файл %1: %2").arg(shown(source), SystemErrorText(errno));
        ::close(in);
        return false;
    }
    DurableFile out(target);
    if (!out.open()) {
        error = out.errorString();
        ::close(in);
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error =
                QStringLiteral("Не удалось прочитать файл %1: %2").arg(shown(source), SystemErrorText(errno));
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (out.device().write(buffer.constData(), got) != got) {
            error = QStringLiteral("Не удалось записать файл %1: %2")
                        .arg(shown(target), out.device().errorString());
            ok = false;
            break;
        }
    }
    ::close(in);
    if (ok && !out.commit(qint64(st.st_size))) {
        error = out.errorString();
        ok = false;
    }
    return ok;
}

// fdatasync leaves out metadata that reading the content back does not need, such as the
// modification time.
bool SyncFileContent(int handle) {
    return ::fdatasync(handle) == 0;
}
