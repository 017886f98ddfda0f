#include "SaveOrder.h"

#include "common/Dialogs.h"
#include "common/DurableFile.h"
#include "common/Errors.h"
#include "common/FolderName.h"
#include "common/IniFile.h"
#include "common/RawFileNames.h"
#include "common/RawFiles.h"
#include "order/BigFile.h"
#include "order/DPOFU.h"
#include "order/EntrySource.h"
#include "order/HistoryAttempt.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "order/Repeats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cerrno>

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
    for (int n = 1;; ++n) {
        const QString target = DatedFolder(base, date, surname, n);
        if (QFileInfo::exists(target))
            continue;
        if (QDir().mkdir(target))
            return target;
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

// Paths below are the system's raw bytes: a name that is not valid in its encoding (a Windows-1251
// name from an old archive) moves and is reported like any other.
QByteArray raw(const QString& path) {
    return RawPathOf(path);
}

QByteArray withoutSlash(QByteArray path) {
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

using RawName = RawFiles::Entry;

// The grid's pictures among a folder's entries.
QList<QByteArray> listedPictures(const QList<RawName>& entries) {
    QList<QByteArray> pictures;
    for (const RawName& e : entries)
        if (!e.isDir && IsListedName(ShownRawName(e.name)))
            pictures.append(e.name);
    return pictures;
}

// The files of one picture: its print file, record and side files, and its thumbnail last.
// Copied in this order, the thumbnail (what makes the grid list the picture) arrives last;
// deleted in the reverse, it leaves first, so a picture is never listed without its files.
QList<QByteArray> pictureFiles(const QByteArray& folder, const QByteArray& thumbnail) {
    const qsizetype dot = thumbnail.lastIndexOf('.');
    const QByteArray base = dot > 0 ? thumbnail.left(dot) : thumbnail;
    QList<QByteArray> names{base + ".pic"};
    for (const QString& side : EntrySideSuffixes())
        names.append(thumbnail + side.toLatin1());
    QList<QByteArray> files;
    for (const QByteArray& name : names)
        if (name != thumbnail && RawFiles::exists(folder + '/' + name))
            files.append(name);
    files.append(thumbnail);
    return files;
}

// Moves a group of files from one folder to another across file systems: every file is copied
// whole (DurableFile), and only when all are in the target do the originals go, last copied first
// deleted. A group that cannot be copied leaves no copy behind. Gives the reason or empty.
QString moveGroup(const QByteArray& from, const QByteArray& to, const QList<QByteArray>& files) {
    QList<QByteArray> copied;
    for (const QByteArray& name : files) {
        QString error;
        if (!DurableCopy(from + '/' + name, to + '/' + name, error)) {
            for (auto it = copied.crbegin(); it != copied.crend(); ++it)
                RawFiles::removeFile(to + '/' + *it);
            return error;
        }
        copied.append(name);
    }
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        const int error = RawFiles::removeFile(from + '/' + *it);
        if (error != 0 && error != ENOENT) {
            // Both places hold the whole file now; the save says so rather than hide it.
            return QStringLiteral("сохранен, но не удален из папки заказа: %1").arg(SystemErrorText(error));
        }
    }
    SyncFolder(from);
    return QString();
}

// Moves a folder's content group by group into another (created when missing), pictures first.
// shownPrefix names the folder in the lists of what was saved and what stayed.
void moveContent(const QByteArray& from, const QByteArray& to, const QString& shownPrefix,
                 TSaveResult& result, SaveOrderUi& ui, int& done) {
    const int error = RawFiles::makeFolder(to);
    if (error != 0 && error != EEXIST) {
        result.stayed << shownPrefix + QStringLiteral(": ") + SystemErrorText(error);
        return;
    }
    const QList<RawName> entries = RawFiles::list(from);
    QList<QList<QByteArray>> groups;
    QSet<QByteArray> grouped;
    for (const QByteArray& picture : listedPictures(entries)) {
        QList<QByteArray> files = pictureFiles(from, picture);
        files.removeIf([&](const QByteArray& f) { return grouped.contains(f); });
        if (!files.contains(picture))
            continue;
        for (const QByteArray& f : files)
            grouped.insert(f);
        groups.append(files);
    }
    for (const RawName& e : entries)
        if (!e.isDir && !grouped.contains(e.name))
            groups.append({e.name});
    for (const QList<QByteArray>& files : groups) {
        const QString reason = moveGroup(from, to, files);
        for (const QByteArray& name : files) {
            const QString shown = shownPrefix + ShownRawName(name);
            if (reason.isEmpty())
                result.saved << shown;
            else
                result.stayed << shown + QStringLiteral(": ") + reason;
        }
        ui.saveProgress(++done, shownPrefix + ShownRawName(files.last()));
    }
    for (const RawName& e : entries)
        if (e.isDir)
            moveContent(from + '/' + e.name, to + '/' + e.name, shownPrefix + ShownRawName(e.name) + '/',
                        result, ui, done);
    if (!shownPrefix.isEmpty())
        RawFiles::removeFolder(from);
}

void saveCustomer(const TSaveSettings& settings, TSaveResult& result, SaveOrderUi& ui) {
    try {
        writeAuthDb(settings.orderFolder);
    } catch (const PravixError&) {
        QDir().rmdir(result.target);
        throw;
    }
    const QByteArray order = withoutSlash(raw(settings.orderFolder));
    const QByteArray target = withoutSlash(raw(result.target));
    for (const QByteArray& picture : listedPictures(RawFiles::list(order)))
        RawFiles::removeFile(order + '/' + picture + ".jpg");
    const QList<RawName> names = RawFiles::list(order);
    ui.saveStarted(result.mode, result.target, int(names.size()));
    // On one file system the order folder becomes the saved folder in one step (it replaces the
    // empty folder made for it), so a kill finds the whole order in one of the two places.
    if (RawFiles::rename(order, target) == 0) {
        SyncFolder(target.left(target.lastIndexOf('/')));
        SyncFolder(order.left(order.lastIndexOf('/')));
        QDir().mkpath(settings.orderFolder);
        for (const RawName& e : names)
            result.saved << ShownRawName(e.name);
        if (!names.isEmpty())
            ui.saveProgress(int(names.size()), ShownRawName(names.last().name));
        return;
    }
    int done = 0;
    moveContent(order, target, QString(), result, ui, done);
}

// The files of a saved picture that leave the order folder with it, the listed one first.
void removePicture(const QByteArray& orderFolder, const QByteArray& name) {
    QList<QByteArray> files = pictureFiles(orderFolder, name);
    std::reverse(files.begin(), files.end());
    for (const QByteArray& file : files)
        RawFiles::removeFile(orderFolder + '/' + file);
}

void savePicture(const QByteArray& orderFolder, const QByteArray& name, const QString& target) {
    const QString record = PathForRawName(orderFolder + '/' + name + ".dpof");
    const QString big = PathForRawName(orderFolder + '/' + name + ".big");
    if (record.isEmpty() || big.isEmpty())
        throw PravixError(QStringLiteral("имя файла не удается открыть"));
    const QString folder = target + PictureFolder(TDPOF::LoadFromFile(record));
    if (!QDir::cleanPath(folder).startsWith(QDir::cleanPath(target) + QLatin1Char('/')))
        throw PravixError(QStringLiteral("Папка снимка вне папки заказа: %1").arg(folder));
    if (!QDir().mkpath(folder))
        throw PravixError(QStringLiteral("Не удалось создать папку %1").arg(folder));
    BigFile::Decipher(big, raw(folder) + '/' + name);
}

void saveLab(const TSaveSettings& settings, TSaveResult& result, SaveOrderUi& ui) {
    const QByteArray order = withoutSlash(raw(settings.orderFolder));
    // What the folder held at the start: only that may go when the save is over; a picture added
    // while the save runs stays for the next one.
    const QList<RawName> atStart = RawFiles::list(order);
    const QList<QByteArray> pictures = listedPictures(atStart);
    ui.saveStarted(result.mode, result.target, int(pictures.size()));
    int done = 0;
    for (const QByteArray& name : pictures) {
        const QString shown = ShownRawName(name);
        try {
            savePicture(order, name, result.target);
            // Only a picture whose target file is complete leaves the order folder.
            removePicture(order, name);
            result.saved << shown;
        } catch (const PravixError& e) {
            result.stayed << shown + QStringLiteral(": ") + e.message();
        }
        ui.saveProgress(++done, shown);
    }
    if (!result.stayed.isEmpty())
        return;
    for (const RawName& e : atStart) {
        const QByteArray path = order + '/' + e.name;
        if (!e.isDir)
            RawFiles::removeFile(path);
        else if (RawPathOf(PathOfRaw(path)) == path)
            QDir(PathOfRaw(path)).removeRecursively();
    }
    SyncFolder(order);
}

// A save killed while it copied leaves the partial file it was writing in its dated folder, where
// a file system without unnamed files (a USB stick, a network share) shows it under a temporary
// name. The history names the folders of saves that never finished; as saves hold the order's
// lock, none of those is still running.
void removeLeftoversOfKilledSaves() {
    QList<THistoryRecord> records;
    QString error;
    LoadHistory(records, error);
    for (const THistoryRecord& r : records)
        if (r.kind == THistoryKind::Save && r.result == THistoryResult::Interrupted && !r.detail.isEmpty())
            RemoveDurableTemporaries(withoutSlash(raw(r.detail)));
}

// Whatever this save brought into its folder is whole: a temporary file that came along (moved
// with the order folder, say) goes before the save is reported done, or the save is not.
void removeTemporaries(TSaveResult& result) {
    for (const QString& stayed : RemoveDurableTemporaries(withoutSlash(raw(result.target))))
        result.stayed << QStringLiteral("%1 (неполный временный файл не удален)").arg(stayed);
}

} // namespace

