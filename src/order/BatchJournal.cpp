/*
 * Keeps a record of a running batch on disk so that an interrupted one can be offered again. The
 * constructor stores the photos and settings under a fresh id, entryNote ties an entry to that id
 * and a photo's index, and finish deletes the file. Read compares such notes with those of the
 * entries listed in the order folder and returns the photos without a match.
 */
#include "BatchJournal.h"

#include "common/Globals.h"
#include "order/EntrySource.h"
#include "order/OrderOps.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

namespace {

constexpr quint32 JournalMagic = 0x50524a32; // "PRJ2"

QString folderOrDefault(const QString& dataFolder) {
    return dataFolder.isEmpty() ? GetLocalAppData() : dataFolder;
}

// Serves both entryNote and Read, so written and expected notes keep one form: id X and index 3
// give "X:3".
QString noteOf(const QString& id, int index) {
    return id + QLatin1Char(':') + QString::number(index);
}

} // namespace

TBatchJournal::TBatchJournal(const QStringList& sources, const TBatchSettings& settings,
                             const QString& dataFolder)
    : m_path(FileName(folderOrDefault(dataFolder))),
      m_id(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    // The journal appears whole or not at all.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QDataStream out(&file);
    // Read sets the same version; a differing one could change how the strings are encoded.
    out.setVersion(QDataStream::Qt_6_0);
    // Read extracts these fields in this order and width, so a change here must be made there too.
    out << JournalMagic << m_id << sources << settings.paperTexture << settings.paperFormat
        << qint32(settings.cropMode) << qint32(settings.qty);
    if (out.status() == QDataStream::Ok)
        file.commit();
}

QString TBatchJournal::entryNote(int index) const {
    return noteOf(m_id, index);
}

void TBatchJournal::finish() {
    QFile::remove(m_path);
}

TBatchJournal::Leftover TBatchJournal::Read(const QString& orderFolder, const QString& dataFolder) {
    Leftover leftover;
    QFile file(FileName(folderOrDefault(dataFolder)));
    if (!file.open(QIODevice::ReadOnly))
        return leftover;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    QString id;
    QStringList sources;
    TBatchSettings settings;
    qint32 cropMode = 0;
    qint32 qty = 0;
    in >> magic >> id >> sources >> settings.paperTexture >> settings.paperFormat >> cropMode >> qty;
    // A truncated file spoils the stream status and a foreign one fails the magic number; both
    // return before total is set.
    if (in.status() != QDataStream::Ok || magic != JournalMagic || id.isEmpty())
        return leftover;
    settings.cropMode = cropMode;
    settings.qty = qty;
    QSet<QString> listed;
    for (const QString& thumbnail : ListOrder(orderFolder))
        listed.insert(ReadEntrySource(thumbnail).batch);
    leftover.total = int(sources.size());
    leftover.settings = settings;
    // Matching goes by index, not path, so a photo chosen twice is judged separately in each
    // place. With three sources and notes X:0 and X:2 found, only sources.at(1) is unprepared.
    for (int i = 0; i < sources.size(); ++i)
        if (!listed.contains(noteOf(id, i)))
            leftover.unprepared << sources.at(i);
    return leftover;
}

void TBatchJournal::Discard(const QString& dataFolder) {
    QFile::remove(FileName(folderOrDefault(dataFolder)));
}

QString TBatchJournal::FileName(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("batch.journal"));
}
