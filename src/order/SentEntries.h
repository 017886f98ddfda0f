#pragma once

#include <QString>
#include <QStringList>

// The entries the lab has taken leave the order folder at once, renamed into a folder of their
// own under "sent/" beside it, and are deleted from there afterwards by a detached process where
// the system has one. Freeing the blocks of a sent order can take a tenth of a second and more (a
// disk that discards freed blocks waits for every file); the sender need not wait for it.

// Takes the files of the entries of the listed thumbnails out of orderFolder, each thumbnail
// first so an entry leaves the listing at once, and has them deleted. A file that cannot be moved
// is deleted where it stands. Returns the files still in the order folder, in the entries' order.
QStringList RemoveSentEntries(const QString& orderFolder, const QStringList& thumbnails);

// Deletes what a deletion of sent entries in dataFolder left when it was cut short (a kill, the
// machine going down), passing over one still under way.
void PurgeSentLeftovers(const QString& dataFolder);
