#include "MainU.h"

#include "BulkChoices.h"
#include "FirstStart.h"
#include "common/AppValues.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Globals.h"
#include "common/LongWorkNotice.h"
#include "common/RawFileNames.h"
#include "common/RussianFormat.h"
#include "common/gui/FileDialogs.h"
#include "common/gui/FormUtils.h"
#include "common/gui/RadioGroup.h"
#include "imaging/gui/AddDlgU.h"
#include "imaging/gui/AllAddDlgU.h"
#include "imaging/gui/QtyDlgU.h"
#include "lab/Catalog.h"
#include "lab/Upload.h"
#include "lab/gui/DesignU.h"
#include "lab/gui/HistoryU.h"
#include "lab/gui/NPriceU.h"
#include "lab/gui/OptionU.h"
#include "lab/gui/OrderCalcU.h"
#include "lab/gui/OrderU.h"
#include "lab/gui/SaveOrderDialogs.h"
#include "lab/gui/UploadPanel.h"
#include "order/BatchJournal.h"
#include "order/DPOFU.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderLock.h"
#include "order/OrderOps.h"
#include "order/OrderSummary.h"
#include "order/ProcessImages.h"
#include "order/Repeats.h"
#include "views/OrderStatusLine.h"
#include "views/Thumbnail.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The message naming the entries of batch (thumbnail paths) that repeat others of the order
// (entries, in the grid's order) or that others repeat; empty when there are none.
QString batchRepeatsMessage(const QStringList& entries, const QStringList& batch) {
    if (batch.isEmpty())
        return {};
    const QList<TRepeat> repeats = RepeatsOfBatch(OrderRepeats(entries), batch);
    return repeats.isEmpty() ? QString() : RepeatBatchMessage(repeats);
}

// The same for the entries added since the order held before.
QString repeatsAddedSince(const QStringList& before) {
    const QStringList after = ListOrder(OrderFolder());
    const QSet<QString> old(before.cbegin(), before.cend());
    QStringList added;
    for (const QString& entry : after)
        if (!old.contains(entry))
            added.append(entry);
    return batchRepeatsMessage(after, added);
}

// First client area, and the strips along its edges where the controls keep their places.
constexpr int FormWidth = 762;
constexpr int FormHeight = 634;
constexpr int RightColumn = 50;
constexpr int BottomBar = 45;
// The smallest window still shows the right column's four buttons above the bottom bar.
constexpr int MinFormHeight = 8 + 4 * 46 + BottomBar;

// Where the main window's size and place are remembered.
const QString WindowGeometryKey = QStringLiteral("Window/MainGeometry");

// The desktop notification of a long preparation that added every photo.
const QString PreparedText = QStringLiteral("Фотографии добавлены в заказ");

// Told of files given to the program at its start that it cannot add; their names follow.
const QString StartFilesRefused = QStringLiteral(
    "Эти файлы не добавлены в заказ: программа добавляет фотографии JPEG, PNG, BMP и TIFF (.tif).\n");

// Asked when the window is closed while photos are being prepared.
const QString StopPreparingQuestion =
    QStringLiteral("Идет обработка фотографий. Остановить обработку и закрыть программу?");

QPushButton* bottomButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// The bottom bar left to right, each button as wide as its caption needs (the font on this
// desktop may be wider than the one the window was drawn with), at least as wide as the others.
// Returns where the bar ends.
int placeBottomBar(const QList<QPushButton*>& buttons, int gridHeight) {
    int x = 6;
    for (QPushButton* button : buttons) {
        const int width = qMax(104, button->fontMetrics().horizontalAdvance(button->text()) + 24);
        button->setGeometry(x, gridHeight + 6, width, 33);
        x += width + 6;
    }
    return x;
}

QToolButton* columnButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon,
                          int place) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setProperty("place", place);
    return button;
}

// A command of the window run through RunCommand: one that fails says why and the window goes on.
auto command(TMainForm* form, void (TMainForm::*slot)()) {
    return [form, slot] { RunCommand([form, slot] { (form->*slot)(); }); };
}

} // namespace

TMainForm::TMainForm(const TStartupDecisions& decisions, QWidget* parent) : QMainWindow(parent) {
    createControls();
    FormCreate(decisions);
}

TMainForm::~TMainForm() = default;

