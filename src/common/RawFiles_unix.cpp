/*
 * Runs each file call on the raw bytes as given, without decoding them, and reports failure
 * through errno.
 */
#include "RawFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RawFiles {

namespace {

// Call it directly on the system call's return value: errno means something only after a failure
// and a later call may overwrite it.
int result(int returned) {
    return returned == 0 ? 0 : errno;
}

} // namespace

QList<Entry> list(const QByteArray& folder) {
    QList<Entry> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // An entry removed since readdir named it fails here and is left out.
        if (::lstat((folder + '/' + name).constData(), &st) != 0)
            continue;
        names.append({name, S_ISDIR(st.st_mode)});
    }
    ::closedir(dir);
    // readdir promises no order; names compare by bytes, so "B" comes before "a".
    std::sort(names.begin(), names.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return names;
}

bool exists(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

int removeFile(const QByteArray& path) {
    return result(::unlink(path.constData()));
}

int makeFolder(const QByteArray& path) {
    // The process's umask may take further permissions away from 0755.
    return result(::mkdir(path.constData(), 0755));
}

int removeFolder(const QByteArray& path) {
    return result(::rmdir(path.constData()));
}

int rename(const QByteArray& from, const QByteArray& to) {
    return result(std::rename(from.constData(), to.constData()));
}

} // namespace RawFiles
