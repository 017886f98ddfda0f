#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>

// The journal of the running batch in the data folder: its photos, then each photo as it is
// prepared. A batch that returns removes it; one cut short by a kill or a logout leaves it, so the
// next start can tell what was not prepared and offer it again.
class TBatchJournal {
public:
    // Starts the journal of a batch of sources in dataFolder (GetLocalAppData() when empty),
    // replacing an older one. A journal that cannot be written leaves the batch unrecorded.
    TBatchJournal(const QStringList& sources, const QString& dataFolder = QString());

    // Notes that the photo at index was prepared into the order.
    void prepared(int index);
    // The batch ended: the journal goes.
    void finish();

    // What a batch that never finished left unprepared.
    struct Leftover {
        int total = 0;          // photos of that batch
        QStringList unprepared; // its photos not in the order, in the batch's order
    };
    // The leftover of the last batch; total 0 when there is no journal or it cannot be read.
    static Leftover Read(const QString& dataFolder = QString());
    // Forgets the last batch.
    static void Discard(const QString& dataFolder = QString());
    // The journal's file in a data folder.
    static QString FileName(const QString& dataFolder);

private:
    QFile m_file;
    QMutex m_mutex;
};
