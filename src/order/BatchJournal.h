#pragma once

#include <QString>
#include <QStringList>

// The settings a batch prepares every one of its photos with.
struct TBatchSettings {
    QString paperTexture;
    QString paperFormat;
    int cropMode = 0; // as TPrepareJob::CropMode
    int qty = 1;
};

// The journal of the running batch in the data folder: its photos and the settings they are
// prepared with. A batch that returns removes it; one cut short by a kill or a logout leaves it,
// so the next start can tell what was not prepared and offer it again with the same settings.
// Which photos were prepared is read from the order folder itself: each entry a batch makes
// carries the batch's id and the photo's place in it in its source note, written before the
// entry is listed, so a photo listed in the order is never taken for one left out.
class TBatchJournal {
public:
    // Starts the journal of a batch in dataFolder (GetLocalAppData() when empty), replacing an
    // older one. A journal that cannot be written leaves the batch unrecorded.
    TBatchJournal(const QStringList& sources, const TBatchSettings& settings,
                  const QString& dataFolder = QString());

    // The note an entry made from the photo at index carries (WriteEntrySource's batch note).
    QString entryNote(int index) const;
    // The batch ended: the journal goes.
    void finish();

    // What a batch that never finished left unprepared.
    struct Leftover {
        int total = 0;          // photos of that batch
        QStringList unprepared; // its photos with no listed entry in the order, in the batch's order
        TBatchSettings settings;
    };
    // The leftover of the last batch, its prepared photos found in orderFolder; total 0 when
    // there is no journal or it cannot be read. Call it holding the order lock.
    static Leftover Read(const QString& orderFolder, const QString& dataFolder = QString());
    // Forgets the last batch.
    static void Discard(const QString& dataFolder = QString());
    // The journal's file in a data folder.
    static QString FileName(const QString& dataFolder);

private:
    QString m_path;
    QString m_id;
};
