#include "RawFileNames.h"
#include "RawFileNamesShared.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString PathForRawName(const QByteArray& rawPath) {
    if (RawNameRoundTrips(rawPath))
        return QFile::decodeName(rawPath);
    return {};
}

QList<RawDirEntry> ListFolderRaw(const QString& folder) {
    QList<RawDirEntry> entries;
    const QFileInfoList infos = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& info : infos)
        if (!(info.isDir() && info.isHidden()))
            entries.append({info.filePath(), info.isDir()});
    return entries;
}

QString FolderIdentity(const QString& folder) {
    return QFileInfo(folder).canonicalFilePath();
}
