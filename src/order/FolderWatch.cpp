#include "FolderWatch.h"

#include "order/FileArrivals.h"
#include "order/OrderFolder.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace {

// The folder is listed again at least this often, in milliseconds: the system tells of files
// that appear, not always of a file written again in place.
constexpr qint64 RelistMs = 5000;

WatchedFile stamp(const QFileInfo& info) {
    return {info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch()};
}

} // namespace

FolderWatch::FolderWatch(const QString& folder, bool recursive, int settleMs, QObject* parent)
    : QObject(parent), m_folder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())),
      m_recursive(recursive), m_settleMs(settleMs), m_watcher(new QFileSystemWatcher(this)),
      m_arrivals(new FileArrivals(this)), m_settling(new QTimer(this)) {
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        m_dirty = true;
        emit changed();
    });
    connect(m_arrivals, &FileArrivals::arrived, this, [this](const QString& path) {
        // Taken as it is now: should it change again before it is looked at, it is being
        // written anew and must rest like any other.
        const QFileInfo info(path);
        if (!info.isFile())
            return;
        m_arrived.insert(info.absoluteFilePath(), stamp(info));
        m_dirty = true;
        emit changed();
    });
    m_settling->setSingleShot(true);
    connect(m_settling, &QTimer::timeout, this, &FolderWatch::changed);
    watchFolders();
}

QList<WatchedFile> FolderWatch::ignoreExisting() {
    const QList<WatchedFile> files = scan();
    for (const WatchedFile& file : files)
        m_handedOut.insert(file.key());
    m_dirty = false;
    return files;
}

QList<WatchedFile> FolderWatch::settled() {
    // The folder is listed when the system tells of a change and every few seconds besides; a
    // file that is settling is followed by its own size and time.
    if (m_dirty || !m_listed.isValid() || m_listed.hasExpired(RelistMs)) {
        m_dirty = false;
        m_listed.start();
        watchFolders();
        for (const WatchedFile& file : scan())
            if (!m_handedOut.contains(file.key()) && !m_candidates.contains(file.path))
                m_candidates.insert(file.path, {file, {}});
    }
    QList<WatchedFile> ready;
    qint64 nextMs = -1; // until the next candidate has rested long enough
    for (auto it = m_candidates.begin(); it != m_candidates.end();) {
        const QFileInfo info(it->file.path);
        if (!info.isFile()) {
            it = m_candidates.erase(it);
            continue;
        }
        const WatchedFile now = stamp(info);
        const auto arrived = m_arrived.constFind(it->file.path);
        const bool complete = arrived != m_arrived.cend() && arrived->key() == now.key();
        if (complete || (it->still.isValid() && it->still.hasExpired(m_settleMs) &&
                         now.size == it->file.size && now.mtime == it->file.mtime)) {
            if (!m_handedOut.contains(now.key())) {
                m_handedOut.insert(now.key());
                ready << now;
            }
            it = m_candidates.erase(it);
            continue;
        }
        if (!it->still.isValid() || now.size != it->file.size || now.mtime != it->file.mtime) {
            it->file = now;
            it->still.start();
        }
        const qint64 left = qMax<qint64>(0, m_settleMs - it->still.elapsed());
        nextMs = nextMs < 0 ? left : qMin(nextMs, left);
        ++it;
    }
    // Every file told of since the last look was listed above: the tellings have been used.
    m_arrived.clear();
    // A photo is handed out as soon as it has rested, not at the caller's next look.
    if (nextMs >= 0)
        m_settling->start(int(nextMs) + 1);
    return ready;
}

QList<WatchedFile> FolderWatch::scan() {
    QList<WatchedFile> files;
    QDirIterator it(m_folder, QDir::Files,
                    m_recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        if (IsImageFile(info.fileName()))
            files << stamp(info);
    }
    return files;
}

void FolderWatch::watchFolders() {
    QStringList folders{m_folder};
    if (m_recursive) {
        QDirIterator it(m_folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            folders << it.next();
    }
    for (const QString& folder : folders) {
        if (m_watched.contains(folder))
            continue;
        if (m_watcher->addPath(folder)) {
            m_watched.insert(folder);
            m_arrivals->watch(folder);
        } else
            m_dirty = true; // a folder the system cannot watch is listed on every look instead
    }
}
