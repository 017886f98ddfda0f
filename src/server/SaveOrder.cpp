/*
 * Saves the current order into a new dated folder and records the attempt in the history.
 * SaveOrder picks the mode by the marker file: in Lab mode each picture is deciphered into a
 * folder named by its print settings, in Customer mode the contents of the order folder are moved
 * as they are. Items that cannot be saved stay in the order and are listed in TSaveResult, while a
 * failure of the whole save is thrown as PravixError. The order folder path must end with a slash,
 * since names are appended to it directly.
 */
#include "SaveOrder.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/FolderName.h"
#include "common/IniFile.h"
#include "order/DPOFU.h"
#include "order/EntrySource.h"
#include "order/HistoryAttempt.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "order/Repeats.h"
#include "server/BigFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString IniSection = QStringLiteral("main");
const QString IniKey = QStringLiteral("savepath");

QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The first free dated folder, created here so that two saves can never share one.
QString createDatedFolder(const QString& base, const QDate& date, const QString& surname) {
    const QString parent = withSlash(base) + date.toString(QStringLiteral("yyyyMMdd"));
    if (!QDir().mkpath(parent))
        throw PravixError(QStringLiteral("Не удалось создать папку %1").arg(parent));
    // Numbers start at 1 and taken ones are skipped: with 1 and 2 present, 3 is tried.
    for (int n = 1;; ++n) {
        const QString target = DatedFolder(base, date, surname, n);
        if (QFileInfo::exists(target))
            continue;
        // Unlike mkpath, mkdir fails on a folder that already exists, so success means this call
        // created it.
        if (QDir().mkdir(target))
            return target;
        // If the folder exists by now, another save took the number in between and the next one is
        // tried. If it does not, the failure is real, and going on would loop forever.
        if (!QFileInfo::exists(target))
            throw PravixError(QStringLiteral("Не удалось создать папку %1").arg(target));
    }
}

