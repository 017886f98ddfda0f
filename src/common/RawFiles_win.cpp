/*
 * Runs the raw-path calls through Windows' wide functions: UTF-8 bytes become UTF-16 on the way
 * in, and listed names become UTF-8 on the way out. Errors reach the caller as errno values by two
 * routes: the C runtime calls set errno themselves, while Win32 calls leave a code that lastError
 * translates.
 */
#include "RawFiles.h"
#include "WinCalls.h"

#include <algorithm>
#include <cerrno>
#include <direct.h>
#include <io.h>

namespace RawFiles {

namespace {

// Must follow the failed call directly, since another Win32 call may replace the code.
int lastError() {
    return WinCalls::errnoOf(GetLastError());
}

bool isFolder(DWORD attributes) {
    // A link or junction to a folder is an entry of its own, as lstat sees a link on Linux.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

QList<Entry> list(const QByteArray& folder) {
    QList<Entry> names;
    WIN32_FIND_DATAW found;
    // FindExInfoBasic skips the short 8.3 names, which are not needed here.
    const HANDLE find = FindFirstFileExW(WinCalls::wideOfRaw(folder + "/*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const QByteArray name = QString::fromWCharArray(found.cFileName).toUtf8();
        if (name != "." && name != "..")
            names.append({name, isFolder(found.dwFileAttributes)});
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return names;
}

bool exists(const QByteArray& path) {
    return GetFileAttributesW(WinCalls::wideOfRaw(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int removeFile(const QByteArray& path) {
    return ::_wunlink(WinCalls::wideOfRaw(path).c_str()) == 0 ? 0 : errno;
}

int makeFolder(const QByteArray& path) {
    return ::_wmkdir(WinCalls::wideOfRaw(path).c_str()) == 0 ? 0 : errno;
}

int removeFolder(const QByteArray& path) {
    return ::_wrmdir(WinCalls::wideOfRaw(path).c_str()) == 0 ? 0 : errno;
}

int rename(const QByteArray& from, const QByteArray& to) {
    const std::wstring source = WinCalls::wideOfRaw(from);
    const std::wstring target = WinCalls::wideOfRaw(to);
    const DWORD attributes = GetFileAttributesW(source.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && isFolder(attributes)) {
        // A folder takes the place of an empty one as rename does on Linux; Windows moves a
        // folder only to a free name.
        const bool replaced = RemoveDirectoryW(target.c_str());
        // A target folder with content was not removed above, so this move fails and the content
        // stays.
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
            return 0;
        // Taken before CreateDirectoryW, which could overwrite the code.
        const int error = lastError();
        // Puts an empty folder back under the target name, so a failed move does not leave that
        // name missing.
        if (replaced)
            CreateDirectoryW(target.c_str(), nullptr);
        return error;
    }
    // Without MOVEFILE_COPY_ALLOWED a file is not moved to another volume; that failure comes back
    // as EXDEV.
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return lastError();
}

} // namespace RawFiles
