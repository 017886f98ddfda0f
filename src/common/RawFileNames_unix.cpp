#include "RawFileNames.h"
#include "RawFileNamesShared.h"

#include "AnsiText.h"
#include "Crypto.h"
#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString aliasFor(const QByteArray& rawPath) {
    const qsizetype slash = rawPath.lastIndexOf('/');
    const QString name = AnsiText::fromAnsi(rawPath.mid(slash + 1));
    // One folder per source path keeps two files with the same decoded name apart.
    // In the user's own cache, not the shared temporary folder, so nobody else can swap a link.
    const QString dir = QStringLiteral("%1/%2/names/%3")
                            .arg(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation),
                                 Platform::programName(), QString::fromLatin1(Crypto::md5(rawPath).toHex()));
    if (!QDir().mkpath(dir))
        return {};
    const QString alias = dir + QLatin1Char('/') + name;
    const QByteArray aliasBytes = QFile::encodeName(alias);
    char target[4096];
    const ssize_t len = ::readlink(aliasBytes.constData(), target, sizeof target);
    if (len >= 0 && QByteArray(target, len) == rawPath)
        return alias;
    ::unlink(aliasBytes.constData());
    if (::symlink(rawPath.constData(), aliasBytes.constData()) != 0)
        return {};
    return alias;
}
} // namespace

QByteArray RawPathOf(const QString& path) {
    return QFile::encodeName(path);
}

QString PathOfRaw(const QByteArray& raw) {
    return QFile::decodeName(raw);
}

QString PathForRawName(const QByteArray& rawPath) {
    if (RawNameRoundTrips(rawPath))
        return QFile::decodeName(rawPath);
    const QByteArray absolute =
        rawPath.startsWith('/') ? rawPath : QFile::encodeName(QDir::currentPath()) + '/' + rawPath;
    return aliasFor(absolute);
}

QList<RawDirEntry> ListFolderRaw(const QString& folder) {
    QList<RawDirEntry> entries;
    QByteArray base = QFile::encodeName(folder);
    if (!base.endsWith('/'))
        base += '/';
    DIR* dir = ::opendir(base.constData());
    if (!dir)
        return entries;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray raw = base + name;
        struct stat st {};
        // Links that lead round in a loop are listed as files, so whoever takes them tells why
        // they cannot be read rather than pass them over.
        if (::stat(raw.constData(), &st) != 0 && errno != ELOOP)
            continue;
        const bool isDir = S_ISDIR(st.st_mode);
        if (isDir && name.startsWith('.'))
            continue;
        const QString path = PathForRawName(raw);
        if (!path.isEmpty())
            entries.append({path, isDir});
    }
    ::closedir(dir);
    return entries;
}

QString FolderIdentity(const QString& folder) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}
