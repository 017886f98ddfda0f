#pragma once

#include <QSize>
#include <QString>

// Which photo an order entry was made from is kept in a side file beside its record,
// "<base>.jm.source": the photo's file name and its upright pixel size. The record itself is left
// as the lab's tools read it. Entries made before the side file existed simply have none.

// The photo an entry was made from; empty name and invalid size when unknown.
struct TEntrySource {
    QString name;
    QSize photo;
    QString batch; // the batch and place in it the entry was made for (TBatchJournal); may be empty
};

// The upright pixel size of the photo at source, read from its header; invalid when it cannot be
// read. Never throws.
QSize SourceDimension(const QString& source);

// The side file of an entry (its thumbnail path + ".source").
QString EntrySourcePath(const QString& thumbnailPath);

// Notes source's file name, its photo size and the batch note (may be empty) for the entry.
// Never throws: a note that cannot be written only leaves the entry without one.
void WriteEntrySource(const QString& thumbnailPath, const QString& source, QSize photo,
                      const QString& batch = QString());

// The entry's note; empty when it has none or it cannot be read.
TEntrySource ReadEntrySource(const QString& thumbnailPath);

// What the grid tells about an entry when the pointer rests on it: the photo's name and pixel
// size, the print's format, paper and quantity, and why the entry is marked.
QString EntryDescription(const QString& thumbnailPath);