QString LabMarkerFile(const QString& systemPath) {
    return systemPath + QStringLiteral("/smaillib32.dll");
}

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

void WriteSavePath(const QString& dataDir, const QString& folder) {
    IniWriteString(SavePathIniFile(dataDir), IniSection, IniKey, folder);
}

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

bool OrderHasPictures(const QString& orderFolder) {
    return !listedPictures(RawFiles::list(withoutSlash(raw(orderFolder)))).isEmpty();
}

QString AskSurname() {
    return GetInputString(SaveText::SurnameCaption, SaveText::SurnamePrompt, QString());
}

QString DatedFolder(const QString& base, const QDate& date, const QString& surname, int n) {
    return withSlash(base) + date.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('/') +
           CleanFolderName(surname) + QString::number(n) + QLatin1Char('/');
}

QString PictureFolder(const TDPOF& record) {
    QString folder = record.RedEye() ? QStringLiteral("RED_EYE/") : QString();
    folder += CleanFolderName(record.Crop()) + QLatin1Char('/') + CleanFolderName(record.PaperTexture()) +
              QLatin1Char('/') +
              CleanFolderName(record.PaperFormat() + QStringLiteral("--") + QString::number(record.Qty()));
    return folder;
}

TSaveResult SaveOrder(const TSaveSettings& settings, const QString& surname, SaveOrderUi& ui) {
    TSaveResult result;
    if (surname.isEmpty()) {
        result.cancelled = true;
        return result;
    }
    if (!OrderHasPictures(settings.orderFolder))
        throw PravixError(SaveText::NoPhotos);
    result.mode = SaveModeOf(settings.systemPath);
    // A Windows value such as "D:\orders" read here is a relative name: the save would land in
    // whatever folder the program was started from.
    if (result.mode == TSaveMode::Lab && QDir::isRelativePath(settings.savePath))
        throw PravixError(SaveText::RelativeSavePath.arg(settings.savePath));
    const QString base = result.mode == TSaveMode::Lab
                             ? settings.savePath
                             : withSlash(settings.documentsDir) + QStringLiteral("save");
    removeLeftoversOfKilledSaves();
    const QStringList entries = ListOrder(settings.orderFolder);
    THistoryAttempt attempt(THistoryKind::Save);
    attempt.record().photos = int(entries.size());
    attempt.record().bytes = OrderPrintBytes(entries);
    attempt.begin();
    try {
        result.target = createDatedFolder(base, settings.today, surname);
        // Named at once, so a save cut short still tells where its files went.
        attempt.record().detail = result.target;
        attempt.update();
        if (result.mode == TSaveMode::Lab)
            saveLab(settings, result, ui);
        else
            saveCustomer(settings, result, ui);
        removeTemporaries(result);
    } catch (const PravixError& e) {
        attempt.finish(THistoryResult::Failed, e.message());
        throw;
    }
    // A save that left pictures behind is a failure, with the folder and what stayed.
    attempt.finish(result.complete() ? THistoryResult::Saved : THistoryResult::Failed, result.target,
                   result.complete() ? QString() : result.message());
    ui.saveFinished(result);
    return result;
}
