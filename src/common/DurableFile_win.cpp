#include "DurableFile.h"
#include "DurableFilePaths.h"
#include "WinCalls.h"

#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

using namespace DurablePaths;

// Windows has no unnamed files: the content is written under a hidden temporary name beside the
// target, marked for deletion from the start so that the system removes it should the program die
// before the commit, flushed to the disk (FlushFileBuffers), unmarked and moved onto the target
// with write-through, so the rename is on the disk when the move returns and the folder needs no
// sync of its own.

namespace {

// Writes straight to a C runtime descriptor; a failed write keeps the system's reason.
class DescriptorDevice : public QIODevice {
public:
    explicit DescriptorDevice(int fd) : m_fd(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        qint64 done = 0;
        while (done < size) {
            const unsigned chunk = unsigned(qMin<qint64>(size - done, 1 << 30));
            const int wrote = ::_write(m_fd, data + done, chunk);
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

int openWide(const QByteArray& path, int flags) {
    return ::_wopen(WinCalls::wideOfRaw(path).c_str(), flags | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

// Marks the open file for deletion when its handle closes, or takes the mark back.
bool markForDeletion(int fd, bool gone) {
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(gone)};
    return SetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), FileDispositionInfo,
                                      &disposition, sizeof disposition);
}

// Moves from onto to, replacing a file there, with the rename written through to the disk.
int moveOnto(const QByteArray& from, const QByteArray& to) {
    if (MoveFileExW(WinCalls::wideOfRaw(from).c_str(), WinCalls::wideOfRaw(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return WinCalls::errnoOf(GetLastError());
}

} // namespace

bool SyncFolder(const QByteArray&, QString*) {
    return true;
}

bool SyncFileContent(int handle) {
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(handle));
    return file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
}

void DurableFile::discard() {
    m_device.reset();
    if (m_fd >= 0)
        ::_close(m_fd);
    m_fd = -1;
    if (!m_temp.isEmpty())
        ::_wunlink(WinCalls::wideOfRaw(m_temp).c_str());
    m_temp.clear();
}

bool DurableFile::open() {
    const QString what = QStringLiteral("Не удалось создать файл");
    m_temp = tempNameFor(m_target);
    // Hidden, as the dot of its name hides it on Linux, so no window lists a half-written file;
    // its deletion is shared so that it can be moved while open.
    const HANDLE file =
        CreateFileW(WinCalls::wideOfRaw(m_temp).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const int error = WinCalls::errnoOf(GetLastError());
        m_temp.clear();
        return fail(what, error);
    }
    m_fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (m_fd < 0) {
        CloseHandle(file);
        return fail(what, EMFILE);
    }
    if (!markForDeletion(m_fd, true))
        return fail(what, WinCalls::errnoOf(GetLastError()));
    m_device = std::make_unique<DescriptorDevice>(m_fd);
    return true;
}

bool DurableFile::commit(qint64 expectedSize) {
    const QString what = QStringLiteral("Не удалось записать файл");
    if (m_fd < 0)
        return fail(what, QStringLiteral("файл не открыт"));
    if (static_cast<DescriptorDevice&>(*m_device).failed())
        return fail(what, m_device->errorString());
    if (!SyncFileContent(m_fd))
        return fail(what, WinCalls::errnoOf(GetLastError()));
    struct _stat64 st {};
    if (::_fstat64(m_fd, &st) != 0)
        return fail(what, errno);
    if (qint64(st.st_size) != expectedSize)
        return fail(what, QStringLiteral("записано %1 байт из %2").arg(qint64(st.st_size)).arg(expectedSize));
    if (!markForDeletion(m_fd, false))
        return fail(what, WinCalls::errnoOf(GetLastError()));
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(m_fd)), FileBasicInfo, &basic,
                               sizeof basic);
    if (const int error = moveOnto(m_temp, m_target))
        return fail(what, error);
    m_temp.clear();
    m_device.reset();
    ::_close(m_fd);
    m_fd = -1;
    m_committed = true;
    return true;
}

QStringList RemoveDurableTemporaries(const QByteArray& folder) {
    QStringList stayed;
    QDirIterator it(shown(folder), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (IsDurableTemporaryName(RawPathOf(it.fileName())) && !QFile::remove(path))
            stayed << QStringLiteral("%1: не удалось удалить").arg(path);
    }
    return stayed;
}

bool DurableCopy(const QByteArray& source, const QByteArray& target, QString& error) {
    const int in = openWide(source, _O_RDONLY);
    if (in < 0) {
        error = QStringLiteral("Не удалось открыть файл %1: %2").arg(shown(source), SystemErrorText(errno));
        return false;
    }
    struct _stat64 st {};
    if (::_fstat64(in, &st) != 0) {
        error = QStringLiteral("Не удалось открыть файл %1: %2").arg(shown(source), SystemErrorText(errno));
        ::_close(in);
        return false;
    }
    DurableFile out(target);
    if (!out.open()) {
        error = out.errorString();
        ::_close(in);
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const int got = ::_read(in, buffer.data(), unsigned(buffer.size()));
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
    ::_close(in);
    if (ok && !out.commit(qint64(st.st_size))) {
        error = out.errorString();
        ok = false;
    }
    return ok;
}
