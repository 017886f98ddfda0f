#include "RawFileNames.h"
#include "RawFileNamesShared.h"

#include <QDir>
#include <QFileInfo>

// Windows names files in UTF-16, which UTF-8 carries whole: every name has raw bytes, and an
// undecodable name (the Linux side's aliases) cannot occur.

QByteArray RawPathOf(const QString& path) {
    return path.toUtf8();
}

QString PathOfRaw(const QByteArray& raw) {
    return QString::fromUtf8(raw);
}

QString PathForRawName(const QByteArray& rawPath) {
    return RawNameRoundTrips(rawPath) ? PathOfRaw(rawPath) : QString();
}

QList<RawDirEntry> ListFolderRaw(const QString& folder) {
    QList<RawDirEntry> entries;
    const QFileInfoList infos = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& info : infos)
        if (!(info.isDir() && (info.isHidden() || info.fileName().startsWith(QLatin1Char('.')))))
            entries.append({info.filePath(), info.isDir()});
    return entries;
}

QString FolderIdentity(const QString& folder) {
    return QFileInfo(folder).canonicalFilePath();
}
