#include "DeletedEntries.h"

#include "common/Globals.h"
#include "common/LabFileName.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

namespace {

QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The lock file that keeps a session folder alive while its program runs.
QString lockName(const QString& session) {
    QString path = session;
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path + QStringLiteral(".lock");
}

// The numbered entry folders of a session, in the order they were made.
QStringList entryFolders(const QString& session) {
    QStringList folders = QDir(session).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    SortNaturally(folders);
    for (QString& folder : folders)
        folder = withSlash(session) + folder + QLatin1Char('/');
    return folders;
}

// The thumbnail among the files of an entry folder: a listed name that is not a side file of
// another file there. Empty when it is not there (it was put back, or never set aside).
QString thumbnailIn(const QString& entryFolder) {
    const QStringList names = QDir(entryFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QSet<QString> present(names.cbegin(), names.cend());
    for (const QString& name : names) {
        if (!IsListedName(name))
            continue;
        bool side = false;
        for (const QString& suffix : EntrySideSuffixes())
            if (name.endsWith(suffix) && present.contains(name.chopped(suffix.size())))
                side = true;
        if (!side)
            return name;
    }
    return {};
}

bool moveFile(const QString& from, const QString& to) {
    // Never over a file of that name: the order's lock keeps the names chosen free.
    return !QFileInfo::exists(to) && QFile::rename(from, to);
}

// A name for thumbnail in orderFolder that no file of an entry there takes, in any letter case:
// its own, or its first free numbered variant.
QString freeThumbnailName(const QString& orderFolder, const QString& thumbnail) {
    QSet<QString> taken;
    for (const QString& base : EntryBases(orderFolder))
        taken.insert(LabNameKey(base));
    for (const QString& listed : ListOrder(orderFolder))
        taken.insert(LabNameKey(QFileInfo(listed).completeBaseName()));
    for (qint64 n = 0;; ++n) {
        const QString candidate = n == 0 ? thumbnail : NumberedFilename(thumbnail, n);
        if (taken.contains(LabNameKey(QFileInfo(candidate).completeBaseName())))
            continue;
        bool free = true;
        for (const QString& file : EntryFiles(withSlash(orderFolder) + candidate))
            free = free && !QFileInfo::exists(file);
        if (free)
            return candidate;
    }
}

// What a killed program left of one entry: the files still in the order whose thumbnail is set
// aside go after it. An entry of the order that has the thumbnail's name is another one.
void finishDeletion(const QString& orderFolder, const QString& entryFolder) {
    const QString thumbnail = thumbnailIn(entryFolder);
    if (thumbnail.isEmpty() || QFileInfo::exists(withSlash(orderFolder) + thumbnail))
        return;
    for (const QString& file : EntryFiles(withSlash(orderFolder) + thumbnail))
        if (QFileInfo::exists(file) && !moveFile(file, entryFolder + QFileInfo(file).fileName()))
            QFile::remove(file);
}

} // namespace

TDeletedEntries::TDeletedEntries(const QString& dataFolder)
    : m_dataFolder(dataFolder.isEmpty() ? GetLocalAppData() : withSlash(dataFolder)) {}

TDeletedEntries::~TDeletedEntries() {
    Forget();
}

QString TDeletedEntries::FolderName(const QString& dataFolder) {
    return withSlash(dataFolder) + QStringLiteral("deleted/");
}

bool TDeletedEntries::open() {
    const QString root = FolderName(m_dataFolder);
    if (!QDir().mkpath(root))
        return false;
    QTemporaryDir session(root + QStringLiteral("XXXXXX"));
    if (!session.isValid())
        return false;
    session.setAutoRemove(false);
    auto lock = std::make_unique<QLockFile>(lockName(session.path()));
    lock->setStaleLockTime(0);
    if (!lock->tryLock()) {
        QDir().rmdir(session.path());
        return false;
    }
    m_session = withSlash(session.path());
    m_lock = std::move(lock);
    return true;
}

QStringList TDeletedEntries::SetAside(const QStringList& thumbnails) {
    Forget();
    if (thumbnails.isEmpty())
        return {};
    if (!open())
        return DeletePictures(thumbnails);
    QStringList left;
    for (qsizetype i = 0; i < thumbnails.size(); ++i) {
        const QString& thumbnail = thumbnails.at(i);
        const QString place = m_session + QString::number(i + 1) + QLatin1Char('/');
        QStringList files = EntryFiles(thumbnail);
        // The thumbnail first: the entry leaves the listing at once, and a kill after it leaves
        // what PurgeLeftovers finishes.
        files.move(files.size() - 1, 0);
        if (!QDir().mkdir(place) || !moveFile(files.first(), place + QFileInfo(files.first()).fileName())) {
            QDir().rmdir(place);
            left += DeletePictures({thumbnail});
            continue;
        }
        ++m_count;
        for (qsizetype f = 1; f < files.size(); ++f) {
            const QString& file = files.at(f);
            if (QFileInfo::exists(file) && !moveFile(file, place + QFileInfo(file).fileName()) &&
                !QFile::remove(file) && QFileInfo::exists(file))
                left << file;
        }
    }
    if (m_count == 0)
        Forget();
    return left;
}

QStringList TDeletedEntries::Restore(const QString& orderFolder) {
    QStringList restored;
    if (m_session.isEmpty())
        return restored;
    const QString order = withSlash(orderFolder);
    for (const QString& place : entryFolders(m_session)) {
        const QString thumbnail = thumbnailIn(place);
        if (thumbnail.isEmpty())
            continue;
        const QString name = freeThumbnailName(order, thumbnail);
        QStringList from = EntryFiles(place + thumbnail);
        if (name != thumbnail) {
            // Renamed where it lies first: a kill while it moves in then leaves files in the
            // order that PurgeLeftovers knows by the thumbnail set aside.
            const QStringList renamed = EntryFiles(place + name);
            bool all = true;
            for (qsizetype f = 0; f < from.size(); ++f)
                if (QFileInfo::exists(from.at(f)))
                    all = moveFile(from.at(f), renamed.at(f)) && all;
            if (!all)
                continue;
            from = renamed;
        }
        const QStringList to = EntryFiles(order + name);
        // The thumbnail last: the entry is listed only once it is whole again.
        bool whole = true;
        for (qsizetype f = 0; f < from.size() && whole; ++f)
            if (QFileInfo::exists(from.at(f)))
                whole = moveFile(from.at(f), to.at(f));
        if (whole) {
            restored << to.last();
            continue;
        }
        // Back where it was set aside, so the order holds no part of it.
        for (qsizetype f = 0; f < from.size(); ++f)
            if (QFileInfo::exists(to.at(f)) && !QFileInfo::exists(from.at(f)))
                moveFile(to.at(f), from.at(f));
    }
    Forget();
    return restored;
}

void TDeletedEntries::Forget() {
    m_count = 0;
    if (m_session.isEmpty())
        return;
    QDir(m_session).removeRecursively();
    m_lock.reset();
    m_session.clear();
}

void TDeletedEntries::PurgeLeftovers(const QString& dataFolder, const QString& orderFolder) {
    const QString root = FolderName(dataFolder);
    const QStringList sessions = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : sessions) {
        const QString session = root + name + QLatin1Char('/');
        QLockFile lock(lockName(session));
        // A program that still runs keeps its session; a killed one's lock is taken over.
        lock.setStaleLockTime(0);
        if (!lock.tryLock())
            continue;
        for (const QString& place : entryFolders(session))
            finishDeletion(orderFolder, place);
        QDir(session).removeRecursively();
    }
}
