#include "DetachedDeletion.h"
#include "WinCalls.h"

#include <QDir>
#include <QFileInfo>
#include <thread>

// A folder's lock is a byte-range lock on a lock file beside it ("<folder>.lock"), made to vanish
// when its last handle closes: Windows ends both when the process holding them ends, killed or
// not. A lock on the folder's own handle would keep the deletion from listing and removing it.

namespace DetachedDeletion {

qintptr lockFolder(const QString& folder) {
    const std::wstring name = WinCalls::wide(QDir::cleanPath(folder) + QStringLiteral(".lock"));
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole) ||
        !QFileInfo(folder).isDir()) {
        CloseHandle(file);
        return -1;
    }
    return reinterpret_cast<qintptr>(file);
}

void unlockFolder(qintptr lock) {
    CloseHandle(reinterpret_cast<HANDLE>(lock));
}

bool deleteDetached(qintptr folderLock, const QString& folder) {
    HANDLE held = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(folderLock), GetCurrentProcess(),
                         &held, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    // A thread rather than a process of its own: it ends with the program, and what it left is
    // swept at the next start (PurgeSentLeftovers) once no one holds the lock.
    std::thread([held, folder] {
        QDir(folder).removeRecursively();
        CloseHandle(held);
    }).detach();
    return true;
}

} // namespace DetachedDeletion
