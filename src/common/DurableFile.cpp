/*
 * Holds the platform-independent half of writing a file whole or not at all, and the Russian texts
 * for system errors. DurableWrite takes a DurableFile through open, write and commit; on failure
 * it passes the message on and the destructor removes what was written. Both fail overloads end in
 * discard, so a failed object keeps no open file or temporary name.
 */
#include "DurableFile.h"
#include "DurableFilePaths.h"

#include <cerrno>
#include <cstring>

using namespace DurablePaths;

bool IsDurableTemporaryName(const QByteArray& name) {
    if (!name.startsWith('.') || !name.endsWith(".part"))
        return false;
    // Cuts the leading dot and the five characters of ".part": ".a.jpg.1x9.part" leaves
    // "a.jpg.1x9", whose last dot, at index 5, parts the target's name from the tag. An empty name
    // or tag rules the file out.
    const QByteArray inner = name.mid(1, name.size() - 1 - 5);
    const qsizetype dot = inner.lastIndexOf('.');
    if (dot <= 0 || dot == inner.size() - 1)
        return false;
    // The tag is a number written in base 36 with lowercase letters, so a capital or a sign means
    // a foreign file.
    for (const char c : inner.mid(dot + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// Looks for the very texts that SystemErrorText gives, so it also finds them inside a longer
// message and follows any rewording made there.
bool IsFullDiskReason(const QString& reason) {
#ifdef EDQUOT
    if (reason.contains(SystemErrorText(EDQUOT)))
        return true;
#endif
    return reason.contains(SystemErrorText(ENOSPC));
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
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("исчерпана квота на диске");
#endif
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

// Returns false in every case, so that a caller can record the reason, clean up and leave in one
// return statement.
bool DurableFile::fail(const QString& what, const QString& reason) {
    m_error = QStringLiteral("%1 %2: %3").arg(what, shown(m_target), reason);
    discard();
    return false;
}
