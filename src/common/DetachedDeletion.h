#pragma once

#include <QString>
#include <QtGlobal>

// Deleting a folder of sent photos without making the user wait, and telling a deletion under way
// from a folder left behind by one that was killed.
namespace DetachedDeletion {

// Locks folder exclusively for as long as the returned lock is held, by this process or by the
// deletion it is handed to; the lock ends with its last holder, killed or not. -1 when the folder
// is gone or locked already.
qintptr lockFolder(const QString& folder);

// Releases a lock of lockFolder.
void unlockFolder(qintptr lock);

// Starts deleting folder with all it holds, holding folderLock until it is done; the deletion goes
// on when Ctrl+C ends the program. The caller still releases its own folderLock. False when the
// deletion could not be started.
bool deleteDetached(qintptr folderLock, const QString& folder);

} // namespace DetachedDeletion
