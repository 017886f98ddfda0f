#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

// An order entry whose photo falls short of its print size is marked by a side file beside its
// record, "<base>.jm.lowres" (the photo's and the print's pixel sizes, for people). The record
// itself never carries the mark: the lab's tools read its format.

// The mark file of an entry (its thumbnail path + ".lowres").
QString LowResolutionMarkPath(const QString& thumbnailPath);

// Judges the photo at source (its upright size read from the file's header) against the print
// size and marks the entry when it falls short. True when marked. Never throws: a photo whose
// size cannot be read, or a mark that cannot be written, leaves the entry unmarked.
bool MarkIfLowResolution(const QString& thumbnailPath, const QString& source, QSize print);

// The same for a photo whose upright size is known.
bool MarkIfLowResolution(const QString& thumbnailPath, QSize photo, QSize print);

bool HasLowResolutionMark(const QString& thumbnailPath);

// The entries among thumbnails that carry the mark, in the given order.
QStringList LowResolutionEntries(const QStringList& thumbnails);

// An entry's name as the messages list it: the thumbnail's file name without ".jm".
QString LowResolutionEntryName(const QString& thumbnailPath);

// One photo's warning line, as pravix-cli prints it after the photo's name.
inline const QString LowResolutionWarning =
    QStringLiteral("Разрешение снимка недостаточно для выбранного размера отпечатка");

// The third field of a marked entry in pravix-cli list.
inline const QString LowResolutionListMark = QStringLiteral("низкое разрешение");

// The message after a batch, naming the photos (source file names) that fall short.
QString LowResolutionBatchMessage(const QStringList& names);

// The question before sending, naming the entries that fall short; "Да" sends anyway.
QString LowResolutionSendQuestion(const QStringList& names);
