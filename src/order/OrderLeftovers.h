#pragma once

#include <QString>

// Removes from orderFolder every file of the order's own kinds (print files, thumbnails being
// written, side files of a thumbnail, half-written copies of any of them) that belongs to no
// listed entry: what an add or a delete
// killed half-way left. Such a file would take its photo's name from a photo added again and go
// along into a saved copy. Files under a name a staging place of dataFolder is moving an entry
// in to are kept for that place's recovery; anything of another kind is never touched. Call it
// holding the order lock, before this program changes the order. Never throws.
void RemoveOrderLeftovers(const QString& orderFolder, const QString& dataFolder);