void writeAuthDb(const QString& orderFolder) {
    const QString path = orderFolder + QStringLiteral("auth.db");
    QSaveFile file(path);
    const QByteArray zeros(4, '\0');
    if (!file.open(QIODevice::WriteOnly) || file.write(zeros) != zeros.size() || !file.commit())
        throw PravixError(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
}

// Moves a file or a folder; across file systems it copies and then deletes, and what cannot be
// copied whole stays where it was. Gives the names (relative to the moved item's parent) that
// stayed, each with its reason.
QStringList moveItem(const QString& source, const QString& target, const QString& name) {
    const QFileInfo info(source);
    // A link to a folder is handled like a file, so the walk below never descends into what it
    // points to.
    if (!info.isDir() || info.isSymLink()) {
        QFile file(source);
        // QFile::rename copies across file systems and takes the copy back when the source
        // cannot be deleted, so the file is always in exactly one of the two places.
        if (file.rename(target))
            return {};
        return {name + QStringLiteral(": ") + file.errorString()};
    }
    // A plain rename moves the whole tree in one step; only when it fails are the children moved
    // one by one.
    if (QDir().rename(source, target))
        return {};
    if (!QDir().mkpath(target))
        return {name + QStringLiteral(": не удалось создать папку ") + target};
    QStringList stayed;
    const QDir dir(source);
    // Hidden and system entries are listed too: one left unnoticed would stay behind unreported.
    for (const QString& child :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        stayed +=
            moveItem(dir.filePath(child), target + QLatin1Char('/') + child, name + QLatin1Char('/') + child);
    }
    // The source folder goes only when all its children have moved; otherwise it still holds those
    // named in stayed.
    if (stayed.isEmpty())
        QDir().rmdir(source);
    return stayed;
}

// auth.db is written before the folder is listed, so it is moved along with the rest. One folder
// counts once in saved but can add several lines to stayed, one for each item inside that did not
// move.
void saveCustomer(const TSaveSettings& settings, const QStringList& entries, TSaveResult& result,
                  SaveOrderUi& ui) {
    try {
        writeAuthDb(settings.orderFolder);
    } catch (const PravixError&) {
        // Nothing has been moved yet, so the new dated folder is still empty and rmdir can take it
        // away.
        QDir().rmdir(result.target);
        throw;
    }
    // The ".jpg" companions are deleted before the listing, so they are neither counted nor moved:
    // for the entry a.tif this is a.tif.jpg.
    for (const QString& entry : entries)
        QFile::remove(settings.orderFolder + QFileInfo(entry).fileName() + QStringLiteral(".jpg"));
    const QDir order(settings.orderFolder);
    const QStringList names =
        order.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    ui.saveStarted(result.mode, result.target, int(names.size()));
    int done = 0;
    for (const QString& name : names) {
        const QStringList stayed = moveItem(order.filePath(name), result.target + name, name);
        if (stayed.isEmpty())
            result.saved << name;
        result.stayed += stayed;
        ui.saveProgress(++done, name);
    }
}

// The files of a saved picture that leave the order folder with it.
void removePicture(const QString& orderFolder, const QString& name) {
    // Not every picture has all of these companions; removing a path that does not exist just
    // fails quietly.
    const QString base = orderFolder + name;
    for (const QString& path :
         {base, base + QStringLiteral(".dpof"), base + QStringLiteral(".big"), base + QStringLiteral(".jpg"),
          EntryForThumbnail(base).pic, LowResolutionMarkPath(base), EntrySourcePath(base),
          EntryFingerprintPath(base)})
        QFile::remove(path);
}

void savePicture(const QString& orderFolder, const QString& name, const QString& target) {
    const TDPOF record = TDPOF::LoadFromFile(orderFolder + name + QStringLiteral(".dpof"));
    const QString folder = target + PictureFolder(record);
    // The folder comes from the picture's own record, so ".." is resolved before the comparison.
    // The added slash keeps a sibling such as Client10 from passing for a folder inside Client1.
    if (!QDir::cleanPath(folder).startsWith(QDir::cleanPath(target) + QLatin1Char('/')))
        throw PravixError(QStringLiteral("Папка снимка вне папки заказа: %1").arg(folder));
    if (!QDir().mkpath(folder))
        throw PravixError(QStringLiteral("Не удалось создать папку %1").arg(folder));
    BigFile::Decipher(orderFolder + name + QStringLiteral(".big"), folder + QLatin1Char('/') + name);
}

// Each picture succeeds or fails by itself: an error is noted in stayed with its reason, and the
// loop goes on to the next one. Progress counts both kinds, so it ends at the number announced by
// saveStarted.
void saveLab(const TSaveSettings& settings, const QStringList& entries, TSaveResult& result,
             SaveOrderUi& ui) {
    ui.saveStarted(result.mode, result.target, int(entries.size()));
    int done = 0;
    for (const QString& entry : entries) {
        const QString name = QFileInfo(entry).fileName();
        try {
            savePicture(settings.orderFolder, name, result.target);
            // Only a picture whose target file is complete leaves the order folder.
            removePicture(settings.orderFolder, name);
            result.saved << name;
        } catch (const PravixError& e) {
            result.stayed << name + QStringLiteral(": ") + e.message();
        }
        ui.saveProgress(++done, name);
    }
    // With anything in stayed, clearing would destroy the pictures that exist only in the order
    // folder.
    if (result.stayed.isEmpty())
        ClearOrder(settings.orderFolder);
}

} // namespace

QString LabMarkerFile(const QString& systemPath) {
    return systemPath + QStringLiteral("/smaillib32.dll");
}

// Only the presence of the marker counts; its contents are not read.
TSaveMode SaveModeOf(const QString& systemPath) {
    return QFileInfo::exists(LabMarkerFile(systemPath)) ? TSaveMode::Lab : TSaveMode::Customer;
}

QString SavePathIniFile(const QString& dataDir) {
    return withSlash(dataDir) + QStringLiteral("pravix.ini");
}

