#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// File names that are not valid in the system's encoding (Windows-1251 names from old archives
// and flash drives on a UTF-8 system) are invisible to Qt's listings and cannot be opened by a
// QString path. These helpers list folders with the system's own calls and give every such file
// a path that opens it: a symbolic link, named in Windows-1251 decoded to Unicode, in the user's
// cache folder.

// The bytes of path for the system's own file calls and the C libraries' (a path kept as bytes):
// the system's encoding on Linux; UTF-8 on Windows, whose wide calls take every name back.
QByteArray RawPathOf(const QString& path);

// The path that raw bytes of RawPathOf stand for.
QString PathOfRaw(const QByteArray& raw);

// One entry of a folder listing.
struct RawDirEntry {
    QString path; // opens the file: the real path, or an alias for an undecodable name
    bool isDir = false;
};

// The entries of folder (without "." and ".."), in the order the system lists them. Folders
// whose names start with a dot are left out, as hidden folders are; hidden files are kept.
// Links that lead round in a loop are given as files.
// A folder that cannot be listed gives an empty list.
QList<RawDirEntry> ListFolderRaw(const QString& folder);

// What a folder is under any of its names (a symbolic link, "..", an alias): its device and
// inode where the system has them, its canonical path elsewhere. Empty when it cannot be reached.
QString FolderIdentity(const QString& folder);

// A QString path that opens the file named by the raw bytes: the decoded path when the bytes
// are valid in the system's encoding, otherwise an alias. Empty when no alias can be made.
QString PathForRawName(const QByteArray& rawPath);

// A raw file name as people read it: decoded in the system's encoding when it is valid there,
// otherwise as Windows-1251, where such names come from.
QString ShownRawName(const QByteArray& rawName);

// Matches a file name against a Windows-style template ("*.*" is every file), ignoring case.
bool MatchesTemplate(const QString& name, const QString& fileTemplate);
