#pragma once

// Shared by the Windows sides (X_win.cpp) only: the Unicode forms the wide calls take.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <cerrno>
#include <string>
#include <windows.h>

namespace WinCalls {

// path as the wide calls take it, with the system's separators.
inline std::wstring wide(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// A raw path (UTF-8 on Windows, see RawPathOf) as the wide calls take it.
inline std::wstring wideOfRaw(const QByteArray& raw) {
    return wide(QString::fromUtf8(raw));
}

// The error number (errno) of a Windows error code, for the messages the Linux side gives too.
inline int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    default:
        return EIO;
    }
}

} // namespace WinCalls