QString ReadSavePath(const QString& dataDir, const QString& defaultPath) {
    // An empty value would put the dated folders at the top of the file system.
    const QString path = IniReadString(SavePathIniFile(dataDir), IniSection, IniKey, defaultPath);
    return path.isEmpty() ? defaultPath : path;
}

// Uses the same file, section and key as ReadSavePath, which therefore finds the folder on the
// next read.
void WriteSavePath(const QString& dataDir, const QString& folder) {
    IniWriteString(SavePathIniFile(dataDir), IniSection, IniKey, folder);
}

// The first number is the size of saved, the second that of stayed, followed by one line for each
// item left behind. With 3 saved and 1 stayed, the text shows 3, then 1, then that item and its
// reason.
QString TSaveResult::message() const {
    if (stayed.isEmpty())
        return SaveText::Saved;
    const QString head =
        mode == TSaveMode::Lab
            ? QStringLiteral("Заказ сохранен не полностью. Сохранено снимков: %1. Остались в заказе (%2):")
            : QStringLiteral(
                  "Заказ сохранен не полностью. Перенесено файлов: %1. Остались в папке заказа (%2):");
    return head.arg(saved.size()).arg(stayed.size()) + QLatin1Char('\n') + stayed.join(QLatin1Char('\n'));
}

QString AskSurname() {
    return GetInputString(SaveText::SurnameCaption, SaveText::SurnamePrompt, QString());
}

// The number follows the surname without a separator: a surname cleaned to Client with n = 2 ends
// the path with "Client2/". The trailing slash is relied on by the savers, which append names
// directly to the target.
QString DatedFolder(const QString& base, const QDate& date, const QString& surname, int n) {
    return withSlash(base) + date.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('/') +
           CleanFolderName(surname) + QString::number(n) + QLatin1Char('/');
}

// Pictures with equal settings share a folder. The last level joins format and quantity, so format
// 10x15 with quantity 3 gives "10x15--3". Each part is cleaned separately, so the slashes added
// here stay the separators between levels.
QString PictureFolder(const TDPOF& record) {
    QString folder = record.RedEye() ? QStringLiteral("RED_EYE/") : QString();
    folder += CleanFolderName(record.Crop()) + QLatin1Char('/') + CleanFolderName(record.PaperTexture()) +
              QLatin1Char('/') +
              CleanFolderName(record.PaperFormat() + QStringLiteral("--") + QString::number(record.Qty()));
    return folder;
}

// An empty surname means the user gave up: it returns before any folder is made or history record
// begun, and without calling ui.
TSaveResult SaveOrder(const TSaveSettings& settings, const QString& surname, SaveOrderUi& ui) {
    TSaveResult result;
    if (surname.isEmpty()) {
        result.cancelled = true;
        return result;
    }
    result.mode = SaveModeOf(settings.systemPath);
    const QString base = result.mode == TSaveMode::Lab
                             ? settings.savePath
                             : withSlash(settings.documentsDir) + QStringLiteral("save");
    // The entries are listed and measured before saving starts, because both savers take files out
    // of the order folder.
    const QStringList entries = ListOrder(settings.orderFolder);
    THistoryAttempt attempt(THistoryKind::Save);
    attempt.record().photos = int(entries.size());
    attempt.record().bytes = OrderPrintBytes(entries);
    // Begun before the dated folder is created, so a failure to create it is recorded as well.
    attempt.begin();
    try {
        result.target = createDatedFolder(base, settings.today, surname);
        if (result.mode == TSaveMode::Lab)
            saveLab(settings, entries, result, ui);
        else
            saveCustomer(settings, entries, result, ui);
    } catch (const PravixError& e) {
        // The failure is recorded and passed on to the caller; saveFinished is not called then,
        // while a partial save does reach it.
        attempt.finish(THistoryResult::Failed, e.message());
        throw;
    }
    // A save that left pictures behind is a failure, with the folder and what stayed.
    attempt.finish(result.complete() ? THistoryResult::Saved : THistoryResult::Failed, result.target,
                   result.complete() ? QString() : result.message());
    ui.saveFinished(result);
    return result;
}
