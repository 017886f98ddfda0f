#pragma once

#include <QSet>
#include <QString>

// A photo file as found in a watched folder: its path and what tells one version of it from another.
struct WatchedFile {
    QString path;     // absolute
    qint64 size = 0;  // bytes
    qint64 mtime = 0; // last change, ms since the epoch
    // The file's identity in the journal: path, size and time together.
    QString key() const;
    // The file a key names; an empty path when key is not one.
    static WatchedFile fromKey(const QString& key);
};

// The photos a watched folder has given to the order, kept in the data folder across starts, so a
// photo is added once however often the watch is stopped and started again. A file written
// again (another size or time) counts as a new photo.
class WatchJournal {
public:
    // Reads the journal of dataFolder (GetLocalAppData() when empty); a missing one is empty.
    explicit WatchJournal(const QString& dataFolder = QString());

    // Reads what other programs have added since; call it holding the order lock, under which
    // every line is written.
    void refresh();
    // Whether this version of the file was taken before.
    bool contains(const WatchedFile& file) const;
    // Notes the file as taken, in the file before it returns, so a kill cannot lose it; false
    // (and noted in memory only) when the journal cannot be written.
    bool record(const WatchedFile& file);
    // Forces what was noted onto the disk, so a power cut cannot lose it either; one sync for many
    // photos, as each forces the whole filesystem's pending writes and slows the workers writing
    // beside it. False when the disk reports a failure.
    bool sync();

    // The journal's file.
    const QString& path() const { return m_path; }
    // The journal's file in a data folder.
    static QString FileName(const QString& dataFolder);

private:
    QString m_path;
    QSet<QString> m_taken;
    qint64 m_read = 0;       // bytes of the file read so far
    bool m_cutShort = false; // the last line lacks its newline
    bool m_unsynced = false; // lines were written since the last sync
};
