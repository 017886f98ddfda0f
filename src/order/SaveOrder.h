#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

class TDPOF;

// Saving the order to a folder instead of sending it. Customer mode moves the whole order folder
// into a new dated folder; lab mode (the marker file is present) deciphers each picture's ".big"
// file into a tree sorted by crop, paper and format. Nothing is ever lost: what could not be
// saved stays in the order folder and is named in the closing message.

namespace SaveText {
inline const QString SurnameCaption = QStringLiteral("Укажите фамилию заказчика");
inline const QString SurnamePrompt = QStringLiteral("Фамилия");
inline const QString Saved = QStringLiteral("Заказ сохранен!");
// An order without photos is not saved, as it is not sent.
inline const QString NoPhotos = QStringLiteral("Нет фотографий для сохранения!");
inline const QString FolderCaption = QStringLiteral("Выбор папки для записи");
// %1: the stored value.
inline const QString RelativeSavePath =
    QStringLiteral("Папка для сохранения заказов \"%1\" (настройка savepath, раздел main файла pravix.ini) "
                   "не является полным путем. Выберите папку заново.");
} // namespace SaveText

enum class TSaveMode { Customer, Lab };

// The lab-mode marker file in the system folder (SYSTEMPATH, without a trailing '/').
QString LabMarkerFile(const QString& systemPath);
// Lab mode when the marker file exists; it is never opened.
TSaveMode SaveModeOf(const QString& systemPath);

// The settings file that keeps the lab's save folder: dataDir + "pravix.ini".
QString SavePathIniFile(const QString& dataDir);
// The lab's save folder from the settings file (section "main", key "savepath"); defaultPath when
// it is missing or empty.
QString ReadSavePath(const QString& dataDir, const QString& defaultPath);
// Stores the lab's save folder, as the folder chooser does. Throws PravixError.
void WriteSavePath(const QString& dataDir, const QString& folder);

// Where and how an order is saved.
struct TSaveSettings {
    QString orderFolder;  // the order folder, with a trailing '/'
    QString systemPath;   // SYSTEMPATH: decides the mode on every save
    QString savePath;     // SavePath: the base folder of lab mode
    QString documentsDir; // the base of customer mode is documentsDir + "save"; with a trailing '/'
    QDate today = QDate::currentDate();
};

// How a save ended.
struct TSaveResult {
    bool cancelled = false; // no surname: nothing was done
    TSaveMode mode = TSaveMode::Customer;
    QString target;     // the dated folder, with a trailing '/'
    QStringList saved;  // pictures (lab mode) or files (customer mode) now in the target
    QStringList stayed; // those left in the order folder, each "name: reason"

    bool complete() const { return !cancelled && stayed.isEmpty(); }
    // The closing message: "Заказ сохранен!" when everything was saved, otherwise what stayed.
    QString message() const;
};

// What the window or pravix-cli follows of a save. The calls mark the save's start and end, so
// anything that keeps a record of saves or tells of long work hooks in here.
class SaveOrderUi {
public:
    virtual ~SaveOrderUi() = default;
    // The target folder exists and nothing has been moved yet; items pictures or files follow.
    virtual void saveStarted(TSaveMode /*mode*/, const QString& /*target*/, int /*items*/) {}
    // done of the items are finished; item is the one that just was.
    virtual void saveProgress(int /*done*/, const QString& /*item*/) {}
    // Everything that was to be done is done (also when some items stayed); not called when
    // SaveOrder throws, as nothing was saved then.
    virtual void saveFinished(const TSaveResult& /*result*/) {}
};

// Whether the order folder holds a picture to save, names the system's encoding cannot spell too.
bool OrderHasPictures(const QString& orderFolder);

// The surname prompt through Dialogs; empty when cancelled.
QString AskSurname();

// base + "/" + the date as YYYYmmdd + "/" + the cleaned surname + n + "/".
QString DatedFolder(const QString& base, const QDate& date, const QString& surname, int n);

// The folders of a print record below the dated folder, as GetWinPath names them
// ("RED_EYE/" first for red-eye prints, then crop, paper and format "--" quantity), each one
// cleaned so that no record can lead out of the dated folder.
QString PictureFolder(const TDPOF& record);

// Saves the order in settings.orderFolder under surname in the mode the marker file decides,
// in a new dated folder numbered 1, 2, ... An empty surname does nothing (result cancelled).
// Every save that starts is recorded in the order history: saved, or failed with what stayed.
// Throws PravixError with SaveText::NoPhotos, before anything is made, when the order lists no
// photo; and when the dated folder or customer mode's "auth.db" cannot be written, or
// when lab mode's save folder is not a full path: nothing has been moved then. On one file system
// customer mode moves the order folder whole and starts an empty one; across file systems it
// moves picture by picture, each picture's files together. Does not tell the user; the caller shows
// result.message().
TSaveResult SaveOrder(const TSaveSettings& settings, const QString& surname, SaveOrderUi& ui);
