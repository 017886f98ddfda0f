#include "OrderFolder.h"

#include "common/AnsiText.h"
#include "common/Errors.h"
#include "common/Globals.h"
#include "common/LabFileName.h"
#include "order/DeletedEntries.h"
#include "order/OrderLock.h"
#include "order/SentEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <filesystem>
#include <system_error>

QString OrderFolder() {
    const QString dir = GetLocalAppData() + QStringLiteral("order/");
    QDir().mkpath(dir);
    // Entries of an order made before names were kept fit for the lab are mended once per
    // folder and run, before anything lists them; what a cut-short deletion of a sent order left
    // goes then too, and so do the entries a killed program had set aside for an undo.
    static QMutex mutex;
    static QSet<QString> mended;
    QMutexLocker lock(&mutex);
    if (!mended.contains(dir)) {
        MendEntryNames(dir);
        PurgeSentLeftovers(GetLocalAppData());
        // Another program working on the order keeps its set-aside entries for the next start.
        try {
            const OrderLock lock(QString(), 0);
            TDeletedEntries::PurgeLeftovers(GetLocalAppData(), dir);
        } catch (const PravixError&) {
        }
        mended.insert(dir);
    }
    return dir;
}

bool IsImageFile(const QString& Filename) {
    const QString name = AnsiText::upper(QFileInfo(Filename).fileName());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    static const QStringList known = {QStringLiteral(".JPG"), QStringLiteral(".JPE"), QStringLiteral(".JPEG"),
                                      QStringLiteral(".PNG"), QStringLiteral(".BMP"), QStringLiteral(".TIF")};
    return known.contains(name.mid(dot));
}

namespace {

// The files of one entry after its base name, in the order a rename moves them: the listed
// thumbnail last, so a half-renamed entry is not shown under its new name without its print.
QStringList entrySuffixes() {
    QStringList suffixes;
    for (const QString& side : EntrySideSuffixes())
        suffixes << QStringLiteral(".jm") + side;
    return suffixes << QStringLiteral(".pic") << QStringLiteral(".jm");
}
const QStringList EntrySuffixes = entrySuffixes();

// Renames planned by MendEntryNames, one "old TAB new" line each; present while they are under way.
const QString RenameJournal = QStringLiteral("names.renaming");

QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

OrderEntryNames namesFor(const QString& pic) {
    QString stem = pic;
    stem.chop(4);
    return {pic, stem + QStringLiteral(".jm"), stem + QStringLiteral(".jm.dpof")};
}

} // namespace

QStringList EntryBases(const QString& dir) {
    QStringList bases;
    QSet<QString> seen;
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names)
        for (const QString& suffix : EntrySuffixes)
            if (name.endsWith(suffix)) {
                const QString base = name.left(name.size() - suffix.size());
                if (!seen.contains(base)) {
                    seen.insert(base);
                    bases.append(base);
                }
                break;
            }
    SortNaturally(bases);
    return bases;
}

namespace {

// The first of base, base_001, base_002, ... whose lab name no entry of taken holds.
QString freeBase(const QString& base, const QSet<QString>& taken) {
    for (qint64 n = 0;; ++n) {
        // The numbered variant of a base with a point numbers before its last point, as a
        // numbered print file would.
        const QString candidate =
            n == 0 ? base : NumberedFilename(base + QStringLiteral(".pic"), n).chopped(4);
        if (!taken.contains(LabNameKey(candidate)))
            return candidate;
    }
}

bool claim(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

// Moves every file of each planned entry that has not moved yet; a file is never overwritten.
void applyRenames(const QString& dir, const QList<QPair<QString, QString>>& renames) {
    for (const auto& [from, to] : renames)
        for (const QString& suffix : EntrySuffixes)
            if (QFileInfo::exists(dir + from + suffix) && !QFileInfo::exists(dir + to + suffix))
                QFile::rename(dir + from + suffix, dir + to + suffix);
}

QList<QPair<QString, QString>> readJournal(const QString& path) {
    QList<QPair<QString, QString>> renames;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return renames;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2 && !fields[0].isEmpty() && !fields[1].isEmpty())
            renames.append({QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1])});
    }
    return renames;
}

