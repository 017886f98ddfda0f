#include "DurableFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDirIterator>
#endif

namespace {

QString shown(const QByteArray& path) {
    return QFile::decodeName(path);
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray tempNameFor(const QByteArray& target) {
    const qsizetype slash = target.lastIndexOf('/');
    return target.left(slash + 1) + '.' + target.mid(slash + 1) + '.' +
           QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".part";
}

#ifdef Q_OS_UNIX
// Writes straight to a file descriptor; a failed write keeps the system's reason.
class DescriptorDevice : public QIODevice {
public:
    explicit DescriptorDevice(int fd) : m_fd(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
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
#endif

} // namespace

bool IsDurableTemporaryName(const QByteArray& name) {
    if (!name.startsWith('.') || !name.endsWith(".part"))
        return false;
    const QByteArray inner = name.mid(1, name.size() - 1 - 5);
    const qsizetype dot = inner.lastIndexOf('.');
    if (dot <= 0 || dot == inner.size() - 1)
        return false;
    for (const char c : inner.mid(dot + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

bool IsFullDiskReason(const QString& reason) {
    return reason.contains(SystemErrorText(ENOSPC)) || reason.contains(SystemErrorText(EDQUOT));
}

bool DurableWrite(const QByteArray& target, const QByteArray& bytes, QString& error) {
    DurableFile out(target);
    if (!out.open()) {
        error = out.errorString();
        return false;
    }
    if (out.device().write(bytes) != bytes.size()) {
        error =
            QStringLiteral("Не удалось записать файл %1: %2").arg(shown(target), out.device().errorString());
        return false;
    }
    if (!out.commit(bytes.size())) {
        error = out.errorString();
        return false;
    }
    return true;
}

QString SystemErrorText(int error) {
    switch (error) {
    case ENOSPC:
        return QStringLiteral("на диске нет места");
    case EDQUOT:
        return QStringLiteral("исчерпана квота на диске");
    case EFBIG:
        return QStringLiteral("файл слишком велик для этого диска");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав доступа");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода (диск поврежден или отключен)");
    case ENOENT:
        return QStringLiteral("файл или папка не найдены");
    case ENOTDIR:
        return QStringLiteral("часть пути не является папкой");
    case EISDIR:
        return QStringLiteral("это папка, а не файл");
    case ELOOP:
        return QStringLiteral("ссылки на файл замкнуты в петлю");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case EEXIST:
        return QStringLiteral("файл уже существует");
    case ENOTEMPTY:
        return QStringLiteral("папка не пуста");
    case EBUSY:
        return QStringLiteral("файл занят");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case ENOMEM:
        return QStringLiteral("недостаточно памяти");
    default:
        return QStringLiteral("системная ошибка %1 (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

DurableFile::DurableFile(const QByteArray& target) : m_target(target) {}

DurableFile::~DurableFile() {
    if (!m_committed)
        discard();
}

bool DurableFile::fail(const QString& what, int error) {
    return fail(what, SystemErrorText(error));
}

bool DurableFile::fail(const QString& what, const QString& reason) {
    m_error = QStringLiteral("%1 %2: %3").arg(what, shown(m_target), reason);
    discard();
    return false;
}

#ifdef Q_OS_UNIX

bool SyncFolder(const QByteArray& folder, QString* error) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    const int saved = errno;
    if (fd >= 0)
        ::close(fd);
    if (!ok && error)
        *error = QStringLiteral("%1: %2").arg(shown(folder), SystemErrorText(saved));
    return ok;
}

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
    if (m_fd < 0) {
        m_temp = tempNameFor(m_target);
        m_fd = ::open(m_temp.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            const int error = errno;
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
    m_temp.clear();
    ::close(m_fd);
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

#else

// Elsewhere the file is written under a temporary name and renamed; the folder is not synced.
bool SyncFolder(const QByteArray&, QString*) {
    return true;
}

void DurableFile::discard() {
    m_device.reset();
    if (!m_temp.isEmpty())
        QFile::remove(shown(m_temp));
    m_temp.clear();
}

bool DurableFile::open() {
    m_temp = tempNameFor(m_target);
    auto file = std::make_unique<QFile>(shown(m_temp));
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("Не удалось создать файл"), file->errorString());
    m_device = std::move(file);
    return true;
}

bool DurableFile::commit(qint64 expectedSize) {
    const QString what = QStringLiteral("Не удалось записать файл");
    auto& file = static_cast<QFile&>(*m_device);
    if (file.error() != QFileDevice::NoError || !file.flush())
        return fail(what, file.errorString());
    if (file.size() != expectedSize)
        return fail(what, QStringLiteral("записано %1 байт из %2").arg(file.size()).arg(expectedSize));
    file.close();
    QFile::remove(shown(m_target));
    if (!QFile::rename(shown(m_temp), shown(m_target)))
        return fail(what, QStringLiteral("не удалось переименовать"));
    m_temp.clear();
    m_committed = true;
    return true;
}

QStringList RemoveDurableTemporaries(const QByteArray& folder) {
    QStringList stayed;
    QDirIterator it(shown(folder), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (IsDurableTemporaryName(QFile::encodeName(it.fileName())) && !QFile::remove(path))
            stayed << QStringLiteral("%1: не удалось удалить").arg(path);
    }
    return stayed;
}

bool DurableCopy(const QByteArray& source, const QByteArray& target, QString& error) {
    QFile in(shown(source));
    if (!in.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Не удалось открыть файл %1: %2").arg(shown(source), in.errorString());
        return false;
    }
    DurableFile out(target);
    if (!out.open()) {
        error = out.errorString();
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.device().write(chunk) != chunk.size()) {
            error = QStringLiteral("Не удалось скопировать файл %1").arg(shown(source));
            return false;
        }
    }
    if (!out.commit(in.size())) {
        error = out.errorString();
        return false;
    }
    return true;
}

#endif
