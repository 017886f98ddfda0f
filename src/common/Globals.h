#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

class QFile;

// File, path and text helpers shared by every part of the program. They keep no state.

// Width and height in pixels.
struct TSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const TSize&) const = default;
};

// Line separator of server replies and multi-line prompts.
inline const QString LR = QStringLiteral("\r\n");

// The program's data folder (XDG data home + "/pravix_opt/"), created when missing.
QString GetLocalAppData();

// The user's documents folder with a trailing '/', created when missing.
QString GetMyDocuments();

// A new empty file "stm*.tmp" in the temporary folder; the caller deletes it. Empty on failure.
QString GetTmpFilename();

// Why Path cannot be read as a photo file, in Russian: missing, a folder, a pipe, socket or device,
// links that lead round in a loop or to nothing. Empty for a file.
QString NotAFileReason(const QString& Path);

// The first free of BaseFile's numbered variants: base_001.ext, base_002.ext, ... base_1000.ext.
QString GetUniqueFilename(const QString& BaseFile);

// BaseFile's numbered variant n (n >= 1): base_001.ext, ... base_1000.ext.
QString NumberedFilename(const QString& BaseFile, qint64 n);

using TFilterFunc = std::function<bool(const QString& path)>;

// Scans Folder for files matching FileTemplate; full paths go to the front of Files when
// IncludePath or Recursive is set, bare names to the back otherwise. Sub-folders come first;
// each real folder is listed once, however many links lead to it.
void ScanFolderEX(const QString& Folder, const QString& FileTemplate, QStringList& Files, bool IncludePath,
                  bool Recursive, const TFilterFunc& FilterFunc = {});

// Natural order of byte strings (strnatcmp): digit runs by value, blanks ignored, bytes signed.
int NatCompareStr(const QByteArray& S1, const QByteArray& S2);

// NatCompareStr of the texts in Windows-1251, so Cyrillic sorts as on the lab's systems.
int NatCompareStr(const QString& S1, const QString& S2);

// NatCompareStr of the file-name parts of two paths of List.
int NaturalFilenamesCompare(const QStringList& List, int Index1, int Index2);

// Sorts paths by their file names in natural order.
void SortNaturally(QStringList& paths);

// MD5 of the bytes as 32 upper-case hexadecimal digits.
QString MD5(const QByteArray& Src);

// MD5 of the text's Windows-1251 bytes.
QString MD5(const QString& Src);

// Base64 decoding that skips foreign characters and stops at the first pad mark.
QByteArray DecodeBase64(const QByteArray& CinLine);

// Source with every case-insensitive occurrence of ToReplace replaced by ReplaceWith.
QString ReplaceString(const QString& Source, const QString& ToReplace, const QString& ReplaceWith);

// The smallest of a non-empty list.
double Min(std::initializer_list<double> V);

inline TSize MkSize(int x, int y) {
    return TSize{x, y};
}

// Empties ADirName (files first, then sub-folders depth-first); the folder itself stays.
// Throws PravixError "Can't delete file "…"." or "Can't delete directory "…".".
void DeleteDirectoryContent(const QString& ADirName);

// The whole content of a file; an unreadable file raises PravixError naming the file and the reason.
QByteArray ReadWholeFile(const QString& path);
// Opens file for reading; raises PravixError naming the file and the reason when it cannot.
void OpenForReading(QFile& file);