void TMainForm::createControls() {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Модуль Оптовой Фотопечати  "));
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setPointSize(8);
    setFont(font);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);

    OrderView = new TThumbnail(client);
    OrderView->setObjectName(QStringLiteral("OrderView"));
    OrderView->setFrameShape(QFrame::NoFrame);
    OrderView->viewport()->setAcceptDrops(true);
    OrderView->viewport()->installEventFilter(this);
    connect(OrderView, &TThumbnail::OnCellClick, this, &TMainForm::OrderViewCellClick);
    connect(OrderView, &TThumbnail::OnResize, this, &TMainForm::OrderViewResize);
    OrderView->SetEmptyHint(EmptyOrderHint);
    StatusLine = new TOrderStatusLine;
    OrderView->SetFooter(StatusLine);
    connect(OrderView, &TThumbnail::OnSelectionChanged, this, &TMainForm::updateStatusLine);
    connect(OrderView, &TThumbnail::OnListChanged, this, &TMainForm::updateStatusLine);
    connect(StatusLine->UndoBtn, &QPushButton::clicked, this, command(this, &TMainForm::UndoDelete));

    SelectPhotos = bottomButton(client, "SelectPhotos", QStringLiteral("Выбрать фотографии"));
    btnDesigner = bottomButton(client, "btnDesigner", QStringLiteral("Спец. заказ"));
    QFont bold = btnDesigner->font();
    bold.setBold(true);
    btnDesigner->setFont(bold);
    QPalette purple = btnDesigner->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        purple.setColor(group, QPalette::ButtonText, QColor(128, 0, 128));
    btnDesigner->setPalette(purple);
    TotalBtn = bottomButton(client, "TotalBtn", QStringLiteral("Стоимость"));
    SendBtn = bottomButton(client, "SendBtn", QStringLiteral("Отправить "));
    PriceBtn = bottomButton(client, "PriceBtn", QStringLiteral("Прайс-лист"));
    SettingsBtn = bottomButton(client, "SettingsBtn", QStringLiteral("Настройка"));
    connect(SelectPhotos, &QPushButton::clicked, this, command(this, &TMainForm::SelectPhotosClick));
    connect(TotalBtn, &QPushButton::clicked, this, command(this, &TMainForm::Summary));
    connect(SendBtn, &QPushButton::clicked, this, command(this, &TMainForm::SendOrder));
    connect(PriceBtn, &QPushButton::clicked, this, command(this, &TMainForm::GetPrice));
    connect(btnDesigner, &QPushButton::clicked, this, command(this, &TMainForm::btnDesignerClick));
    connect(SettingsBtn, &QPushButton::clicked, this, command(this, &TMainForm::Options));

    ClearBtn =
        columnButton(client, "ClearBtn", QStringLiteral("Очистить заказ"), QStyle::SP_DialogResetButton, 0);
    DeleteBtn =
        columnButton(client, "DeleteBtn", QStringLiteral("Удалить файл из заказа"), QStyle::SP_TrashIcon, 1);
    SaveBtn =
        columnButton(client, "SaveBtn", QStringLiteral("Сохранить заказ"), QStyle::SP_DialogSaveButton, 2);
    FolderSelectBtn = columnButton(client, "FolderSelectBtn", QString(), QStyle::SP_DirOpenIcon, 3);
    FolderSelectBtn->hide();
    connect(ClearBtn, &QToolButton::clicked, this, command(this, &TMainForm::ClearOrder));
    connect(DeleteBtn, &QToolButton::clicked, this, command(this, &TMainForm::DeletePictures));
    connect(SaveBtn, &QToolButton::clicked, this, command(this, &TMainForm::SaveOrder));
    connect(FolderSelectBtn, &QToolButton::clicked, this, command(this, &TMainForm::SavePathSelect));

    Panel5 = new QFrame(client);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setFrameShape(QFrame::Panel);
    Panel5->setFrameShadow(QFrame::Raised);
    Panel5->setAutoFillBackground(true);
    auto* panel5Layout = new QVBoxLayout(Panel5);
    auto* processing = new QLabel(QStringLiteral("Идет обработка"), Panel5);
    processing->setObjectName(QStringLiteral("Label1"));
    processing->setAlignment(Qt::AlignCenter);
    AddProg = new QProgressBar(Panel5);
    AddProg->setObjectName(QStringLiteral("AddProg"));
    AddProg->setFormat(QStringLiteral("%v из %m"));
    AddProg->setAlignment(Qt::AlignCenter);
    AddStopBtn = new QPushButton(QStringLiteral("Остановить"), Panel5);
    AddStopBtn->setObjectName(QStringLiteral("AddStopBtn"));
    connect(AddStopBtn, &QPushButton::clicked, this, [this] {
        FStopPreparing = true;
        AddStopBtn->setEnabled(false);
    });
    panel5Layout->addWidget(processing);
    panel5Layout->addWidget(AddProg);
    panel5Layout->addWidget(AddStopBtn, 0, Qt::AlignHCenter);
    Panel5->hide();

    Panel4 = new UploadPanel(client);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setAutoFillBackground(true);
    Panel4->hide();

    const int barEnd = placeBottomBar({SelectPhotos, btnDesigner, TotalBtn, SendBtn, PriceBtn, SettingsBtn},
                                      FormHeight - BottomBar);
    client->setMinimumSize(qMin(FormWidth, barEnd + RightColumn), MinFormHeight);
    resize(FormWidth, FormHeight);
    placeControls();
    client->installEventFilter(this);

    PasteFiles = new QAction(QStringLiteral("Вставить"), this);
    PasteFiles->setObjectName(QStringLiteral("PasteFiles"));
    PasteFiles->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    PasteFiles->setShortcutContext(Qt::WindowShortcut);
    addAction(PasteFiles);
    connect(PasteFiles, &QAction::triggered, this, command(this, &TMainForm::PasteFilesExecute));
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(PasteFiles);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N2"));
    N3 = PopupMenu1->addAction(QStringLiteral("Изменить количество"));
    N3->setObjectName(QStringLiteral("N3"));
    connect(N3, &QAction::triggered, this, command(this, &TMainForm::ChangeQty));
    HistoryAction = new QAction(QStringLiteral("История заказов"), this);
    HistoryAction->setObjectName(QStringLiteral("HistoryAction"));
    HistoryAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    HistoryAction->setShortcutContext(Qt::WindowShortcut);
    addAction(HistoryAction);
    PopupMenu1->addAction(HistoryAction);
    connect(HistoryAction, &QAction::triggered, this, command(this, &TMainForm::ShowHistory));
    // The Delete key is the trash button: where the button cannot be used, neither can the key.
    DeleteKey = new QAction(this);
    DeleteKey->setObjectName(QStringLiteral("DeleteKey"));
    DeleteKey->setShortcut(QKeySequence(Qt::Key_Delete));
    DeleteKey->setShortcutContext(Qt::WindowShortcut);
    addAction(DeleteKey);
    connect(DeleteKey, &QAction::triggered, this, [this] {
        if (DeleteBtn->isEnabled() && !DeleteBtn->isHidden())
            DeleteBtn->click();
    });
    SelectAllKey = new QAction(this);
    SelectAllKey->setObjectName(QStringLiteral("SelectAllKey"));
    SelectAllKey->setShortcut(QKeySequence::SelectAll);
    SelectAllKey->setShortcutContext(Qt::WindowShortcut);
    addAction(SelectAllKey);
    connect(SelectAllKey, &QAction::triggered, this, [this] {
        if (!Busy())
            OrderView->SelectAll();
    });
    UndoKey = new QAction(this);
    UndoKey->setObjectName(QStringLiteral("UndoKey"));
    UndoKey->setShortcut(QKeySequence::Undo);
    UndoKey->setShortcutContext(Qt::WindowShortcut);
    addAction(UndoKey);
    connect(UndoKey, &QAction::triggered, this, command(this, &TMainForm::UndoDelete));
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TMainForm::PopupMenu1Popup);
    // Ctrl+V works outside the menu whatever the clipboard held when it last opened.
    connect(PopupMenu1, &QMenu::aboutToHide, this, [this] { PasteFiles->setEnabled(!Busy()); });
}

