/*
 * Records a batch as a head, made of a magic number and the source list, followed by one index for
 * each prepared photo. The constructor commits the head, prepared() appends to it and finish()
 * removes the file; Read() subtracts the noted indices from the list. Writing and reading must use
 * the same QDataStream version and the same field order.
 */
#include "BatchJournal.h"

#include "common/Globals.h"

#include <QDataStream>
#include <QDir>
#include <QSaveFile>
#include <QSet>

namespace {

constexpr quint32 JournalMagic = 0x50524a31; // "PRJ1"

QString folderOrDefault(const QString& dataFolder) {
    return dataFolder.isEmpty() ? GetLocalAppData() : dataFolder;
}

} // namespace

TBatchJournal::TBatchJournal(const QStringList& sources, const QString& dataFolder)
    : m_file(FileName(folderOrDefault(dataFolder))) {
    // The list of photos appears whole or not at all; the prepared ones are appended after it.
    QSaveFile head(m_file.fileName());
    // On this and the next early return m_file stays closed, which turns prepared() into a no-op.
    if (!head.open(QIODevice::WriteOnly))
        return;
    QDataStream out(&head);
    out.setVersion(QDataStream::Qt_6_0);
    out << JournalMagic << sources;
    if (out.status() != QDataStream::Ok || !head.commit())
        return;
    // Append keeps the head just committed, and Unbuffered hands each note to the system at once,
    // so it outlives a killed process.
    m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

void TBatchJournal::prepared(int index) {
    const QMutexLocker locker(&m_mutex);
    // Also true after finish(), so a late note is dropped.
    if (!m_file.isOpen())
        return;
    QDataStream out(&m_file);
    out.setVersion(QDataStream::Qt_6_0);
    out << qint32(index);
}

void TBatchJournal::finish() {
    const QMutexLocker locker(&m_mutex);
    m_file.close();
    QFile::remove(m_file.fileName());
}

TBatchJournal::Leftover TBatchJournal::Read(const QString& dataFolder) {
    Leftover leftover;
    QFile file(FileName(folderOrDefault(dataFolder)));
    if (!file.open(QIODevice::ReadOnly))
        return leftover;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    QStringList sources;
    in >> magic >> sources;
    // A damaged head gives the same answer as no journal: total 0.
    if (in.status() != QDataStream::Ok || magic != JournalMagic)
        return leftover;
    // As a set it tolerates repeated notes, and an index outside the list matches no photo.
    QSet<int> done;
    // A note cut short by the kill counts as not written: that photo is offered again.
    while (!in.atEnd()) {
        qint32 index = -1;
        in >> index;
        // Each note takes four bytes: ten bytes after the head give two notes, and the last two
        // bytes are ignored.
        if (in.status() != QDataStream::Ok)
            break;
        done.insert(index);
    }
    leftover.total = int(sources.size());
    // Four sources with notes 2 and 0 leave photos 1 and 3, in list order whatever the order of
    // the notes.
    for (int i = 0; i < sources.size(); ++i)
        if (!done.contains(i))
            leftover.unprepared << sources.at(i);
    return leftover;
}

void TBatchJournal::Discard(const QString& dataFolder) {
    QFile::remove(FileName(folderOrDefault(dataFolder)));
}

QString TBatchJournal::FileName(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("batch.journal"));
}
