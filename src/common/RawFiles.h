#pragma once

#include <QByteArray>
#include <QList>

// File calls on raw paths (bytes as RawPathOf gives them), so a name that is not valid in the
// system's encoding is handled like any other. Failures give the system's error number (errno),
// whose text SystemErrorText gives.
namespace RawFiles {

// One entry of a folder as the system names it.
struct Entry {
    QByteArray name;
    bool isDir = false;
};

// The entries of a folder, links not followed, sorted by name; empty when it cannot be listed.
QList<Entry> list(const QByteArray& folder);

// Whether anything (a link too) has the name path.
bool exists(const QByteArray& path);

// Removes the file; 0 or the error number.
int removeFile(const QByteArray& path);

// Creates the folder; 0 or the error number (EEXIST when there is one already).
int makeFolder(const QByteArray& path);

// Removes the empty folder; 0 or the error number.
int removeFolder(const QByteArray& path);

// Gives from the name to, replacing a file of that name; 0 or the error number.
int rename(const QByteArray& from, const QByteArray& to);

} // namespace RawFiles