// The grid takes what the right column and the bottom bar leave; the buttons keep their distance
// to the bottom and the right edge, the panels stay over the grid.
void TMainForm::placeControls() {
    const QSize area = centralWidget()->size();
    const int gridWidth = area.width() - RightColumn;
    const int gridHeight = area.height() - BottomBar;
    OrderView->setGeometry(0, 0, gridWidth, gridHeight);
    placeBottomBar({SelectPhotos, btnDesigner, TotalBtn, SendBtn, PriceBtn, SettingsBtn}, gridHeight);
    for (QToolButton* button : {ClearBtn, DeleteBtn, SaveBtn, FolderSelectBtn})
        button->setGeometry(gridWidth + 5, 8 + button->property("place").toInt() * 46, 40, 40);
    // 185 x 57 as drawn, taller when this desktop's font needs it for the panel's lines.
    const int panel5Height = qMax(57, Panel5->sizeHint().height());
    Panel5->setGeometry((gridWidth - 185) / 2, (gridHeight - panel5Height) / 2, 185, panel5Height);
    const int panel4Height = qMax(57, Panel4->sizeHint().height());
    Panel4->setGeometry(0, gridHeight - panel4Height, area.width(), panel4Height);
}

void TMainForm::restoreWindowGeometry() {
    const QSettings settings(FSettings.fileName(), QSettings::IniFormat);
    if (restoreGeometry(settings.value(WindowGeometryKey).toByteArray()))
        return;
    // First run: the first size, centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TMainForm::FormCreate(const TStartupDecisions& decisions) {
    IsMorvik = decisions.IsMorvik;
    IsZoradu = decisions.IsZoradu;
    btnDesigner->setText(decisions.btnDesignerCaption);
    btnDesigner->setEnabled(decisions.btnDesignerEnabled);
    for (const QString& name : decisions.hiddenButtons)
        if (QWidget* button = findChild<QWidget*>(name))
            button->hide();
    Proxy = decisions.proxy;
    if (AccountMissing(App::USER())) {
        // A first start: the lab is not asked without an account, the welcome leads on instead.
        setOrderingEnabled(false);
    } else {
        try {
            FillPrintFormats();
        } catch (const PravixError&) {
            // A cache file that cannot be used leaves the buttons as the load left them.
        }
    }
    SYSTEMPATH = decisions.SYSTEMPATH;
    FolderSelectBtn->setVisible(decisions.FolderSelectBtnVisible);
    SavePath = decisions.SavePath;
    setWindowTitle(decisions.caption.isEmpty() ? App::MainCaption() : decisions.caption);
    restoreWindowGeometry();
}

