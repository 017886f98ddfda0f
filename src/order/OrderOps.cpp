#include "OrderOps.h"

#include "common/AnsiText.h"
#include "common/Errors.h"
#include "common/Globals.h"
#include "order/DPOFU.h"
#include "order/OrderFolder.h"
#include "order/Repeats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool IsListedName(const QString& name) {
    static const QStringList kinds = {QStringLiteral(".JPE"), QStringLiteral(".JPG"), QStringLiteral(".TIF"),
                                      QStringLiteral(".JM"),  QStringLiteral(".PNG"), QStringLiteral(".GIF"),
                                      QStringLiteral(".BMP")};
    const QString upper = AnsiText::upper(name);
    const qsizetype dot = upper.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && kinds.contains(upper.mid(dot));
}

QStringList ListOrder(const QString& folder) {
    QDir dir(folder);
    QStringList paths;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names)
        if (IsListedName(name))
            paths.append(dir.filePath(name));
    SortNaturally(paths);
    return paths;
}

QString OrderEntryCaption(const QString& thumbnailPath) {
    const QString record = EntryForThumbnail(thumbnailPath).dpof;
    if (QFileInfo::exists(record))
        return TDPOF::LoadFromFile(record).GetComment();
    QString name = QFileInfo(thumbnailPath).fileName();
    if (name.endsWith(QLatin1String(".jm")))
        name.chop(3);
    return name;
}

qint64 OrderPrintBytes(const QStringList& thumbnails) {
    qint64 bytes = 0;
    for (const QString& thumbnail : thumbnails)
        bytes += QFileInfo(EntryForThumbnail(thumbnail).pic).size();
    return bytes;
}

QString ClearOrder(const QString& folder) {
    try {
        DeleteDirectoryContent(folder);
    } catch (const PravixError& e) {
        return e.message();
    }
    return QString();
}

QStringList DeletePictures(const QStringList& thumbnails) {
    QStringList left;
    for (const QString& thumbnail : thumbnails) {
        // The thumbnail goes first: the entry leaves the listing at once, before its other files.
        QStringList files = EntryFiles(thumbnail);
        files.move(files.size() - 1, 0);
        for (const QString& path : files)
            if (QFileInfo::exists(path) && !QFile::remove(path))
                left.append(path);
    }
    return left;
}

void ChangeQty(const QString& thumbnailPath, int qty) {
    const QString record = EntryForThumbnail(thumbnailPath).dpof;
    TDPOF dpof = TDPOF::LoadFromFile(record);
    dpof.setQty(qty);
    dpof.SaveToFile(record);
}
