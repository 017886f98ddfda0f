/*
 * Takes the files of sent entries out of the order folder by renaming them into a fresh folder
 * under "sent/", then hands that folder over for deletion. A lock on the folder, taken before the
 * first rename, marks it as in use. The purge takes the same lock before deleting, so it clears
 * only folders it could lock.
 */
#include "SentEntries.h"

#include "common/DetachedDeletion.h"
#include "common/RawFileNames.h"
#include "common/RawFiles.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

namespace {

QString sentRoot(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("sent")) + QLatin1Char('/');
}

} // namespace

QStringList RemoveSentEntries(const QString& orderFolder, const QStringList& thumbnails) {
    if (thumbnails.isEmpty())
        return {};
    // For "/data/order/" the cleaned parent is "/data", so the root is "/data/sent/".
    const QString root = sentRoot(QDir::cleanPath(orderFolder + QStringLiteral("/..")));
    QDir().mkpath(root);
    QTemporaryDir aside(root + QStringLiteral("XXXXXX"));
    // The folder must outlive this object, since a detached deletion may still be working on it
    // after the return.
    aside.setAutoRemove(false);
    const qintptr lock = aside.isValid() ? DetachedDeletion::lockFolder(aside.path()) : -1;
    if (lock < 0) {
        if (aside.isValid())
            QDir().rmdir(aside.path());
        return DeletePictures(thumbnails);
    }
    const QString target = aside.path() + QLatin1Char('/');
    // Most of an entry's possible side files do not exist; one listing spares a failing rename for
    // each.
    const QStringList listed =
        QDir(orderFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    // A snapshot: a file that appears later is neither moved nor reported as left.
    const QSet<QString> present(listed.cbegin(), listed.cend());
    QStringList left;
    for (const QString& thumbnail : thumbnails) {
        QStringList files = EntryFiles(thumbnail);
        // Moves the last path to the front: [a, b, thumbnail] becomes [thumbnail, a, b].
        files.move(files.size() - 1, 0);
        for (const QString& path : files) {
            const QString name = QFileInfo(path).fileName();
            if (!present.contains(name))
                continue;
            // A file that cannot move cannot be deleted either, as a rule; it is tried all the same.
            if (RawFiles::rename(RawPathOf(path), RawPathOf(target + name)) != 0 && !QFile::remove(path) &&
                QFileInfo::exists(path))
                left.append(path);
        }
    }
    // Without a detached deletion the folder is emptied here, still under the lock.
    if (!DetachedDeletion::deleteDetached(lock, aside.path()))
        QDir(aside.path()).removeRecursively();
    DetachedDeletion::unlockFolder(lock);
    return left;
}

void PurgeSentLeftovers(const QString& dataFolder) {
    const QDir root(sentRoot(dataFolder));
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : folders) {
        const QString folder = root.filePath(name);
        const qintptr lock = DetachedDeletion::lockFolder(folder);
        if (lock < 0)
            continue;
        QDir(folder).removeRecursively();
        DetachedDeletion::unlockFolder(lock);
    }
}