void TMainForm::FillPrintFormats() {
    // A cache file error leaves the buttons as they were.
    setOrderingEnabled(
        ::FillPrintFormats(PrintFormat, PaperTextures, App::SERVER(), App::USER()[4], App::USER()[5], Proxy));
}

QString TMainForm::ReloadCatalog() {
    QString problem;
    try {
        problem = LoadPrintFormats(PrintFormat, PaperTextures, App::SERVER(), App::USER()[4], App::USER()[5],
                                   Proxy);
    } catch (const PravixError& e) {
        return e.message();
    }
    setOrderingEnabled(problem.isEmpty());
    return problem;
}

void TMainForm::setOrderingEnabled(bool enabled) {
    for (QWidget* button :
         std::initializer_list<QWidget*>{SelectPhotos, PriceBtn, SendBtn, ClearBtn, DeleteBtn})
        button->setEnabled(enabled);
    // The hint of an empty order never points at a button that cannot be pressed.
    OrderView->SetEmptyHint(EmptyGridHint(enabled, AccountMissing(App::USER()), EmptyOrderHint));
}

void TMainForm::FirstStart() {
    if (!AccountMissing(App::USER()) || Busy())
        return;
    TWelcomeForm welcome(this);
    if (welcome.exec() == QDialog::Accepted)
        Options();
}

TLabAccess TMainForm::LabAccess() const {
    return TLabAccess{App::SERVER(), App::USER(), Proxy};
}

void TMainForm::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && !Busy())
        FormActivate();
}

void TMainForm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // The order is listed at start even where the window never becomes active (no window
    // manager, a desktop that keeps the focus elsewhere).
    if (!e->spontaneous() && OrderView->Directory().isEmpty() && !Busy())
        FormActivate();
}

void TMainForm::FormActivate() {
    OrderView->SetDirectory(OrderFolder());
}

void TMainForm::rescanOrder() {
    OrderView->SetDirectory(QString());
    OrderView->SetDirectory(OrderFolder());
}

void TMainForm::updateStatusLine() {
    StatusLine->SetSummary(OrderSummaryText(OrderView->PrintEntries()));
    StatusLine->SetMarked(MarkedCountText(OrderView->SelectedCount()));
}

void TMainForm::closeEvent(QCloseEvent* e) {
    // The preparation and the upload run nested event loops on this window: it stays until they
    // end. A batch can be stopped: the photos in work are finished, the window closes after them.
    if (FPreparing && !FCloseAfterPreparing && Confirm(StopPreparingQuestion) == mrYes) {
        FCloseAfterPreparing = true;
        FStopPreparing = true;
        AddStopBtn->setEnabled(false);
    }
    if (Busy()) {
        e->ignore();
        return;
    }
    OrderView->StopThread();
    FDeleted.Forget();
    {
        QSettings settings(FSettings.fileName(), QSettings::IniFormat);
        settings.setValue(WindowGeometryKey, saveGeometry());
    }
    try {
        WriteShutdownSettings(Proxy);
    } catch (const PravixError& error) {
        ShowError(error.message());
    }
    e->accept();
}

