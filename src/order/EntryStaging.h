#pragma once

#include "order/OrderFolder.h"

#include <QByteArray>
#include <QList>
#include <QLockFile>
#include <QSet>
#include <QString>
#include <memory>

// Photos prepared outside the order, so that the order's lock is held only while a finished
// entry is moved in. The staging folder lies in the data folder, on the order's filesystem, so
// moving an entry in is a rename per file. Each running program has a session in it, held by a
// lock file for as long as it runs, and each photo a place of its own in the session, tagged by
// its owner. A session whose program was killed is taken over by the next one (recover()): an
// entry it was moving in is finished, anything else is dropped, so the order never keeps half an
// entry and the photo is either in it once or not at all.
class TEntryStaging {
public:
    // Opens a session in the staging folder of dataFolder (GetLocalAppData() when empty).
    // Throws PravixError when it cannot be made.
    explicit TEntryStaging(const QString& dataFolder = QString());
    // Drops whatever places are left and closes the session; one holding an entry that could not
    // be moved in all the way is left for the next start.
    ~TEntryStaging();
    TEntryStaging(const TEntryStaging&) = delete;
    TEntryStaging& operator=(const TEntryStaging&) = delete;

    // A new empty place (a folder, with its trailing '/') for one photo's entry, carrying tag.
    // Throws PravixError when it cannot be made.
    QString begin(const QByteArray& tag);
    // Moves the entry prepared in place into orderFolder under a name reserved there for source,
    // as an added photo is named; call it holding the order lock, and drop the place (discard)
    // only once the photo is noted as taken: until then a kill leaves the place for recover() to
    // report. Throws PravixError when the entry cannot be moved in: the place then stays for the
    // next start.
    OrderEntryNames commit(const QString& place, const QString& orderFolder, const QString& source);
    // Drops a place and whatever is in it.
    static void discard(const QString& place);

    // An entry a killed program was moving in, now finished.
    struct Recovered {
        QByteArray tag;
        OrderEntryNames names;
    };
    // Takes over the sessions whose programs no longer run; call it holding the order lock.
    QList<Recovered> recover(const QString& orderFolder);

    // The base names in the order that places of dataFolder's staging (of running programs or
    // killed ones) are moving entries in under: their files in the order are not leftovers.
    static QSet<QString> ClaimedBases(const QString& dataFolder);
    // The staging folder of a data folder.
    static QString FolderName(const QString& dataFolder);

private:
    QString m_folder;  // the staging folder
    QString m_session; // this program's session folder
    std::unique_ptr<QLockFile> m_lock;
    int m_places = 0;
    bool m_stuck = false; // an entry could not be moved in all the way
};
