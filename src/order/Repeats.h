#pragma once

#include "imaging/Fingerprint.h"

#include <QList>
#include <QString>
#include <QStringList>

// The same photo ordered twice in one format and paper is printed and billed twice: a common
// and costly slip when a folder is added twice or a shot exported twice. Each entry's picture is
// fingerprinted into a side file beside its record, "<base>.jm.fingerprint" (never into the record,
// whose bytes the lab reads), and entries are compared by it. This only ever warns.

// What the comparison needs of one entry.
struct TRepeatCandidate {
    QString format;
    QString paper;
    TFingerprint print;
};

// For each candidate, the index of the first earlier one it repeats (same picture, same format
// and paper), or -1.
QList<int> FindRepeats(const QList<TRepeatCandidate>& candidates);

// The side file of an entry (its thumbnail path + ".fingerprint").
QString EntryFingerprintPath(const QString& thumbnailPath);

// Keeps the entry's fingerprint beside it. Never throws: a side file that cannot be written is
// made again from the thumbnail when needed.
void WriteEntryFingerprint(const QString& thumbnailPath, const TFingerprint& print);

// The entry's fingerprint as its side file holds it; invalid when there is none or it cannot be read.
TFingerprint ReadEntryFingerprint(const QString& thumbnailPath);

// The entry's fingerprint from its side file; an entry without one (made before fingerprints,
// or whose side file was lost) is fingerprinted from its thumbnail, a 200-px picture. Writes
// nothing. Invalid when neither can be read.
TFingerprint EntryFingerprint(const QString& thumbnailPath);

// One entry that repeats an earlier one of the order.
struct TRepeat {
    QString entry;   // thumbnail path of the later entry
    QString earlier; // thumbnail path of the entry it repeats
};

// The repeats among the order's entries (thumbnail paths, in the order's own order), read
// through the order's index (RepeatIndex.h). An entry whose record cannot be read takes no part.
QList<TRepeat> OrderRepeats(const QStringList& thumbnails);

// The repeats in which an entry of batch (thumbnail paths) takes part, on either side.
QList<TRepeat> RepeatsOfBatch(const QList<TRepeat>& repeats, const QStringList& batch);

// The last field of a repeated entry in pravix-cli list, after the low-resolution mark if any.
QString RepeatListMark(const QString& earlierName);

// pravix-cli add's line on stderr for one photo that repeats an entry.
QString RepeatWarning(const QString& photoName, const QString& earlierName);

// The tooltip line of a repeated entry in the grid.
QString RepeatHint(const QString& earlierName);

// The message after a batch: lines "<entry> — <earlier entry>".
QString RepeatBatchMessage(const QList<TRepeat>& repeats);

// The one question before the bill when entries repeat others or fall short of their print size
// (either list may be empty, not both); "Да" goes on.
QString SendWarningsQuestion(const QList<TRepeat>& repeats, const QStringList& lowResolution);