void TMainForm::SelectPhotosClick() {
    QFileDialog OpenDlg(this);
    OpenDlg.setObjectName(QStringLiteral("OpenDlg"));
    OpenDlg.setFileMode(QFileDialog::ExistingFiles);
    PrepareFileDialog(OpenDlg);
    OpenDlg.setAcceptMode(QFileDialog::AcceptOpen);
    OpenDlg.setNameFilter(OpenDlgFilterName.section(QLatin1Char('('), 0, 0) + QLatin1Char('(') +
                          OpenDlgFilterPatterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    OpenDlg.setOption(QFileDialog::HideNameFilterDetails);
    if (const QString lastFolder = RememberedPhotoFolder(); !lastFolder.isEmpty())
        OpenDlg.setDirectory(lastFolder);
    if (OpenDlg.exec() != QDialog::Accepted)
        return;
    const QStringList files = OpenDlg.selectedFiles();
    RememberPhotoFolder(files);
    AddFiles(files);
}

void TMainForm::drop1Drop(const QStringList& names) {
    AddFiles(collectPhotos(names));
}

QStringList TMainForm::collectPhotos(const QStringList& names, QStringList* refused) const {
    QStringList list;
    for (const QString& name : names) {
        if (QFileInfo(name).isDir()) {
            QStringList found;
            ScanFolderEX(name, QStringLiteral("*.*"), found, true, true, IsImageFile);
            list += found;
        } else if (IsImageFile(name)) {
            list << name;
        } else if (refused) {
            *refused << name;
        }
    }
    return list;
}

QStringList TMainForm::droppedNames(const QMimeData* mime) const {
    QStringList names;
    if (!mime)
        return names;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        // The bytes of the name as the file system has them: a name that is not valid UTF-8
        // still gets a path that opens it.
        const QString path =
            PathForRawName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
        if (!path.isEmpty())
            names << path;
    }
    return names;
}

QStringList TMainForm::pastedNames() const {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (mime && mime->hasUrls()) {
        const QStringList names = droppedNames(mime);
        if (!names.isEmpty())
            return names;
    }
    // Lines end with CR LF on Windows and with LF here; both separate paths.
    return QApplication::clipboard()->text().split(QRegularExpression(QStringLiteral("\r\n|\n")));
}

void TMainForm::PasteFilesExecute() {
    if (Busy())
        return;
    QStringList list = pastedNames();
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (!QFileInfo(list.at(i)).isFile())
            list.removeAt(i);
    AddFiles(list);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == centralWidget() && e->type() == QEvent::Resize) {
        placeControls();
        return false;
    }
    if (watched == OrderView->viewport()) {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(e);
            if (!drag->mimeData()->hasUrls() || Busy())
                return false;
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(e);
            if (Busy())
                return false;
            const QStringList names = droppedNames(drop->mimeData());
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // The drag source waits for the drop to end: ask after it has.
            QMetaObject::invokeMethod(
                this, [this, names] { RunCommand([this, names] { drop1Drop(names); }); },
                Qt::QueuedConnection);
            return true;
        }
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void TMainForm::AddFiles(const QStringList& List) {
    if (List.isEmpty() || Busy())
        return;
    const QString question =
        QStringLiteral("Добавляется ") +
        RussianCount(List.size(), QStringLiteral("файл"), QStringLiteral("файла"), QStringLiteral("файлов")) +
        QStringLiteral(". Добавлять по одной с кадрированием?");
    // A question dismissed with Esc or the close box adds nothing.
    const int answer = Confirm(question);
    if (answer == mrYes)
        AddFilesByOne(List);
    else if (answer == mrNo)
        AddAllFiles(List);
}

void TMainForm::AddStartPhotos(const QStringList& photos) {
    if (photos.isEmpty())
        return;
    FWaitingPhotos += photos;
    QTimer::singleShot(0, this, &TMainForm::addWaitingPhotos);
}

void TMainForm::AddStartNames(const QStringList& names) {
    QStringList refused;
    const QStringList photos = collectPhotos(names, &refused);
    if (!refused.isEmpty()) {
        FWaitingRefused += refused;
        QTimer::singleShot(0, this, &TMainForm::addWaitingPhotos);
    }
    AddStartPhotos(photos);
}

void TMainForm::addWaitingPhotos() {
    if (FWaitingPhotos.isEmpty() && FWaitingRefused.isEmpty())
        return;
    // A question on top of a running batch or an open dialog would be lost among them: later.
    if (Busy() || QApplication::activeModalWidget()) {
        QTimer::singleShot(500, this, &TMainForm::addWaitingPhotos);
        return;
    }
    if (!FWaitingRefused.isEmpty()) {
        QStringList names;
        for (const QString& file : std::exchange(FWaitingRefused, {}))
            names << QDir::toNativeSeparators(file);
        ShowError(StartFilesRefused + names.join(QLatin1Char('\n')));
    }
    const QStringList photos = std::exchange(FWaitingPhotos, {});
    RunCommand([this, &photos] { AddFiles(photos); });
}