bool writeJournal(const QString& path, const QList<QPair<QString, QString>>& renames) {
    QByteArray text;
    for (const auto& [from, to] : renames)
        text += from.toUtf8() + '\t' + to.toUtf8() + '\n';
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

QMutex& namesMutex() {
    static QMutex mutex;
    return mutex;
}

} // namespace

OrderEntryNames ReserveOrderEntry(const QString& folder, const QString& sourcePath,
                                  const std::function<void(const QString&)>& beforeClaim) {
    const QString dir = withSlash(folder);
    const QString base = LabFileName(QFileInfo(sourcePath).completeBaseName());
    // Workers of one batch reserve one at a time, so two names differing only in case never
    // slip past each other's listing.
    QMutexLocker lock(&namesMutex());
    QSet<QString> taken;
    for (const QString& existing : EntryBases(dir))
        taken.insert(LabNameKey(existing));
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const QString candidate = freeBase(base, taken);
        const QString pic = dir + candidate + QStringLiteral(".pic");
        if (beforeClaim)
            beforeClaim(pic);
        if (claim(pic))
            return namesFor(pic);
        if (!QFileInfo::exists(pic))
            throw PravixError(QStringLiteral("Не удалось создать файл %1").arg(pic));
        // Another process took the name between the listing and the claim.
        taken.insert(LabNameKey(candidate));
    }
    throw PravixError(QStringLiteral("Не удалось создать файл %1").arg(dir + base + QStringLiteral(".pic")));
}

void MendEntryNames(const QString& folder) {
    const QString dir = withSlash(folder);
    QMutexLocker lock(&namesMutex());
    const QString journal = dir + RenameJournal;
    // A pass that was cut short is finished first, under the names it had chosen.
    if (QFileInfo::exists(journal)) {
        applyRenames(dir, readJournal(journal));
        QFile::remove(journal);
    }
    const QStringList bases = EntryBases(dir);
    QSet<QString> taken;
    QStringList misnamed;
    for (const QString& base : bases) {
        const QString key = LabNameKey(base);
        if (base == LabFileName(base) && !taken.contains(key))
            taken.insert(key);
        else
            misnamed.append(base);
    }
    if (misnamed.isEmpty())
        return;
    QList<QPair<QString, QString>> renames;
    for (const QString& base : misnamed) {
        const QString to = freeBase(LabFileName(base), taken);
        taken.insert(LabNameKey(to));
        renames.append({base, to});
    }
    // Without the journal on disk a cut-short pass could not be finished under the same names.
    if (!writeJournal(journal, renames))
        return;
    applyRenames(dir, renames);
    QFile::remove(journal);
}

bool MoveEntryFiles(const QString& fromFolder, const QString& fromBase, const QString& toFolder,
                    const QString& toBase) {
    const QString from = withSlash(fromFolder) + fromBase;
    const QString to = withSlash(toFolder) + toBase;
    for (const QString& suffix : EntrySuffixes) {
        if (!QFileInfo::exists(from + suffix))
            continue;
        // QFile::rename never replaces; the reserved print file must be replaced in one step.
        std::error_code error;
        std::filesystem::rename(std::filesystem::path((from + suffix).toStdU16String()),
                                std::filesystem::path((to + suffix).toStdU16String()), error);
        if (error)
            return false;
    }
    return true;
}

OrderEntryNames EntryForThumbnail(const QString& thumbnailPath) {
    const QFileInfo info(thumbnailPath);
    const QString pic = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pic");
    return {pic, thumbnailPath, thumbnailPath + QStringLiteral(".dpof")};
}

const QStringList& EntrySideSuffixes() {
    static const QStringList suffixes = {QStringLiteral(".dpof"),   QStringLiteral(".lowres"),
                                         QStringLiteral(".source"), QStringLiteral(".fingerprint"),
                                         QStringLiteral(".big"),    QStringLiteral(".jpg")};
    return suffixes;
}

QStringList EntryFiles(const QString& thumbnailPath) {
    QStringList files{EntryForThumbnail(thumbnailPath).pic};
    for (const QString& side : EntrySideSuffixes())
        files << thumbnailPath + side;
    return files << thumbnailPath;
}
