#pragma once

#include <QString>
#include <QStringList>

// Operations on the order as a whole or per entry, shared by the main window and pravix-cli.
// An entry is a listed thumbnail file; its print file and record are found from it.

// Quantities a print record may carry, as the quantity dialog offers them.
constexpr int MinQty = 1;
constexpr int MaxQty = 999;

// True for a file name the grid lists: extensions .JPE, .JPG, .TIF, .JM, .PNG, .GIF and .BMP in
// any case.
bool IsListedName(const QString& name);

// The thumbnail files of folder as the grid lists them: extensions .JPE, .JPG, .TIF, .JM, .PNG,
// .GIF and .BMP in any case, full paths in natural order of their file names.
QStringList ListOrder(const QString& folder);

// The caption of an entry: its record's Comment, or its file name (minus a final ".jm") when it
// has no record. Throws EReadError or PravixError when the record exists but cannot be read.
QString OrderEntryCaption(const QString& thumbnailPath);

// Bytes of the print files of the entries (missing ones count 0).
qint64 OrderPrintBytes(const QStringList& thumbnails);

// Empties the order folder, sub-folders included, keeping the folder itself: the entries first,
// as DeletePictures deletes them, then everything else. Never throws; the text says what could
// not be deleted (empty when everything went).
QString ClearOrder(const QString& folder);

// Deletes each entry's thumbnail, print file, record and low-resolution mark; missing files are passed over
// and a failure on one entry does not stop the others; several entries go at once, each thumbnail
// first. Returns the files that could not be deleted, in the entries' order.
QStringList DeletePictures(const QStringList& thumbnails);

// Sets the number of prints in an entry's record and writes the record anew. Throws EReadError
// for a broken record, PravixError when it cannot be read or written.
void ChangeQty(const QString& thumbnailPath, int qty);