void TMainForm::OfferUnfinishedBatch() {
    TBatchJournal::Leftover leftover;
    try {
        const OrderLock lock(QString(), 0);
        leftover = TBatchJournal::Read(OrderFolder());
    } catch (const PravixError&) {
        return;
    }
    if (leftover.total == 0)
        return;
    if (leftover.unprepared.isEmpty()) {
        TBatchJournal::Discard();
        return;
    }
    QStringList still;
    for (const QString& photo : leftover.unprepared)
        if (QFileInfo(photo).isFile())
            still << photo;
    QString question = QStringLiteral("Прошлая обработка фотографий не была завершена: %1 из %2 фотографий "
                                      "не добавлены в заказ.")
                           .arg(leftover.unprepared.size())
                           .arg(leftover.total);
    if (still.size() < leftover.unprepared.size())
        question +=
            QStringLiteral(" Из них не найдено файлов: %1.").arg(leftover.unprepared.size() - still.size());
    if (still.isEmpty()) {
        ShowInfo(question);
        TBatchJournal::Discard();
        return;
    }
    question += QStringLiteral(" Добавить их снова?");
    if (Confirm(question) != mrYes) {
        TBatchJournal::Discard();
        return;
    }
    // The journal stays until the new batch replaces it, so a kill before then offers them again.
    // They are prepared as the batch was, whatever the dialog would now show.
    const TBatchSettings settings = leftover.settings;
    QTimer::singleShot(0, this, [this, still, settings] {
        RunCommand([this, &still, &settings] {
            PrepareBatch(still, settings);
            unsetCursor();
            OrderView->SetDirectory(OrderFolder());
        });
    });
}

void TMainForm::TakeOverStart(const QStringList& photos, const QStringList& arguments) {
    if (arguments.size() == 1) {
        App::Order1C() = arguments.first();
        btnDesigner->setEnabled(DesignerEnabled(App::SERVER(), App::Order1C()));
    }
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    AddStartNames(photos);
}

void TMainForm::AddFilesByOne(const QStringList& List) {
    const QStringList before = ListOrder(OrderFolder());
    AddFilesByOneDialog(this, List, PrintFormat, PaperTextures, AddSettings,
                        App::USER()[4] == PaperPresetEmail);
    rescanOrder();
    const QString repeats = repeatsAddedSince(before);
    if (!repeats.isEmpty())
        ShowInfo(repeats);
}

void TMainForm::AddAllFiles(const QStringList& List) {
    TAllAddDlg dlg(this);
    AdjustForm(&dlg);
    dlg.RadioGroup1->SetItems(PaperTextures);
    dlg.RadioGroup2->SetItems(PrintFormat);
    PresetBulkDialog(dlg, RememberedBulkChoices(),
                     App::USER()[4] == PaperPresetEmail && PaperTextures.size() > 1 ? 1 : 0);
    if (dlg.exec() == QDialog::Accepted) {
        RememberBulkChoices(dlg);
        PrepareBatch(List, TBatchSettings{dlg.PaperTexture, dlg.PaperFormat,
                                          dlg.RadioButton1->isChecked() ? 1 : 0, dlg.Qty});
    }
    unsetCursor();
    repaint();
    OrderView->SetDirectory(OrderFolder());
}

