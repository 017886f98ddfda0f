#pragma once

#include "app/Startup.h"
#include "imaging/AddSettings.h"
#include "lab/Bill.h"
#include "lab/SettingsStore.h"
#include "order/DeletedEntries.h"

#include <QHash>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <atomic>

class QAction;
class QFrame;
class QMenu;
class QMimeData;
class QProgressBar;
class QPushButton;
class QToolButton;
class TOrderStatusLine;
struct TBatchSettings;
class TThumbnail;
class UploadPanel;

// When the login e-mail is exactly this address, both add dialogs preset the second paper.
inline const QString PaperPresetEmail = QStringLiteral("second-paper@example.com");

// What the grid of an empty order tells a customer who has not added a photo yet.
inline const QString EmptyOrderHint =
    QStringLiteral("Перетащите сюда фотографии или нажмите «Выбрать фотографии»");

// The file-open dialog's filter: the description the user sees and the patterns it shows. The
// description is Russian like the rest of the dialog.
inline const QString OpenDlgFilterName =
    QStringLiteral("Все (*.jpg;*.png;*.tif;*.tiff;*.jpeg;*.jpe;*.jpg;*.jfif;*.bmp;*.png)");
inline const QStringList OpenDlgFilterPatterns =
    QStringLiteral(
        "*.jpg;*.png;*.psp;*.cut;*.pcd;*.pic;*.cel;*.pbm;*.pgm;*.ppm;*.pdd;*.psd;*.bw;*.rgb;*.rgba;"
        "*.sgi;*.rla;*.rpf;*.scr;*.pcc;*.pcx;*.eps;*.fax;*.tif;*.tiff;*.icb;*.tga;*.vda;*.vst;*.win;"
        "*.dib;*.rle;*.jpeg;*.jpe;*.jpg;*.jfif;*.emf;*.wmf;*.ico;*.bmp;*.png")
        .split(QLatin1Char(';'));

