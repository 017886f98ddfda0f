#pragma once

#include "order/Repeats.h"

#include <QList>
#include <QString>
#include <QStringList>

// Reading every entry's record and side file at each look at a large order costs far more than
// comparing them; so what the comparison needs of each entry (format, paper, fingerprint) is kept
// in an index beside the order folder, "<folder>.repeats". It is only a cache: an entry is taken
// from it only while its record and side file are the very files it was read from (same size,
// times and file number), and anything else is read from the entry's own files. It is written
// whole or not at all, never inside the order folder, and a missing, damaged or stale index is
// made anew.

// What the comparison needs of each entry (thumbnail paths, in the order's own order), through
// the index of their folder, which is brought up to date. An entry whose record cannot be read
// has an empty candidate. An entry without a side file is fingerprinted from its thumbnail, and
// the side file is written then when the order is free, so this happens once.
QList<TRepeatCandidate> OrderRepeatCandidates(const QStringList& thumbnails);

// The index of the entries of folder (with or without its trailing '/').
QString RepeatIndexPath(const QString& folder);