void TMainForm::PrepareBatch(const QStringList& List, const TBatchSettings& settings) {
    const OrderLock lock;
    AddProg->setRange(0, int(List.size()));
    AddProg->setValue(0);
    FStopPreparing = false;
    AddStopBtn->setEnabled(true);
    Panel5->show();
    Panel5->raise();
    repaint();
    setPreparing(true);
    LongWorkNotice notice([this] { return !isActiveWindow(); });
    notice.start();
    const TPrepareSummary summary = ProcessImages(List, settings.paperTexture, settings.paperFormat,
                                                  settings.cropMode, settings.qty, this, 0, &FStopPreparing);
    setPreparing(false);
    Panel5->hide();
    if (FCloseAfterPreparing) {
        // The user chose to quit; the next start offers the photos not prepared.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    QStringList failures;
    if (!summary.formatError.isEmpty())
        failures << summary.formatError;
    for (const TPrepareResult& result : summary.results)
        if (!result.ok())
            failures << QFileInfo(result.source).fileName() + QStringLiteral(": ") + result.error;
    if (!failures.isEmpty())
        ShowError(QStringLiteral("Не удалось добавить в заказ:\n") + failures.join(QLatin1Char('\n')));
    else
        notice.finish(PreparedText);
    QStringList lowResolution;
    for (const TPrepareResult& result : summary.results)
        if (result.lowResolution)
            lowResolution << QFileInfo(result.source).fileName();
    // What the batch should be checked for comes in one message.
    QStringList notes;
    if (!lowResolution.isEmpty())
        notes << LowResolutionBatchMessage(lowResolution);
    QStringList added;
    for (const TPrepareResult& result : summary.results)
        if (result.ok() && !result.thumbnail.isEmpty())
            added << result.thumbnail;
    const QString repeats = batchRepeatsMessage(ListOrder(OrderFolder()), added);
    if (!repeats.isEmpty())
        notes << repeats;
    if (!notes.isEmpty())
        ShowInfo(notes.join(QStringLiteral("\n\n")));
}

void TMainForm::customEvent(QEvent* e) {
    // The bar counts the photos done ("12 из 50"), and the grid shows them as they come.
    if (e->type() == WM_IMAGE_PREPARED) {
        AddProg->setValue(qMin(AddProg->value() + 1, AddProg->maximum()));
        OrderView->RelistSoon();
    }
    QMainWindow::customEvent(e);
}

void TMainForm::disableKeepingState(const QList<QWidget*>& controls) {
    for (QWidget* control : controls) {
        FSavedEnabled.insert(control, control->isEnabled());
        control->setEnabled(false);
    }
    PasteFiles->setEnabled(false);
    N3->setEnabled(false);
}

void TMainForm::restoreState() {
    // Back to what each control was: the catalog or the profile may keep some disabled.
    for (auto it = FSavedEnabled.cbegin(); it != FSavedEnabled.cend(); ++it)
        it.key()->setEnabled(it.value());
    FSavedEnabled.clear();
    PasteFiles->setEnabled(true);
    N3->setEnabled(true);
}

void TMainForm::setPreparing(bool on) {
    FPreparing = on;
    if (on) {
        QList<QWidget*> controls = centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        controls.removeAll(Panel5);
        disableKeepingState(controls);
        // The hint of the still empty grid is wider than the progress box over its middle.
        OrderView->SetEmptyHint(QString());
    } else {
        restoreState();
        OrderView->SetEmptyHint(
            EmptyGridHint(SelectPhotos->isEnabled(), AccountMissing(App::USER()), EmptyOrderHint));
    }
}

void TMainForm::setUploading(bool on) {
    FUploading = on;
    if (on)
        // Nothing may change the order or the account while its photos are being sent.
        disableKeepingState({SendBtn, SelectPhotos, ClearBtn, DeleteBtn, SaveBtn, btnDesigner, SettingsBtn});
    else
        restoreState();
}

void TMainForm::PopupMenu1Popup() {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    const bool canPaste = !QApplication::clipboard()->text().trimmed().isEmpty() || (mime && mime->hasUrls());
    PasteFiles->setEnabled(canPaste && !Busy());
    const QPoint point = OrderView->viewport()->mapFromGlobal(FPopupPoint);
    int col = -1;
    int row = -1;
    // Over the buttons below the grid there is no cell, though the row count may reach there.
    if (OrderView->viewport()->rect().contains(point))
        OrderView->MouseToCell(point.x(), point.y(), col, row);
    CurIndex = col < 0 || row < 0 ? -1 : row * OrderView->ColCount() + col;
    if (CurIndex >= OrderView->Files().Count())
        CurIndex = -1;
    N3->setEnabled(CurIndex >= 0 && !Busy());
    // Over a marked photo the quantity goes to every marked one: the item says how many.
    const int marked =
        CurIndex >= 0 && OrderView->Files().Objects(CurIndex).Selected ? OrderView->SelectedCount() : 0;
    N3->setText(marked > 1 ? QStringLiteral("Изменить количество (%1)").arg(PhotoCount(marked))
                           : QStringLiteral("Изменить количество"));
}

void TMainForm::contextMenuEvent(QContextMenuEvent* e) {
    FPopupPoint = e->globalPos();
    PopupMenu1->popup(e->globalPos());
    e->accept();
}

void TMainForm::OrderViewCellClick(int Index, int, int, Qt::KeyboardModifiers Shift) {
    OrderView->ClickCell(Index, Shift);
}

void TMainForm::OrderViewResize() {
    if (OrderView->isVisible())
        OrderView->SetColCount(TThumbnail::ColumnsForWidth(OrderView->width()));
}

void TMainForm::ClearOrder() {
    if (Busy())
        return;
    // One slip of the mouse would throw away hours of one-by-one cropping: ask once first.
    const qsizetype photos = ListOrder(OrderFolder()).size();
    if (photos > 0 && Confirm(QStringLiteral("Удалить из заказа все фотографии (%1)?").arg(photos)) != mrYes)
        return;
    const OrderLock lock;
    ::ClearOrder(OrderFolder());
    rescanOrder();
}

void TMainForm::DeletePictures() {
    if (Busy())
        return;
    const TFileList& files = OrderView->Files();
    QStringList selected;
    for (int i = 0; i < files.Count(); ++i)
        if (files.Objects(i).Selected)
            selected << files.Strings(i);
    if (selected.isEmpty()) {
        rescanOrder();
        return;
    }
    const OrderLock lock;
    FDeleted.SetAside(selected);
    StatusLine->SetUndo(FDeleted.Count() > 0 ? QStringLiteral("Удалено: ") + PhotoCount(FDeleted.Count())
                                             : QString());
    rescanOrder();
}

void TMainForm::UndoDelete() {
    if (Busy() || FDeleted.Count() == 0)
        return;
    {
        const OrderLock lock;
        FDeleted.Restore(OrderFolder());
    }
    StatusLine->SetUndo(QString());
    rescanOrder();
}

void TMainForm::ChangeQty() {
    const TFileList& files = OrderView->Files();
    if (files.Count() == 0 || CurIndex < 0 || CurIndex >= files.Count() || Busy())
        return;
    // A selected entry under the menu stands for the whole selection; an unselected one for itself.
    QList<int> indexes;
    if (files.Objects(CurIndex).Selected) {
        for (int i = 0; i < files.Count(); ++i)
            if (files.Objects(i).Selected)
                indexes << i;
    } else {
        indexes << CurIndex;
    }
    QStringList entries;
    for (int index : indexes)
        entries << files.Strings(index);
    try {
        const TDPOF record = TDPOF::LoadFromFile(files.Strings(CurIndex) + QStringLiteral(".dpof"));
        TQtyDlg dlg(this);
        AdjustForm(&dlg);
        dlg.edtQty->setValue(record.Qty());
        if (dlg.exec() == QDialog::Accepted) {
            // Each record on its own: one that cannot be written is told, the others still change.
            const OrderLock lock;
            QStringList failures;
            for (const QString& entry : entries) {
                try {
                    ::ChangeQty(entry, dlg.edtQty->value());
                } catch (const PravixError& e) {
                    failures << e.message();
                }
            }
            if (!failures.isEmpty())
                ShowError(failures.join(QLatin1Char('\n')));
        }
    } catch (const PravixError& e) {
        ShowError(e.message());
    }
    // The dialog's closing may have rescanned the grid: refresh only entries still in their places.
    for (qsizetype i = 0; i < indexes.size(); ++i)
        if (indexes.at(i) < OrderView->Files().Count() &&
            OrderView->Files().Strings(indexes.at(i)) == entries.at(i))
            OrderView->UpdateFile(indexes.at(i));
}

void TMainForm::Options() {
    if (Busy())
        return;
    ::Options(this, FSettings, Proxy, [this] { return ReloadCatalog(); });
}

void TMainForm::Summary() {
    try {
        TOrderCalcView view(this, LabAccess());
        ::Summary(LabAccess(), ListOrder(OrderFolder()), view);
    } catch (const PravixError& e) {
        ShowError(e.message());
    }
}

void TMainForm::ShowHistory() {
    THistoryForm dlg(this);
    dlg.exec();
}

void TMainForm::GetPrice() {
    ::GetPrice(this, LabAccess());
}

void TMainForm::btnDesignerClick() {
    if (Busy())
        return;
    if (ShowDesignOrder(this, LabAccess(), IsMorvik, IsZoradu))
        close();
}

void TMainForm::SendOrder() {
    if (Busy())
        return;
    // Locked from the click: the bill and the order dialog run nested event loops, in which a
    // second send or a change to the order would otherwise slip in.
    setUploading(true);
    const TLabAccess access = LabAccess();
    TWindowSendUi ui(this, access, Panel4, [this] { rescanOrder(); });
    TSendResult result;
    try {
        const OrderLock lock;
        ::SendOrder flow(access, App::Order1C(), ui);
        const QMetaObject::Connection stop =
            connect(Panel4->StopBtn, &QPushButton::clicked, this, [&flow] { flow.cancel(); });
        const auto disconnectStop = qScopeGuard([&stop] { disconnect(stop); });
        flow.setUserAway([this] { return !isActiveWindow(); });
        result = flow.run(OrderFolder(), ListOrder(OrderFolder()));
    } catch (const PravixError& e) {
        ShowError(e.message());
    }
    setUploading(false);
    Panel4->hide();
    rescanOrder();
    if (result.endProgram)
        close();
}

void TMainForm::SaveOrder() {
    if (Busy())
        return;
    const OrderLock lock;
    SaveOrderInteractive(this, TSaveSettings{OrderFolder(), SYSTEMPATH, SavePath, GetMyDocuments()},
                         [this] { rescanOrder(); });
    rescanOrder();
}

void TMainForm::SavePathSelect() {
    ChooseSavePath(this, GetLocalAppData(), SavePath);
}
