#pragma once

#include <QLockFile>
#include <QString>

// A lock that only the death of its holder ends (no stale time), as the order's lock and the
// staging sessions are held.
//
// Qt takes over such a lock file once the program it names is gone, but one that names no
// program (its maker was killed after creating the file and before writing its name into it)
// would hold the lock for ever, and every program after it would find the order busy.
// TryLockOrTakeOver() tries the lock once and takes such a file over: the maker of a lock file writes
// its name at once, so a file that stays nameless for a moment was left by a dead one, and Qt's
// removal still refuses a file that a living program holds open and locked.
bool TryLockOrTakeOver(QLockFile& lock, const QString& path);
