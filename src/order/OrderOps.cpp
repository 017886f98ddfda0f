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
#include <QThreadPool>
#include <algorithm>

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
    // Entry by entry, each thumbnail first, as a deletion goes: a kill part-way leaves whole
    // entries and files no entry lists, never a listed entry without its print or record.
    DeletePictures(ListOrder(folder));
    try {
        // What is not an entry's goes after; anything that could not be deleted is named here.
        DeleteDirectoryContent(folder);
    } catch (const PravixError& e) {
        return e.message();
    }
    return QString();
}

namespace {

// Deletes one entry's files, the thumbnail first: the entry leaves the listing at once, before its
// other files. Returns the files that stayed.
QStringList deleteEntry(const QString& thumbnail) {
    QStringList files = EntryFiles(thumbnail);
    files.move(files.size() - 1, 0);
    QStringList left;
    for (const QString& path : files)
        if (QFileInfo::exists(path) && !QFile::remove(path))
            left.append(path);
    return left;
}

// Entries deleted at once. Freeing a file's blocks can wait on the disk (a file system that
// discards freed blocks at once waits for every file), so a sent order of hundreds of files is
// deleted by several threads that wait together.
constexpr int DeletingThreads = 8;

} // namespace

QStringList DeletePictures(const QStringList& thumbnails) {
    QList<QStringList> left(thumbnails.size());
    if (thumbnails.size() == 1) {
        left[0] = deleteEntry(thumbnails.first());
    } else if (!thumbnails.isEmpty()) {
        QThreadPool pool;
        pool.setMaxThreadCount(int(std::min<qsizetype>(DeletingThreads, thumbnails.size())));
        QStringList* stayed = left.data();
        for (qsizetype i = 0; i < thumbnails.size(); ++i)
            pool.start([stayed, &thumbnails, i] { stayed[i] = deleteEntry(thumbnails.at(i)); });
        pool.waitForDone();
    }
    QStringList all;
    for (const QStringList& files : left)
        all += files;
    return all;
}

void ChangeQty(const QString& thumbnailPath, int qty) {
    const QString record = EntryForThumbnail(thumbnailPath).dpof;
    TDPOF dpof = TDPOF::LoadFromFile(record);
    dpof.setQty(qty);
    dpof.SaveToFile(record);
}
