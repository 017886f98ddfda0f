#pragma once

#include "order/WatchJournal.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

class FileArrivals;
class QFileSystemWatcher;
class QTimer;

// Finds the photos that are complete in a folder: a photo file is handed out once its size and
// time have stayed the same for the settle time, so a file still being written or copied is
// never taken half-way, or at once when the system tells that it was closed after writing or
// renamed in (and it has not changed since). Hidden files (a leading dot, as copying tools name
// their unfinished files) are passed over.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    // Watches folder (and its sub-folders when recursive).
    FolderWatch(const QString& folder, bool recursive, int settleMs, QObject* parent = nullptr);

    // The photo files in the folder now; none of them will be handed out by settled().
    QList<WatchedFile> ignoreExisting();
    // The photo files that are complete since the last call, each handed out once per version.
    QList<WatchedFile> settled();

signals:
    // Something in the folder changed, a file in it is complete, or a photo has rested long
    // enough; settled() may have more to give.
    void changed();

private:
    struct Candidate {
        WatchedFile file;
        QElapsedTimer still; // since when its size and time are unchanged
    };

    QList<WatchedFile> scan();
    void watchFolders();

    const QString m_folder;
    const bool m_recursive;
    const int m_settleMs;
    QFileSystemWatcher* m_watcher;
    FileArrivals* m_arrivals;
    QTimer* m_settling;     // when the next candidate will have rested
    bool m_dirty = true;    // the folder must be listed again
    QElapsedTimer m_listed; // since it was last listed
    QSet<QString> m_watched;
    QHash<QString, Candidate> m_candidates; // by path
    QSet<QString> m_handedOut;              // WatchedFile keys
    QHash<QString, WatchedFile> m_arrived;  // complete files as they were when told, by path
};
