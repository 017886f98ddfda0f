#include "OrderFolder.h"

#include "common/AnsiText.h"
#include "common/Errors.h"
#include "common/Globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString OrderFolder() {
    const QString dir = GetLocalAppData() + QStringLiteral("order/");
    QDir().mkpath(dir);
    return dir;
}

bool IsImageFile(const QString& Filename) {
    const QString name = AnsiText::upper(QFileInfo(Filename).fileName());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    static const QStringList known = {QStringLiteral(".JPG"), QStringLiteral(".JPE"), QStringLiteral(".JPEG"),
                                      QStringLiteral(".PNG"), QStringLiteral(".BMP"), QStringLiteral(".TIF")};
    return known.contains(name.mid(dot));
}

namespace {

OrderEntryNames namesFor(const QString& pic) {
    QString stem = pic;
    stem.chop(4);
    return {pic, stem + QStringLiteral(".jm"), stem + QStringLiteral(".jm.dpof")};
}

// The entry's base name with what cannot stand in a multipart header (a double quote, control
// characters) replaced by "_": the print file goes to the lab under this name.
QString entryBase(const QString& sourcePath) {
    QString base = QFileInfo(sourcePath).completeBaseName();
    for (QChar& c : base)
        if (c == QLatin1Char('"') || c.unicode() < 32 || c.unicode() == 127)
            c = QLatin1Char('_');
    return base;
}

bool claim(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

} // namespace

OrderEntryNames ReserveOrderEntry(const QString& folder, const QString& sourcePath) {
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString first = dir + entryBase(sourcePath) + QStringLiteral(".pic");
    if (claim(first))
        return namesFor(first);
    if (!QFileInfo::exists(first))
        throw PravixError(QStringLiteral("Не удалось создать файл %1").arg(first));
    // Another worker may take the free name between the test and the claim: try the next one.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const QString candidate = GetUniqueFilename(first);
        if (claim(candidate))
            return namesFor(candidate);
        if (!QFileInfo::exists(candidate))
            throw PravixError(QStringLiteral("Не удалось создать файл %1").arg(candidate));
    }
    throw PravixError(QStringLiteral("Не удалось создать файл %1").arg(first));
}

OrderEntryNames EntryForThumbnail(const QString& thumbnailPath) {
    const QFileInfo info(thumbnailPath);
    const QString pic = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pic");
    return {pic, thumbnailPath, thumbnailPath + QStringLiteral(".dpof")};
}
