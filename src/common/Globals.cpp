/*
 * Collects helpers for paths, folder scans, natural sorting, text and whole-file reading; they
 * keep no state between calls. ScanFolderEX gives one scan its set of visited folders and leaves
 * the recursion to scanFolder. The sorting functions bring file names down to ANSI bytes and
 * compare them with the byte version of NatCompareStr, which hands runs of digits to compareLeft
 * or compareRight. Deleting and reading report failure by throwing PravixError, so their callers
 * need a handler such as RunCommand.
 */
#include "Globals.h"

#include "AnsiText.h"
#include "Crypto.h"
#include "Errors.h"
#include "Platform.h"
#include "RawFileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <algorithm>
#include <vector>

namespace {

QString withSlash(const QString& dir) {
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

QString joinPath(const QString& folder, const QString& name) {
    return withSlash(folder) + name;
}

// 0xA0 is the non-breaking space of the Windows-125x code pages. As a signed char it is negative,
// hence the cast.
bool isNatSpace(signed char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || static_cast<unsigned char>(c) == 0xA0;
}

bool isNatDigit(signed char c) {
    return c >= '0' && c <= '9';
}

// Gives 0 past the end, which is neither blank nor digit, so the comparison loops stop there
// without bounds checks of their own.
signed char at(const QByteArray& s, qsizetype i) {
    return i < s.size() ? static_cast<signed char>(s.at(i)) : 0;
}

// Compares two runs of digits as whole numbers: the longer run is greater, and for equal lengths
// the first differing digit, kept in bias, decides. For "12" against "9" bias becomes -1 at the
// first digit, but then "9" ends and the result is +1.
int compareRight(const QByteArray& a, qsizetype i, const QByteArray& b, qsizetype j) {
    int bias = 0;
    for (;; ++i, ++j) {
        const signed char ca = at(a, i), cb = at(b, j);
        const bool da = isNatDigit(ca), db = isNatDigit(cb);
        if (!da && !db)
            return bias;
        if (!da)
            return -1;
        if (!db)
            return +1;
        if (ca < cb && bias == 0)
            bias = -1;
        else if (ca > cb && bias == 0)
            bias = +1;
    }
}

// Compares digits from the left, like the places after a decimal point, so the first difference
// decides whatever the lengths: "007" against "01" gives -1 at the second digit. If one run ends
// first, the shorter is less.
int compareLeft(const QByteArray& a, qsizetype i, const QByteArray& b, qsizetype j) {
    for (;; ++i, ++j) {
        const signed char ca = at(a, i), cb = at(b, j);
        const bool da = isNatDigit(ca), db = isNatDigit(cb);
        if (!da && !db)
            return 0;
        if (!da)
            return -1;
        if (!db)
            return +1;
        if (ca < cb)
            return -1;
        if (ca > cb)
            return +1;
    }
}

// Every real folder is listed once, whatever links lead to it: a link back up the tree
// ("up -> ..") would otherwise add each photo again at every level, and two such links make
// the scan exponential.
void scanFolder(const QString& Folder, const QString& FileTemplate, QStringList& Files, bool IncludePath,
                bool Recursive, const TFilterFunc& FilterFunc, QSet<QString>& Visited) {
    // A folder without an identity is skipped, since it could not be recognised when met again.
    const QString identity = FolderIdentity(Folder);
    if (identity.isEmpty() || Visited.contains(identity))
        return;
    // Marked before going down, so that a link below leading back here finds the folder already
    // visited.
    Visited.insert(identity);
    const QList<RawDirEntry> entries = ListFolderRaw(Folder);
    if (Recursive)
        for (const RawDirEntry& e : entries)
            if (e.isDir)
                scanFolder(e.path, FileTemplate, Files, IncludePath, Recursive, FilterFunc, Visited);
    for (const RawDirEntry& e : entries) {
        if (e.isDir)
            continue;
        const QString name = QFileInfo(e.path).fileName();
        // The template is tested first, so the filter sees only matching files, and it gets the
        // full path. An empty filter lets them all through.
        if (!MatchesTemplate(name, FileTemplate))
            continue;
        if (FilterFunc && !FilterFunc(e.path))
            continue;
        // A recursive scan gives full paths whatever IncludePath says, as bare names from several
        // folders could not be told apart. Full paths are put in front, so they come out in
        // reverse order of listing; bare names keep it.
        if (Recursive || IncludePath)
            Files.prepend(e.path);
        else
            Files.append(name);
    }
}

} // namespace

QString GetLocalAppData() {
    const QString dir = joinPath(Platform::localAppDataRoot(), Platform::programName()) + QLatin1Char('/');
    QDir().mkpath(dir);
    return dir;
}

QString GetMyDocuments() {
    return withSlash(Platform::documentsDir());
}

// An empty result means that Path is a regular file, directly or through links. The remaining
// cases run from the particular to the general: a dangling link also fails exists(), so it has to
// be handled before the plain "not found".
QString NotAFileReason(const QString& Path) {
    QFileInfo info(Path);
    if (info.isFile())
        return QString();
    if (info.isSymLink() && !info.exists()) {
        QSet<QString> seen;
        QString link = info.absoluteFilePath();
        // Follows the chain one link at a time. A path met twice proves a loop; otherwise the walk
        // ends at the first path that is not a link, which is the missing file to name.
        while (QFileInfo(link).isSymLink()) {
            if (seen.contains(link))
                return QStringLiteral("ссылки на файл замкнуты в петлю");
            seen.insert(link);
            link = QFileInfo(link).symLinkTarget();
        }
        return QStringLiteral("ссылка ведет на файл, которого нет: %1").arg(link);
    }
    if (!info.exists())
        return QStringLiteral("Файл не найден");
    if (info.isDir())
        return QStringLiteral("это папка, а не файл снимка");
    return QStringLiteral("это не файл снимка, а канал, сокет или устройство");
}

QString GetTmpFilename() {
    QTemporaryFile file(joinPath(Platform::tempDir(), QStringLiteral("stmXXXXXX.tmp")));
    // The empty file stays on disk to keep its name taken, so removing it falls to the caller. A
    // failure to create it gives an empty string.
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    return file.fileName();
}

QString NumberedFilename(const QString& BaseFile, qint64 n) {
    const qsizetype slash = BaseFile.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = BaseFile.lastIndexOf(QLatin1Char('.'));
    // A dot counts only after the last slash: "/a.b/c" has no extension and with 5 becomes
    // "/a.b/c_005", while "/a/b.jpg" becomes "/a/b_005.jpg". Three digits are the minimum, so 1000
    // is written in full.
    const bool hasExt = dot > slash;
    const QString stem = hasExt ? BaseFile.left(dot) : BaseFile;
    const QString ext = hasExt ? BaseFile.mid(dot) : QString();
    return stem + QLatin1Char('_') + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')) + ext;
}

// Numbering starts at 1 even if BaseFile itself is free. The name is only looked up, not created.
QString GetUniqueFilename(const QString& BaseFile) {
    for (qint64 n = 1;; ++n) {
        const QString candidate = NumberedFilename(BaseFile, n);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

void ScanFolderEX(const QString& Folder, const QString& FileTemplate, QStringList& Files, bool IncludePath,
                  bool Recursive, const TFilterFunc& FilterFunc) {
    QSet<QString> visited;
    scanFolder(Folder, FileTemplate, Files, IncludePath, Recursive, FilterFunc, visited);
}

// Compares names so that "IMG 2" comes before "IMG10": blanks are skipped, and 2 against 10 is
// decided by the length of the number. Names that differ only in blanks compare as equal.
int NatCompareStr(const QByteArray& S1, const QByteArray& S2) {
    qsizetype i = 0, j = 0;
    for (;;) {
        signed char a = at(S1, i), b = at(S2, j);
        while (isNatSpace(a))
            a = at(S1, ++i);
        while (isNatSpace(b))
            b = at(S2, ++j);
        if (isNatDigit(a) && isNatDigit(b)) {
            // A leading zero on either side selects the left-aligned comparison; otherwise the
            // runs are compared by value. Equal runs give 0, and the loop goes on character by
            // character.
            const int result =
                (a == '0' || b == '0') ? compareLeft(S1, i, S2, j) : compareRight(S1, i, S2, j);
            if (result != 0)
                return result;
        }
        if (a == 0 && b == 0)
            return 0;
        // The bytes are signed, so those from 0x80 up, where ANSI code pages keep their national
        // letters, sort before ASCII.
        if (a < b)
            return -1;
        if (a > b)
            return +1;
        ++i;
        ++j;
    }
}

int NatCompareStr(const QString& S1, const QString& S2) {
    return NatCompareStr(AnsiText::toAnsi(S1), AnsiText::toAnsi(S2));
}

int NaturalFilenamesCompare(const QStringList& List, int Index1, int Index2) {
    return NatCompareStr(QFileInfo(List.at(Index1)).fileName(), QFileInfo(List.at(Index2)).fileName());
}

void SortNaturally(QStringList& paths) {
    // Each name is taken apart once, not at each of the n log n comparisons: a large order's
    // listing is otherwise mostly this.
    std::vector<std::pair<QByteArray, QString>> keyed;
    keyed.reserve(paths.size());
    for (QString& path : paths)
        keyed.emplace_back(AnsiText::toAnsi(QFileInfo(path).fileName()), std::move(path));
    // Stable, so paths whose names compare as equal keep their earlier order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return NatCompareStr(a.first, b.first) < 0; });
    // The strings were moved out above but the list kept its length, so every place is filled
    // again.
    for (qsizetype i = 0; i < paths.size(); ++i)
        paths[i] = std::move(keyed[size_t(i)].second);
}

QString MD5(const QByteArray& Src) {
    return QString::fromLatin1(Crypto::md5(Src).toHex().toUpper());
}

QString MD5(const QString& Src) {
    return MD5(AnsiText::toAnsi(Src));
}

// Gathers four symbols of six bits and turns them into up to three bytes. "TWE=" gives 19, 22, 4
// and the pad mark: 19*4 + 22/16 = 77 is "M", (22*16 + 4/4) & 0xFF = 97 is "a", and the pad ends
// the text. Characters outside the alphabet, such as line breaks, are skipped, and an incomplete
// last group is dropped.
QByteArray DecodeBase64(const QByteArray& CinLine) {
    auto symbol = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        if (c == '=')
            return 64; // pad mark
        return -1;
    };
    QByteArray out;
    int group[4];
    int n = 0;
    for (char c : CinLine) {
        const int s = symbol(c);
        if (s < 0)
            continue;
        group[n++] = s;
        if (n < 4)
            continue;
        n = 0;
        // A pad mark in the first two places carries no bits; such a group ends the text.
        if (group[0] == 64 || group[1] == 64)
            break;
        out.append(char((group[0] * 4 + group[1] / 16) & 0xFF));
        if (group[2] == 64)
            break;
        out.append(char((group[1] * 16 + group[2] / 4) & 0xFF));
        if (group[3] == 64)
            break;
        out.append(char((group[2] * 64 + group[3]) & 0xFF));
    }
    return out;
}

QString ReplaceString(const QString& Source, const QString& ToReplace, const QString& ReplaceWith) {
    QString result = Source;
    if (ToReplace.isEmpty())
        return result;
    qsizetype p = result.indexOf(ToReplace, 0, Qt::CaseInsensitive);
    while (p >= 0) {
        result.replace(p, ToReplace.size(), ReplaceWith);
        // The search resumes behind the inserted text, so a replacement that contains ToReplace
        // cannot make the loop endless.
        p = result.indexOf(ToReplace, p + ReplaceWith.size(), Qt::CaseInsensitive);
    }
    return result;
}

// V must hold at least one value, because the first is read unconditionally.
double Min(std::initializer_list<double> V) {
    double result = *V.begin();
    for (double v : V)
        if (v < result)
            result = v;
    return result;
}

// Empties the folder but keeps it; a missing one is left alone. The first entry that cannot be
// removed throws, so part of the content may already be gone by then.
void DeleteDirectoryContent(const QString& ADirName) {
    QDir dir(ADirName);
    if (!dir.exists())
        return;
    QStringList subdirs;
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString full = joinPath(ADirName, entry.fileName());
        // A link to a folder is removed as a link, never entered, so what it points to keeps its
        // content. Its permissions are not touched below either, since that change would reach the
        // target.
        if (entry.isDir() && !entry.isSymLink()) {
            subdirs.append(full);
            continue;
        }
        QFile file(full);
        if (!entry.isSymLink())
            file.setPermissions(file.permissions() | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
        if (!file.remove())
            throw PravixError(QStringLiteral("Can't delete file \"%1\".").arg(full));
    }
    for (const QString& sub : subdirs) {
        // A read-only folder keeps its files; make it writable as a read-only file is.
        QFile::setPermissions(sub, QFile::permissions(sub) | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                       QFileDevice::ReadOwner);
        // Emptied first, because rmdir removes only an empty folder.
        DeleteDirectoryContent(sub);
        if (!QDir().rmdir(sub))
            throw PravixError(QStringLiteral("Can't delete directory \"%1\".").arg(sub));
    }
}

void OpenForReading(QFile& file) {
    if (!file.open(QIODevice::ReadOnly))
        throw PravixError(file.fileName() + QStringLiteral(": ") + file.errorString());
}

QByteArray ReadWholeFile(const QString& path) {
    QFile file(path);
    OpenForReading(file);
    QByteArray data = file.readAll();
    // readAll has no failure result of its own and may return a partial content, so the file's
    // error state is checked before the data is handed out.
    if (file.error() != QFileDevice::NoError)
        throw PravixError(path + QStringLiteral(": ") + file.errorString());
    return data;
}
