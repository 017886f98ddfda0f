#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <memory>

// A deletion from the window can be taken back once. The deleted entries are not destroyed at
// once but set aside, each in a numbered folder of its own, in a session folder under "deleted/"
// in the data folder (outside the order, on its filesystem, so every move is a rename). The
// session lives while its program runs, held by a lock file: a later deletion, the window's
// closing or the next start removes what it holds.
//
// Kills: an entry leaves the order thumbnail first and comes back thumbnail last, so the order
// never lists half an entry. What a killed program left is sorted out at the next start
// (PurgeLeftovers): the files an entry still had in the order when its thumbnail had already been
// set aside go after it, and then the session is removed, so a deletion or an undo cut short ends
// as the deletion, with nothing left behind.
class TDeletedEntries {
public:
    // The store of dataFolder (GetLocalAppData() when empty); nothing is made until SetAside.
    explicit TDeletedEntries(const QString& dataFolder = QString());
    // Removes what is set aside.
    ~TDeletedEntries();
    TDeletedEntries(const TDeletedEntries&) = delete;
    TDeletedEntries& operator=(const TDeletedEntries&) = delete;

    // Takes the entries of the listed thumbnails out of the order, each thumbnail first; what an
    // earlier deletion set aside is removed first. Call it holding the order lock. Where no
    // session can be made (a full disk), or a file cannot be moved, the files are deleted as
    // DeletePictures would and the deletion cannot be undone. Returns the files still in the
    // order, in the entries' order.
    QStringList SetAside(const QStringList& thumbnails);
    // Number of entries the last SetAside set aside (0 when there is nothing to undo).
    int Count() const { return m_count; }
    // Puts the set-aside entries back into orderFolder, each under its own name or, when an entry
    // of the order has taken it meanwhile, under its first free numbered variant. Call it holding
    // the order lock. Returns the thumbnails put back; an entry that could not be put back whole
    // stays set aside and is removed with the rest.
    QStringList Restore(const QString& orderFolder);
    // Removes what is set aside; nothing can be undone afterwards.
    void Forget();

    // The folder of the sessions of dataFolder.
    static QString FolderName(const QString& dataFolder);
    // Sorts out the sessions of programs that no longer run, as the class comment says; call it
    // holding the order lock of orderFolder. Never throws.
    static void PurgeLeftovers(const QString& dataFolder, const QString& orderFolder);

private:
    bool open();

    QString m_dataFolder;
    QString m_session; // with its trailing '/'; empty while there is none
    std::unique_ptr<QLockFile> m_lock;
    int m_count = 0;
};