// The program's main window: the order as a grid of thumbnails and every command around it.
// The commands only ask, show and call the shared flows of the order, catalog and upload.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and applies the start-up decisions: profile switches, lab-mode button,
    // proxy and the catalog load that enables or disables the ordering buttons.
    explicit TMainForm(const TStartupDecisions& decisions, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Reloads the catalog lists and enables the five ordering buttons only when both are filled.
    // A cache file error is raised to the caller.
    void FillPrintFormats();
    // FillPrintFormats without a message: returns why ordering stays disabled, empty when it is
    // enabled; a cache file error is returned too, the buttons then left as they were.
    QString ReloadCatalog();
    // With no account set: the welcome that leads to the settings. Nothing otherwise.
    void FirstStart();
    // Points the grid at the order folder again, which rescans it.
    void FormActivate();
    // Shows OpenDlg in the folder photos were last picked from and adds what is chosen.
    void SelectPhotosClick();
    // Adds the image files among names; folders give their image files, sub-folders included.
    void drop1Drop(const QStringList& names);
    // Adds the clipboard's existing files, in clipboard order.
    void PasteFilesExecute();
    // Asks one by one or all at once, then adds List that way. An empty list asks nothing; a
    // dismissed question adds nothing.
    void AddFiles(const QStringList& List);
    // Adds photos given from outside (the command line, a later start) through AddFiles as soon
    // as the window is free: not preparing or sending, no dialog open.
    void AddStartPhotos(const QStringList& photos);
    // When the last batch was cut short (a kill, a logout, a stop), says how many of its photos
    // were not prepared and offers to add them again. Nothing while another program works on the
    // order: its batch is still running.
    void OfferUnfinishedBatch();
    // Photos and folders given from outside, through AddStartPhotos as a drop gives them: a
    // folder's photos, sub-folders included. A file that is no photo the program takes is told.
    void AddStartNames(const QStringList& names);
    // A later start of the program handed over its names and arguments: exactly one argument is
    // the accounting order number, as at start-up; the window comes forward and adds the names
    // as AddStartNames does.
    void TakeOverStart(const QStringList& photos, const QStringList& arguments);
    // The crop dialog for each photo in turn, preset with the last confirmed choices.
    void AddFilesByOne(const QStringList& List);
    // The bulk dialog, then the background preparation behind Panel5.
    void AddAllFiles(const QStringList& List);
    // Prepares List with settings in the background behind Panel5, then tells what went wrong
    // and what the batch should be checked for.
    void PrepareBatch(const QStringList& List, const TBatchSettings& settings);
    // Before the context menu shows: "Вставить" and "Изменить количество" enabled, CurIndex set.
    void PopupMenu1Popup();
    // Toggles the selection of the clicked entry.
    void OrderViewCellClick(int Index, int Col, int Row, Qt::KeyboardModifiers Shift);
    // Keeps the column count in step with the grid's width.
    void OrderViewResize();
    // Asks once, then empties the order folder.
    void ClearOrder();
    // Sets the files of the selected entries aside, so the deletion can be undone once.
    void DeletePictures();
    // Puts back what the last deletion took ("Отменить", Ctrl+Z).
    void UndoDelete();
    // The quantity dialog for the entry under the last context menu; when that entry is selected,
    // the new quantity goes to every selected entry.
    void ChangeQty();
    // The settings dialog; the catalog is reloaded after it.
    void Options();
    // The bill for information.
    void Summary();
    // Sends the order with the upload panel shown.
    void SendOrder();
    // The lab's price list.
    void GetPrice();
    // Saves the order to a folder in the mode the lab-mode marker decides, then lists it anew.
    void SaveOrder();
    // Chooses the lab's base folder for saved orders (SavePath).
    void SavePathSelect();
    // The special-order window with the lab's full price list.
    void btnDesignerClick();
    // "История заказов" (context menu, Ctrl+H).
    void ShowHistory();

    // What a request to the lab needs now: server, account and proxy.
    TLabAccess LabAccess() const;
    // True while photos are prepared or an order is sent.
    bool Busy() const { return FPreparing || FUploading; }

    TThumbnail* OrderView = nullptr;
    QPushButton* SelectPhotos = nullptr;
    QPushButton* btnDesigner = nullptr;
    QPushButton* TotalBtn = nullptr;
    QPushButton* SendBtn = nullptr;
    QPushButton* PriceBtn = nullptr;
    QPushButton* SettingsBtn = nullptr;
    QToolButton* ClearBtn = nullptr;
    QToolButton* DeleteBtn = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* FolderSelectBtn = nullptr;
    QFrame* Panel5 = nullptr;
    QProgressBar* AddProg = nullptr;
    // On Panel5: no further photo of the running preparation is started.
    QPushButton* AddStopBtn = nullptr;
    UploadPanel* Panel4 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* PasteFiles = nullptr;
    QAction* N3 = nullptr;
    QAction* HistoryAction = nullptr;
    // The Delete key, which presses DeleteBtn.
    QAction* DeleteKey = nullptr;
    // Ctrl+A marks every photo; Ctrl+Z undoes the last deletion.
    QAction* SelectAllKey = nullptr;
    QAction* UndoKey = nullptr;
    // Under the grid: the order's summary, the marked count, the undo of a deletion.
    TOrderStatusLine* StatusLine = nullptr;

    // The last choices of the crop dialog, for this run only.
    TAddSettings AddSettings;
    QStringList PrintFormat;
    QStringList PaperTextures;
    TProxySettings Proxy;
    int CurIndex = -1;
    bool IsMorvik = false;
    bool IsZoradu = false;
    QString SYSTEMPATH;
    QString SavePath;

protected:
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void customEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void createControls();
    void placeControls();
    void restoreWindowGeometry();
    void setOrderingEnabled(bool enabled);
    void FormCreate(const TStartupDecisions& decisions);
    void rescanOrder();
    void updateStatusLine();
    void addWaitingPhotos();
    void setPreparing(bool on);
    void setUploading(bool on);
    void disableKeepingState(const QList<QWidget*>& controls);
    void restoreState();
    QStringList droppedNames(const QMimeData* mime) const;
    QStringList collectPhotos(const QStringList& names, QStringList* refused = nullptr) const;
    QStringList pastedNames() const;

    SettingsStore FSettings;
    bool FPreparing = false;
    bool FUploading = false;
    std::atomic<bool> FStopPreparing = false;
    bool FCloseAfterPreparing = false;
    QPoint FPopupPoint;
    QStringList FWaitingPhotos;
    QStringList FWaitingRefused;
    QHash<QWidget*, bool> FSavedEnabled;
    TDeletedEntries FDeleted;
};
