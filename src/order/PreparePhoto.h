#pragma once

#include "order/OrderFolder.h"

#include <QString>

// Everything a worker needs to turn one photo into an order entry.
struct TPrepareJob {
    QString ImageFile;
    QString PaperFormat;
    QString PaperTexture;
    int Width = 0; // print size in pixels, as GetFormatProps gives it
    int Height = 0;
    int Qty = 1;
    int CropMode = 0;  // 0 fit the whole photo, 1 central crop, anything else a white canvas
    QString folder;    // the order folder the entry goes to
    QString batchNote; // what the entry's source note says of its batch (TBatchJournal); may be empty
};

// Thumbnail size of an order entry on its longer side.
constexpr int ThumbnailSize = 200;

// Writes the print file, the 200-px thumbnail, the print record, the source note and, when the
// photo falls short of the print size, the low-resolution mark of one photo into job.folder and
// returns their names; the thumbnail, which lists the entry, comes last. Throws PravixError with
// the reason when the photo cannot be read or a file cannot be written; whatever it had written is
// removed again first. With withFingerprint, the placed picture's fingerprint is taken from the
// thumbnail on the way and noted beside the entry too.
OrderEntryNames PreparePhoto(const TPrepareJob& job, bool withFingerprint = false);

// The name a new entry's thumbnail is written under while the entry's other files are written.
QString PendingThumbnail(const OrderEntryNames& names);
// Gives a new entry's pending thumbnail its own name, which lists the entry: call it once every
// other file of the entry is whole. Throws PravixError when it cannot.
void ListNewEntry(const OrderEntryNames& names);
// Removes whatever files of a new entry were written, its pending thumbnail too.
void RemoveNewEntry(const OrderEntryNames& names);
