/*
 * Opens the program's real main window against a lab server run by the test, works it through
 * clicks, drops, pastes and direct calls, then compares the grid, the order folder, the dialogs
 * shown and the server's request log. A typical test writes its files, creates ScriptedDialogs,
 * opens the window with makeForm and points the grid at the order folder. The dialog recorder
 * comes before the window because opening can already show an error. Handlers for modal windows
 * are armed with DriveModal before the action that opens them, as that action may not return until
 * the window is closed. The order folder, the photo folder and the clipboard are shared between
 * tests, so init and cleanup reset them.
 */
#include "../upload/UploadFixtures.h"
#include "BillDriver.h"
#include "Child.h"
#include "ClosedPort.h"
#include "LabServer.h"
#include "OrderWindow.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "app/Startup.h"
#include "app/gui/MainU.h"
#include "common/AppValues.h"
#include "common/gui/ModalDriver.h"
#include "common/gui/RadioGroup.h"
#include "imaging/gui/AddDlgU.h"
#include "lab/Catalog.h"
#include "lab/SettingsStore.h"
#include "lab/gui/UploadPanel.h"
#include "order/DPOFU.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "views/Thumbnail.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include <unistd.h>

namespace {

// A small real photo.
void writePhoto(const QString& path, QColor colour, const char* format = nullptr) {
    // QImage::save does not create missing folders, so the folder is made first. With a null
    // format the image type follows from the file suffix.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(colour);
    // qFatal ends the whole run. A failed QVERIFY here would only leave this helper, and the test
    // would go on without its photo.
    if (!image.save(path, format, 90))
        qFatal("cannot write %s", qPrintable(path));
}

// A file the program is to leave out; its content does not matter.
void writeOther(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("GIF89a not a photo") <= 0)
        qFatal("cannot write %s", qPrintable(path));
}

// Keeps the order of the paths, so comparing the result also checks the order in which the grid
// lists its entries.
QStringList fileNames(const QStringList& paths) {
    QStringList names;
    for (const QString& path : paths)
        names << QFileInfo(path).fileName();
    return names;
}

// Confirms the bulk dialog with its presets as soon as it opens.
void confirmBulkDialog() {
    // Call this before the step that leads to the bulk dialog; the handler then presses the button
    // from inside the dialog's own event loop.
    DriveModal([](QWidget* dialog) {
        auto* add = dialog->findChild<QPushButton*>("ToolbarButton971");
        // A failed check inside a handler leaves only the handler. The test is marked as failed
        // but its body carries on.
        QVERIFY(add);
        add->click();
    });
}

// Waits until the grid has listed the folder and made every thumbnail.
bool gridSettled(TMainForm& form) {
    // Both conditions count: the folder scan may be over while thumbnails are still being made.
    // Events are processed while waiting, and after 20 seconds the result is false, which callers
    // turn into a failure.
    return QTest::qWaitFor([&] { return !form.OrderView->HasThread() && !form.OrderView->Scanning(); },
                           20000);
}

} // namespace

// Qt Test runs the private slots as tests: initTestCase once at the start, init and cleanup around
// each test and each data row. A slot ending in _data supplies the rows for the test of the same
// name.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutAndStartupDecisions();
    void addPhotosInBulkThroughTheFileDialog();
    void addOneByOneRemembersTheChoices();
    void dropFoldersAndFiles();
    void pasteSkipsMissingLines();
    void badPhotoIsToldAndStatesComeBack();
    void deleteSelectedEntries();
    void clearOrderEmptiesTheFolder();
    void changeQtyFromContextMenu_data();
    void changeQtyFromContextMenu();
    void columnCountFollowsWidth_data();
    void columnCountFollowsWidth();
    void catalogDownDisablesOrdering();
    void sendLocksTheOrderFromTheClick();
    void stopButtonKeepsTheOrder();
    void commandWindows_data();
    void commandWindows();
    void windowResizesAndRemembersItsPlace();
    void stopBulkPreparationKeepsWhatWasMade();
    void failedSettingsSaveIsShown();

private:
    // The caller owns the window. Tests declare it after their ScriptedDialogs, so it is destroyed
    // first and the recorder outlives it.
    std::unique_ptr<TMainForm> makeForm(const QString& server, TStartupDecisions decisions = {});
    void pointGridAtOrder(TMainForm& form);

    // Declared first, so it is set up before the two members below and torn down after them.
    TestEnv m_env;
    // Started in initTestCase rather than on construction, so that a server that does not come up
    // is reported as a test failure with its own message.
    std::unique_ptr<LabServer> m_lab;
    QTemporaryDir m_photos;
};

void TestMainWindow::initTestCase() {
    m_lab = std::make_unique<LabServer>();
    // When initTestCase fails, Qt Test skips the test functions, so they may use m_lab without
    // checking it.
    QVERIFY2(m_lab->isRunning(), qPrintable(m_lab->error()));
}

void TestMainWindow::init() {
    // Entries written by one test would otherwise show up in the next one's grid. A test that
    // needs entries writes them after this point and before it points the grid at the folder.
    QDir(OrderFolder()).removeRecursively();
    QDir(m_photos.path()).removeRecursively();
    // QTemporaryDir creates its folder once, on construction, so the folder has to be made again
    // after the line above removed it.
    QDir().mkpath(m_photos.path());
}

void TestMainWindow::cleanup() {
    // The clipboard belongs to the application and outlives the window. Text left there would
    // decide whether Paste is enabled in the next test.
    QApplication::clipboard()->clear();
}

std::unique_ptr<TMainForm> TestMainWindow::makeForm(const QString& server, TStartupDecisions decisions) {
    return OpenMainWindow(server, decisions);
}

void TestMainWindow::pointGridAtOrder(TMainForm& form) {
    // Called directly so that the grid lists the order folder now. Entries already on disk are in
    // Files() once the grid has settled.
    form.FormActivate();
    // A failure here returns to the caller, which continues with an unsettled grid although the
    // test already counts as failed.
    QVERIFY(gridSettled(form));
}

void TestMainWindow::layoutAndStartupDecisions() {
    ScriptedDialogs dialogs;
    TStartupDecisions decisions;
    // Each decision is set so that its effect can be seen: another caption, a disabled button,
    // three hidden buttons and one shown.
    decisions.btnDesignerCaption = "Сувенирка";
    decisions.btnDesignerEnabled = false;
    decisions.hiddenButtons = QStringList{"PriceBtn", "TotalBtn", "SaveBtn"};
    decisions.FolderSelectBtnVisible = true;
    auto form = makeForm(m_lab->server(), decisions);

    QCOMPARE(form->centralWidget()->size(), QSize(762, 634));
    QCOMPARE(form->windowTitle(), App::MainCaption());
    QVERIFY(form->windowTitle().startsWith("Модуль Оптовой Фотопечати   "));
    QCOMPARE(form->btnDesigner->text(), QStringLiteral("Сувенирка"));
    QVERIFY(!form->btnDesigner->isEnabled());
    // The casts give the braced list one element type, which the range-for needs. isHidden() looks
    // at the button's own state, whereas isVisible() would also be false if just the window were
    // not shown.
    for (QWidget* hidden : {(QWidget*)form->PriceBtn, (QWidget*)form->TotalBtn, (QWidget*)form->SaveBtn})
        QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
    QVERIFY(form->FolderSelectBtn->isVisible());
    QCOMPARE(form->SelectPhotos->text(), QStringLiteral("Выбрать фотографии"));
    QCOMPARE(form->SendBtn->text(), QStringLiteral("Отправить "));
    QCOMPARE(form->SettingsBtn->text(), QStringLiteral("Настройка"));
    QCOMPARE(form->ClearBtn->toolTip(), QStringLiteral("Очистить заказ"));
    QCOMPARE(form->DeleteBtn->toolTip(), QStringLiteral("Удалить файл из заказа"));
    QCOMPARE(form->SaveBtn->toolTip(), QStringLiteral("Сохранить заказ"));
    QCOMPARE(form->PasteFiles->text(), QStringLiteral("Вставить"));
    QCOMPARE(form->PasteFiles->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_V));
    QCOMPARE(form->N3->text(), QStringLiteral("Изменить количество"));
    // Panel4 belongs to sending and Panel5 to bulk adding, so neither may show in a freshly opened
    // window.
    QVERIFY(form->Panel4->isHidden());
    QVERIFY(form->Panel5->isHidden());
    QCOMPARE(form->Panel5->width(), 185);
    QVERIFY(form->Panel5->height() >= 57);
    QCOMPARE(form->AddStopBtn->parentWidget(), form->Panel5);

    // The lab answered: the catalog fills the lists and enables ordering, silently.
    QCOMPARE(form->PrintFormat.first(), QStringLiteral("9x13"));
    QCOMPARE(form->PaperTextures.first(), QStringLiteral("Глянец"));
    for (QWidget* button : {(QWidget*)form->SelectPhotos, (QWidget*)form->SendBtn, (QWidget*)form->ClearBtn,
                            (QWidget*)form->DeleteBtn})
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    // Covers every kind of recorded dialog, so a catalog error box during opening would fail here
    // too.
    QVERIFY(dialogs.shown.isEmpty());
}

void TestMainWindow::addPhotosInBulkThroughTheFileDialog() {
    const QString folder = m_photos.path() + "/Отпуск";
    writePhoto(folder + "/IMG_0001.jpg", Qt::red);
    writePhoto(folder + "/IMG_0002.jpg", Qt::green);
    writePhoto(folder + "/IMG_0003.png", Qt::blue);
    ScriptedDialogs dialogs;
    // The answer chooses the path: No to adding one by one leads to the bulk dialog, Yes leads to
    // AddDlg for each photo in turn.
    dialogs.confirmAnswers = {mrNo};
    auto form = makeForm(m_lab->server());
    pointGridAtOrder(*form);

    DriveModal([folder](QWidget* window) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("OpenDlg"));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        dialog->setDirectory(folder);
        // Several names go into one string, each in quotes, which is how the file dialog's name
        // field holds a multiple selection.
        dialog->selectFile("\"IMG_0001.jpg\" \"IMG_0002.jpg\" \"IMG_0003.png\"");
        // Armed before accept(), because the question and the bulk dialog follow within the same
        // click once the file dialog closes.
        confirmBulkDialog();
        // QFileDialog::accept() is protected. Through the QDialog base it is public, and the
        // virtual call still reaches the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    });
    // The click returns after the file dialog, the question and the preparation are over, so the
    // next checks need no waiting. Only the grid is still catching up.
    QTest::mouseClick(form->SelectPhotos, Qt::LeftButton);

    QCOMPARE(dialogs.texts("confirm"),
             QStringList{"Добавляется 3 файла. Добавлять по одной с кадрированием?"});
    // The bar keeps its last value after the panel is hidden: three photos picked, so 3.
    QCOMPARE(form->AddProg->value(), 3);
    QVERIFY(form->Panel5->isHidden());
    QVERIFY(form->SelectPhotos->isEnabled());
    QVERIFY(gridSettled(*form));
    const TFileList& files = form->OrderView->Files();
    // An entry is named .jm whatever the photo's suffix was, so the PNG is listed as IMG_0003.jm.
    QCOMPARE(fileNames(files.Paths()), (QStringList{"IMG_0001.jm", "IMG_0002.jm", "IMG_0003.jm"}));
    for (int i = 0; i < files.Count(); ++i) {
        QCOMPARE(files.Objects(i).Caption, OrderEntryCaption(files.Strings(i)));
        // The bulk dialog was confirmed untouched, so the entries carry 9x13, the first size of
        // the catalog.
        QVERIFY(files.Objects(i).Caption.contains("9x13"));
        QVERIFY(files.Objects(i).Offset >= 0);
    }

    // The next file dialog opens where these photos were picked.
    QString opened;
    DriveModal([&opened](QWidget* window) {
        opened = qobject_cast<QFileDialog*>(window)->directory().absolutePath();
        // Cancelling must add nothing and ask nothing, so the number of questions stays at 1
        // below.
        qobject_cast<QFileDialog*>(window)->reject();
    });
    form->SelectPhotosClick();
    QCOMPARE(opened, QDir(folder).absolutePath());
    QCOMPARE(dialogs.texts("confirm").size(), 1);
}

void TestMainWindow::addOneByOneRemembersTheChoices() {
    writePhoto(m_photos.path() + "/one.jpg", Qt::red);
    writePhoto(m_photos.path() + "/two.jpg", Qt::green);
    writePhoto(m_photos.path() + "/three.jpg", Qt::blue);
    ScriptedDialogs dialogs;
    // One answer for each of the two AddFiles calls below.
    dialogs.confirmAnswers = {mrYes, mrYes};
    auto form = makeForm(m_lab->server());
    pointGridAtOrder(*form);

    // Two photos, both fitted whole on 13x18 Матовая.
    DriveModal([](QWidget* dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("AddDlg"));
        auto* addDlg = qobject_cast<TAddDlg*>(dialog);
        QVERIFY(addDlg);
        QVERIFY(addDlg->RadioButton1->isChecked());
        // These choices are checked twice: in the first entry's .dpof, where index 1 of
        // RadioGroup1 must read Матовая and index 2 of RadioGroup2 must read 13x18, and in the
        // dialog as it opens the next time.
        addDlg->RadioButton2->click();
        addDlg->RadioGroup1->SetItemIndex(1);
        addDlg->RadioGroup2->SetItemIndex(2);
        addDlg->RadioGroup2Click();
        addDlg->ToolbarButton971->click();
        // CurFile counts from 0: the first press moved on to the second photo, and the next press
        // finishes the batch of two.
        QCOMPARE(addDlg->CurFile, 1);
        addDlg->ToolbarButton971->click();
    });
    form->AddFiles({m_photos.path() + "/one.jpg", m_photos.path() + "/two.jpg"});
    QCOMPARE(dialogs.texts("confirm").last(),
             QStringLiteral("Добавляется 2 файла. Добавлять по одной с кадрированием?"));
    QVERIFY(gridSettled(*form));
    QCOMPARE(fileNames(form->OrderView->Files().Paths()), (QStringList{"one.jm", "two.jm"}));
    // Reads what was saved on disk rather than what the grid shows; the path is the entry's own
    // with .dpof added, here one.jm.dpof.
    const TDPOF first = TDPOF::LoadFromFile(form->OrderView->Files().Strings(0) + ".dpof");
    QCOMPARE(first.PaperFormat(), QStringLiteral("13x18"));
    QCOMPARE(first.PaperTexture(), QStringLiteral("Матовая"));

    // The next time the dialog opens as it was left: fit, the same paper and size.
    bool fitPreset = false;
    // -1 is no valid choice, so the checks below fail if the handler never ran.
    int paper = -1;
    int size = -1;
    DriveModal([&](QWidget* dialog) {
        auto* addDlg = qobject_cast<TAddDlg*>(dialog);
        QVERIFY(addDlg);
        fitPreset = addDlg->RadioButton2->isChecked();
        paper = addDlg->RadioGroup1->ItemIndex();
        size = addDlg->RadioGroup2->ItemIndex();
        addDlg->ToolbarButton971->click();
    });
    // The count decides the noun in the question: 1 файл here, but 2, 3 or 4 файла in the other
    // tests.
    form->AddFiles({m_photos.path() + "/three.jpg"});
    QCOMPARE(dialogs.texts("confirm").last(),
             QStringLiteral("Добавляется 1 файл. Добавлять по одной с кадрированием?"));
    QVERIFY(fitPreset);
    QCOMPARE(paper, 1);
    QCOMPARE(size, 2);
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->Files().Count(), 3);
    QVERIFY(dialogs.texts("error").isEmpty());
}

void TestMainWindow::dropFoldersAndFiles() {
    const QString root = m_photos.path() + "/drop";
    writePhoto(root + "/a.jpg", Qt::red);
    // An upper-case suffix, the longer .jpeg and two levels of subfolders must all be taken up.
    writePhoto(root + "/sub/b.PNG", Qt::green, "PNG");
    writePhoto(root + "/sub/deeper/c.jpeg", Qt::blue, "JPG");
    writeOther(root + "/skipped.gif");
    // A genuine image whose type is not taken, so it must be left out for its type and not for
    // being unreadable. Writing it needs Qt's TIFF plugin; without that writePhoto ends the run.
    writePhoto(root + "/skipped.tiff", Qt::gray, "TIFF");
    writeOther(m_photos.path() + "/single.gif");
    // Links back to folders already being scanned add nothing twice.
    QVERIFY(QFile::link("..", root + "/sub/up"));
    // Link targets are relative to the link: "up" leads back to the root and "self" to its own
    // folder. A scan that simply followed them would find the same photos again along ever longer
    // paths.
    QVERIFY(QFile::link(".", root + "/sub/deeper/self"));
    // A name in Windows-1251 bytes, not valid UTF-8: "Фото.jpg".
    const QByteArray rawName = QFile::encodeName(m_photos.path()) + "/\xd4\xee\xf2\xee.jpg";
    // Written under a plain name first and then renamed with the C call on raw bytes, since a
    // QString path cannot carry these bytes unchanged.
    writePhoto(m_photos.path() + "/ascii.jpg", Qt::yellow);
    QVERIFY(::rename(QFile::encodeName(m_photos.path() + "/ascii.jpg").constData(), rawName.constData()) ==
            0);
    // Qt cannot remove what it cannot name.
    const auto removeRaw = qScopeGuard([&rawName] { ::unlink(rawName.constData()); });

    ScriptedDialogs dialogs;
    auto form = makeForm(m_lab->server());
    pointGridAtOrder(*form);
    // The grid's drag events arrive at its viewport, so the test sends them there and not to the
    // grid itself.
    QWidget* target = form->OrderView->viewport();
    // Plays both halves of a drag by hand. sendEvent() delivers at once, so the mime data and the
    // events can live on the stack.
    const auto drop = [target](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at(50, 50);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &dropped);
        QVERIFY(dropped.isAccepted());
        // Copy and move are both offered and copy must be chosen; reporting a move would tell the
        // source that it may remove its originals.
        QCOMPARE(dropped.dropAction(), Qt::CopyAction);
    };

    // A lone picture the program does not take asks nothing.
    drop({QUrl::fromLocalFile(m_photos.path() + "/single.gif")});
    // The window takes a drop up once the drop has ended: its turn is due now.
    QCoreApplication::sendPostedEvents(form.get(), QEvent::MetaCall);
    QVERIFY(dialogs.shown.isEmpty());

    dialogs.confirmAnswers = {mrNo};
    confirmBulkDialog();
    // Four photos count: a.jpg, b.PNG, c.jpeg and the raw name. The two GIFs, the TIFF and the
    // links add nothing. The raw path is percent-encoded byte by byte, with the slashes kept,
    // because fromLocalFile() would need it as text first.
    drop({QUrl::fromLocalFile(root), QUrl::fromLocalFile(m_photos.path() + "/single.gif"),
          QUrl::fromEncoded("file://" + rawName.toPercentEncoding("/"))});
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts("confirm"),
                              QStringList{"Добавляется 4 файла. Добавлять по одной с кадрированием?"},
                              10000);
    // The drop event returned before the photos were added, so the test waits for the entries and
    // only then for the grid.
    QTRY_COMPARE_WITH_TIMEOUT(form->OrderView->Files().Count(), 4, 20000);
    QVERIFY(gridSettled(*form));
    QStringList listed = fileNames(form->OrderView->Files().Paths());
    // Sorted so that the check is about which photos arrived and not about their order in the
    // grid.
    listed.sort();
    QCOMPARE(listed, (QStringList{"a.jm", "b.jm", "c.jm", "Фото.jm"}));
    QVERIFY(dialogs.texts("error").isEmpty());
}

void TestMainWindow::pasteSkipsMissingLines() {
    writePhoto(m_photos.path() + "/second.jpg", Qt::red);
    writePhoto(m_photos.path() + "/first.jpg", Qt::green);
    ScriptedDialogs dialogs;
    dialogs.confirmAnswers = {mrNo};
    auto form = makeForm(m_lab->server());
    pointGridAtOrder(*form);

    // The missing file stands between two that exist, so a paste that stopped at the first bad
    // line would lose first.jpg. It is left out of the count in the question: 2, not 3.
    QApplication::clipboard()->setText(m_photos.path() + "/second.jpg\r\n" + m_photos.path() +
                                       "/missing.jpg\r\n" + m_photos.path() + "/first.jpg");
    confirmBulkDialog();
    form->activateWindow();
    // Qt triggers a shortcut only in the active window, so Ctrl+V sent earlier could go unnoticed.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form->OrderView->viewport(), Qt::Key_V, Qt::ControlModifier);

    QTRY_COMPARE(dialogs.texts("confirm"),
                 QStringList{"Добавляется 2 файла. Добавлять по одной с кадрированием?"});
    QVERIFY(gridSettled(*form));
    // The text named second.jpg first, yet the grid must list first.jm before it: pasted order
    // does not decide the place.
    QCOMPARE(fileNames(form->OrderView->Files().Paths()), (QStringList{"first.jm", "second.jm"}));
}

void TestMainWindow::badPhotoIsToldAndStatesComeBack() {
    writePhoto(m_photos.path() + "/good.jpg", Qt::red);
    QFile broken(m_photos.path() + "/broken.jpg");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // The first bytes and the suffix say JPEG, so the file is accepted and counted, and it fails
    // only when the photo is decoded.
    broken.write(QByteArray("\xff\xd8\xff\xe0 truncated"));
    broken.close();
    ScriptedDialogs dialogs;
    dialogs.confirmAnswers = {mrNo};
    auto form = makeForm(m_lab->server());
    pointGridAtOrder(*form);
    // As a profile or the catalog may leave it: the batch must not switch it on.
    form->PriceBtn->setEnabled(false);

    // The line break at the end leaves an empty last line, which must not count: the question
    // still says 2.
    QApplication::clipboard()->setText(m_photos.path() + "/broken.jpg\n" + m_photos.path() + "/good.jpg\n");
    confirmBulkDialog();
    form->PasteFiles->trigger();

    QCOMPARE(dialogs.texts("confirm"),
             QStringList{"Добавляется 2 файла. Добавлять по одной с кадрированием?"});
    // The bad photo is reported once and by name, and the good one after it is still added.
    QCOMPARE(dialogs.texts("error").size(), 1);
    QVERIFY2(dialogs.texts("error").first().contains("broken.jpg"),
             qPrintable(dialogs.texts("error").first()));
    QVERIFY(!dialogs.texts("error").first().contains("good.jpg"));
    QVERIFY(gridSettled(*form));
    QCOMPARE(fileNames(form->OrderView->Files().Paths()), QStringList{"good.jm"});
    // The batch has to bring back the states it found and not simply enable everything: PriceBtn
    // was off before and stays off, the others were on and are on again.
    QVERIFY(!form->PriceBtn->isEnabled());
    QVERIFY(form->SelectPhotos->isEnabled());
    QVERIFY(form->OrderView->isEnabled());
    QVERIFY(form->PasteFiles->isEnabled());
}

void TestMainWindow::deleteSelectedEntries() {
    const QString order = OrderFolder();
    // The last argument is the number of prints. The entries are on disk before the window opens,
    // so the grid finds them when it lists the folder.
    for (const char* base : {"p1", "p2", "p3"})
        WriteOrderEntry(order, base, 1);
    ScriptedDialogs dialogs;
    auto form = makeForm(m_lab->server());
    pointGridAtOrder(*form);
    QCOMPARE(form->OrderView->Files().Count(), 3);

    // Nothing selected: nothing goes.
    QTest::mouseClick(form->DeleteBtn, Qt::LeftButton);
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->Files().Count(), 3);

    // A click selects, a second click on the same cell deselects.
    for (int index : {0, 1, 2, 1}) {
        // Turns a list index into column and row. With five columns index 2 is column 2, row 0,
        // and index 6 would be column 1, row 1.
        const QRect cell = form->OrderView->CellRect(index % form->OrderView->ColCount(),
                                                     index / form->OrderView->ColCount());
        QTest::mouseClick(form->OrderView->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // The clicks went to 0, 1, 2 and 1 again, so 0 and 2 stay selected and 1 is back to
    // unselected.
    QCOMPARE(form->OrderView->Files().Objects(0).Selected, true);
    QCOMPARE(form->OrderView->Files().Objects(1).Selected, false);
    QCOMPARE(form->OrderView->Files().Objects(2).Selected, true);

    QTest::mouseClick(form->DeleteBtn, Qt::LeftButton);
    QVERIFY(gridSettled(*form));
    QCOMPARE(fileNames(form->OrderView->Files().Paths()), QStringList{"p2.jm"});
    // An entry consists of three files, so deleting p1 and p3 has to remove six and leave the
    // three of p2.
    QCOMPARE(QDir(order).entryList(QDir::Files, QDir::Name), (QStringList{"p2.jm", "p2.jm.dpof", "p2.pic"}));
    // Unlike clearing the whole order, deleting selected entries asks no question.
    QVERIFY(dialogs.shown.isEmpty());
}

void TestMainWindow::clearOrderEmptiesTheFolder() {
    const QString order = OrderFolder();
    WriteOrderEntry(order, "p1", 1);
    WriteOrderEntry(order, "p2", 1);
    // A stray photo in a subfolder is no entry, so the question speaks of 2, but a Yes has to
    // remove it as well.
    writePhoto(order + "left/over.jpg", Qt::red);
    ScriptedDialogs dialogs;
    auto form = makeForm(m_lab->server());
    pointGridAtOrder(*form);
    QCOMPARE(form->OrderView->Files().Count(), 2);

    // "No" keeps everything; "Yes" empties the folder. The question is asked once each time.
    const QString question = QStringLiteral("Удалить из заказа все фотографии (2)?");
    dialogs.confirmAnswers = {mrNo};
    QTest::mouseClick(form->ClearBtn, Qt::LeftButton);
    QCOMPARE(dialogs.texts("confirm"), QStringList{question});
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->Files().Count(), 2);
    QVERIFY(QFile::exists(order + "p1.pic"));
    dialogs.confirmAnswers = {mrYes};
    QTest::mouseClick(form->ClearBtn, Qt::LeftButton);
    QCOMPARE(dialogs.texts("confirm"), (QStringList{question, question}));
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->Files().Count(), 0);
    QVERIFY(QDir(order).exists());
    // The folder itself stays. Hidden files are included in the check, so no leftover can go
    // unseen.
    QVERIFY(QDir(order).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QCOMPARE(dialogs.shown.size(), 2);
}

void TestMainWindow::changeQtyFromContextMenu_data() {
    QTest::addColumn<int>("cell"); // entry whose cell is right-clicked; -1: below the last one
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("canPaste");
    // The test never creates this path, so the state of Paste is expected to follow from the
    // clipboard text and not from the disk.
    QTest::newRow("second cell, files on the clipboard") << 1 << "/some/file.jpg" << true;
    // Spaces, tabs and line breaks alone name no file, so there is nothing to paste.
    QTest::newRow("below the last cell, blank clipboard") << -1 << " \t\r\n " << false;
}

void TestMainWindow::changeQtyFromContextMenu() {
    QFETCH(int, cell);
    QFETCH(QString, clipboard);
    QFETCH(bool, canPaste);
    const QString order = OrderFolder();
    for (const char* base : {"p1", "p2", "p3"})
        WriteOrderEntry(order, base, 2);
    ScriptedDialogs dialogs;
    auto form = makeForm(m_lab->server());
    pointGridAtOrder(*form);
    QApplication::clipboard()->setText(clipboard);
    TThumbnail* grid = form->OrderView;
    // With at least four columns the three entries share row 0. That lets the entry index serve as
    // the column below and leaves the next row empty.
    QVERIFY(grid->ColCount() >= 4);
    // For -1 the point lies one row height below the middle of the first cell, where there is no
    // entry.
    const QPoint at = cell >= 0 ? grid->CellRect(cell, 0).center()
                                : grid->CellRect(0, 0).center() + QPoint(0, grid->DefaultRowHeight());

    // Sent directly, so the test does not depend on how the platform turns a right click into a
    // menu request.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
    QTRY_VERIFY(form->PopupMenu1->isVisible());
    QCOMPARE(form->CurIndex, cell);
    QCOMPARE(form->PasteFiles->isEnabled(), canPaste);
    QCOMPARE(form->N3->isEnabled(), cell >= 0);
    // Without an entry under the pointer there is no quantity to change, so this row ends once the
    // menu states are checked.
    if (cell < 0) {
        form->PopupMenu1->close();
        QVERIFY(dialogs.shown.isEmpty());
        return;
    }

    // Path and caption are kept from before the change: the path must stay the same and the
    // caption must not.
    const QString entry = grid->Files().Strings(cell);
    const QString before = grid->Files().Objects(cell).Caption;
    int shownQty = 0;
    DriveModal([&shownQty](QWidget* dialog) {
        auto* qty = dialog->findChild<QSpinBox*>("edtQty");
        QVERIFY(qty);
        shownQty = qty->value();
        qty->setValue(7);
        Child<QPushButton>(*dialog, "btnOk").click();
    });
    // Clicks the item's place in the open menu instead of triggering the action, so the menu
    // itself is part of the test.
    QTest::mouseClick(form->PopupMenu1, Qt::LeftButton, {},
                      form->PopupMenu1->actionGeometry(form->N3).center());

    // The dialog may open after the click has returned, so the test waits for the old quantity, 2,
    // to be read and then for 7 to reach the file.
    QTRY_COMPARE(shownQty, 2);
    QTRY_COMPARE(TDPOF::LoadFromFile(entry + ".dpof").Qty(), 7);
    QVERIFY(gridSettled(*form));
    QCOMPARE(grid->Files().Strings(cell), entry);
    QTRY_COMPARE(grid->Files().Objects(cell).Caption, OrderEntryCaption(entry));
    QVERIFY(grid->Files().Objects(cell).Caption != before);
    // Only the clicked entry may change. The condition passes over that entry, so the loop stays
    // right if a data row picks p1 or p3.
    for (const char* other : {"p1", "p3"})
        if (!entry.endsWith(QString(other) + ".jm"))
            QCOMPARE(TDPOF::LoadFromFile(order + other + ".jm.dpof").Qty(), 2);
    QVERIFY(form->PasteFiles->isEnabled());
}

void TestMainWindow::columnCountFollowsWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("723") << 723 << 5;
    QTest::newRow("190") << 190 << 1;
    // 712 is the window's initial width of 762 less the 50 pixels of the column to the right of
    // the grid.
    QTest::newRow("window's own grid") << 712 << 5;
}

void TestMainWindow::columnCountFollowsWidth() {
    QFETCH(int, width);
    QFETCH(int, columns);
    ScriptedDialogs dialogs;
    auto form = makeForm(m_lab->server());
    // Resizes the grid alone, and the column count has to be right at once, without another turn
    // of the event loop.
    form->OrderView->resize(width, form->OrderView->height());
    QCOMPARE(form->OrderView->ColCount(), columns);
}

void TestMainWindow::catalogDownDisablesOrdering() {
    ScriptedDialogs dialogs;
    // Nothing listens there: both catalog requests fail.
    const ClosedPort closed;
    auto form = makeForm(closed.server());
    // Two failed requests must still give one message. It appears while the window opens, so there
    // is nothing to wait for.
    QCOMPARE(dialogs.texts("error"), QStringList{NoConnectionMessage});
    QCOMPARE(dialogs.shown.size(), 1);
    for (QWidget* button : {(QWidget*)form->SelectPhotos, (QWidget*)form->PriceBtn, (QWidget*)form->SendBtn,
                            (QWidget*)form->ClearBtn, (QWidget*)form->DeleteBtn})
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    for (QWidget* button : {(QWidget*)form->TotalBtn, (QWidget*)form->SettingsBtn,
                            (QWidget*)form->btnDesigner, (QWidget*)form->SaveBtn})
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    QVERIFY(form->PrintFormat.isEmpty());
    QVERIFY(form->PaperTextures.isEmpty());
}

void TestMainWindow::sendLocksTheOrderFromTheClick() {
    // Only the bill and the order's requests are slow: the catalog of the opening window is not.
    LabServer slowLab({"--slow", "1500", "--slow-only", "getbill3.php", "--slow-only", "rcv3.php"});
    QVERIFY2(slowLab.isRunning(), qPrintable(slowLab.error()));
    const QString order = OrderFolder();
    for (const char* base : {"p1", "p2", "p3"})
        WriteOrderEntry(order, base, 1);
    const QString photo = m_photos.path() + "/late.jpg";
    writePhoto(photo, Qt::red);
    ScriptedDialogs dialogs;
    auto form = makeForm(slowLab.server());
    pointGridAtOrder(*form);
    // The commands that must be locked while an order is on its way, and usable again afterwards.
    const QList<QWidget*> commands{form->SendBtn, form->SelectPhotos, form->ClearBtn, form->DeleteBtn,
                                   form->SettingsBtn};

    // While the bill is on its way the window runs its event loop: a second send, a drop, a
    // paste or an add must not get through.
    bool billWaitSeen = false;
    // The "locked" flags start as true and can only turn false, so they would also hold if nothing
    // had been observed. billWaitSeen and panelSeen prove that the moments were caught.
    bool lockedDuringBill = true;
    bool dropRefused = true;
    // What the window looked like while the photos were on their way.
    bool panelSeen = false;
    bool lockedDuringUpload = true;
    // The click on Send does not return until the order is through, so the window is observed from
    // a timer that fires inside its event loop.
    QTimer watch;
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, this, [&] {
        // A visible Panel4 means the photos are being sent. Returning here keeps the part below
        // for the wait before the bill.
        if (form->Panel4->isVisible()) {
            panelSeen = true;
            for (QWidget* command : commands)
                lockedDuringUpload = lockedDuringUpload && !command->isEnabled();
            lockedDuringUpload = lockedDuringUpload && !form->PasteFiles->isEnabled();
            return;
        }
        // Acts once, and only between the server receiving the bill request and the bill window
        // opening. The reply takes 1500 ms and the timer fires every 10 ms, so there are many
        // chances to hit that gap.
        if (billWaitSeen || QApplication::activeModalWidget() ||
            fixtures::requestsTo(slowLab, "getbill3.php").isEmpty())
            return;
        // Set before the calls below, so that a timer event arriving during one of them does not
        // start the same steps again.
        billWaitSeen = true;
        for (QWidget* command : commands)
            lockedDuringBill = lockedDuringBill && !command->isEnabled();
        lockedDuringBill = lockedDuringBill && !form->PasteFiles->isEnabled();
        QTest::mouseClick(form->SendBtn, Qt::LeftButton);
        // A disabled button already swallows the click above. The direct calls here and below go
        // round the buttons, so the commands have to refuse by themselves.
        form->SendOrder();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(photo)});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(form->OrderView->viewport(), &enter);
        dropRefused = !enter.isAccepted();
        form->drop1Drop({photo});
        form->AddFiles({photo});
        form->PasteFilesExecute();
        form->ClearOrder();
        // Gives ChangeQty a valid entry, so that it cannot hold back merely because none was
        // chosen.
        form->CurIndex = 0;
        form->ChangeQty();
    });
    watch.start();
    // Armed before the click, since the bill and order windows open while the click is still being
    // handled.
    ConfirmBillAndOrder();
    QTest::mouseClick(form->SendBtn, Qt::LeftButton);
    watch.stop();

    QVERIFY(billWaitSeen);
    QVERIFY(lockedDuringBill);
    QVERIFY(dropRefused);
    QVERIFY(panelSeen);
    QVERIFY(lockedDuringUpload);
    // Adding photos and clearing the order both begin with a question, so an empty list shows that
    // none of the calls got that far.
    QCOMPARE(dialogs.texts("confirm"), QStringList());
    QVERIFY2(dialogs.texts("error").isEmpty(), qPrintable(dialogs.texts("error").join('|')));
    QCOMPARE(dialogs.texts("info").size(), 1);
    QVERIFY(dialogs.texts("info").first().contains("Ваш заказ принят."));
    // One bill, one order opened, three photos.
    QCOMPARE(fixtures::requestsTo(slowLab, "getbill3.php").size(), 1);
    // One request opens the order and one follows for each of the three photos: 1 + 3 = 4.
    QCOMPARE(fixtures::requestsTo(slowLab, "rcv3.php").size(), 4);
    QVERIFY(form->Panel4->isHidden());
    for (QWidget* command : commands)
        QVERIFY2(command->isEnabled(), qPrintable(command->objectName()));
    QVERIFY(form->PasteFiles->isEnabled());
    QVERIFY(gridSettled(*form));
    // An accepted order leaves the folder, so the grid must be empty too.
    QCOMPARE(form->OrderView->Files().Count(), 0);
    QVERIFY(QDir(order).isEmpty());
}

void TestMainWindow::stopButtonKeepsTheOrder() {
    LabServer slowLab({"--slow", "1500", "--slow-only", "rcv3.php"});
    QVERIFY2(slowLab.isRunning(), qPrintable(slowLab.error()));
    const QString order = OrderFolder();
    for (const char* base : {"p1", "p2", "p3"})
        WriteOrderEntry(order, base, 2);
    const QStringList before = QDir(order).entryList(QDir::Files, QDir::Name);
    ScriptedDialogs dialogs;
    auto form = makeForm(slowLab.server());
    pointGridAtOrder(*form);

    // "Прервать" while the first photo waits for its reply.
    bool pressed = false;
    QTimer watch;
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, this, [&] {
        // The label shows a file name only once photos are being sent. By then the lab has opened
        // the order, so there is an incomplete one to tell the user about.
        if (pressed || !form->Panel4->isVisible() || !form->Panel4->Label4->text().startsWith("Файл : "))
            return;
        // Set first, so that later timer events do not press the button again.
        pressed = true;
        QTest::mouseClick(form->Panel4->StopBtn, Qt::LeftButton);
    });
    watch.start();
    DriveModal([](QWidget* bill) {
        // The order form opens from the bill's button, so its handler has to be armed before that
        // button is clicked.
        DriveModal([](QWidget* orderForm) { Child<QPushButton>(*orderForm, "btnToolbarButton971").click(); });
        Child<QPushButton>(*bill, "AdvGlowButton1").click();
    });
    QTest::mouseClick(form->SendBtn, Qt::LeftButton);
    watch.stop();

    QVERIFY(pressed);
    // The server keeps a folder for the order, and its name is the number the message must give.
    const QStringList orders = QDir(slowLab.storeDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(orders.size(), 1);
    QCOMPARE(dialogs.texts("error"),
             QStringList{"Отправка заказа прервана. В лаборатории может остаться неполный заказ № " +
                         orders.first() + "."});
    QVERIFY(dialogs.texts("info").isEmpty());
    // Stopping must leave the local files in place, so that the same order can be sent again.
    QCOMPARE(QDir(order).entryList(QDir::Files, QDir::Name), before);
    QVERIFY(form->Panel4->isHidden());
    QVERIFY(form->SendBtn->isEnabled());
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->Files().Count(), 3);
}

void TestMainWindow::commandWindows_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("window");
    QTest::newRow("bill") << "TotalBtn"
                          << "OrderCalc";
    QTest::newRow("price list") << "PriceBtn"
                                << "OnlinePriceForm";
    QTest::newRow("settings") << "SettingsBtn"
                              << "OptionForm";
}

void TestMainWindow::commandWindows() {
    QFETCH(QString, button);
    QFETCH(QString, window);
    WriteOrderEntry(OrderFolder(), "p1", 3);
    ScriptedDialogs dialogs;
    auto form = makeForm(m_lab->server());
    // Counted after the window has opened, so that opening's own catalog requests do not enter the
    // comparison at the end.
    const int catalogRequests = int(m_lab->requests().size());
    QString opened;
    DriveModal([&opened](QWidget* w) {
        opened = w->objectName();
        qobject_cast<QDialog*>(w)->reject();
    });
    QTest::mouseClick(&Child<QPushButton>(*form, button), Qt::LeftButton);
    QCOMPARE(opened, window);
    // value(0) gives a default entry when the list is empty, which is the passing case.
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.value(0).text));
    // The catalog takes two requests, hence the count from before plus 2.
    if (button == "SettingsBtn") {
        // Cancelled or not, the catalog is loaded again.
        QTRY_COMPARE(int(m_lab->requests().size()), catalogRequests + 2);
        QVERIFY(form->SelectPhotos->isEnabled());
    }
}

void TestMainWindow::windowResizesAndRemembersItsPlace() {
    ScriptedDialogs dialogs;
    // The saved place outlives the window and would decide the size in later tests. Declared
    // before the windows, this guard runs after they are gone and so also removes what the last
    // one may have saved.
    const auto forget = qScopeGuard([] {
        QSettings settings(SettingsStore().fileName(), QSettings::IniFormat);
        settings.remove("Window/MainGeometry");
    });
    auto form = makeForm(m_lab->server());
    QCOMPARE(form->centralWidget()->size(), QSize(762, 634));
    QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    QCOMPARE(form->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // Distances from the bottom and right edges, taken at the first size, so the checks after
    // resizing need no fixed numbers.
    const int barGap = form->centralWidget()->height() - form->SettingsBtn->y();
    const int columnGap = form->centralWidget()->width() - form->ClearBtn->x();

    // From 1100 x 800 the right column takes 50 and the bottom bar 45, which leaves the grid 1050
    // x 755.
    form->resize(1100, 800);
    QTRY_COMPARE(form->centralWidget()->size(), QSize(1100, 800));
    // The grid takes what the right column and the bottom bar leave; they keep to their edges.
    QCOMPARE(form->OrderView->geometry(), QRect(0, 0, 1050, 755));
    QCOMPARE(form->OrderView->ColCount(), 7);
    QCOMPARE(form->centralWidget()->height() - form->SettingsBtn->y(), barGap);
    QCOMPARE(form->centralWidget()->height() - form->SelectPhotos->y(), barGap);
    QCOMPARE(form->SelectPhotos->x(), 6);
    QCOMPARE(form->centralWidget()->width() - form->ClearBtn->x(), columnGap);
    QCOMPARE(form->centralWidget()->width() - form->DeleteBtn->x(), columnGap);
    QCOMPARE(form->ClearBtn->y(), 8);
    // QRect::right() and bottom() are the last pixel inside: 1100 - 1 = 1099, and 755 - 1 = 754,
    // the grid's last row above the bar.
    QCOMPARE(form->Panel4->geometry().right(), 1099);
    QCOMPARE(form->Panel4->geometry().bottom(), 754);
    // Panel5 is centred over the grid. With a width of 185 it starts at (1050 - 185) / 2 = 432 and
    // ends at 616, so its centre is 524, which is 1050 / 2 - 1.
    QCOMPARE(form->Panel5->geometry().center().x(), 1050 / 2 - 1);
    form->move(40, 30);
    const QRect placed = form->geometry();

    // The next start opens where and as large as the window was left.
    QVERIFY(form->close());
    // The first window is gone before the second one opens, so the place can only come from what
    // was saved.
    form.reset();
    auto again = makeForm(m_lab->server());
    QCOMPARE(again->centralWidget()->size(), QSize(1100, 800));
    QCOMPARE(again->geometry(), placed);
    QCOMPARE(again->OrderView->ColCount(), 7);

    again->showMaximized();
    QTRY_VERIFY(again->isMaximized());
    QTRY_COMPARE(again->OrderView->width(), again->centralWidget()->width() - 50);
    // The maximised width depends on the screen, so the expected count is computed and not written
    // as a number.
    QCOMPARE(again->OrderView->ColCount(), TThumbnail::ColumnsForWidth(again->OrderView->width()));
}

void TestMainWindow::stopBulkPreparationKeepsWhatWasMade() {
    // Photos large enough that a batch takes a while to prepare.
    QImage large(2400, 1600, QImage::Format_RGB32);
    QStringList photos;
    for (int i = 0; i < 40; ++i) {
        // Padded to four digits, as in IMG_0007.jpg, so that order by name is also order by
        // number.
        photos << m_photos.path() + QString("/IMG_%1.jpg").arg(i, 4, 10, QChar('0'));
        // The hue goes from 0 to 39 * 9 = 351, inside the 0 to 359 that fromHsv accepts.
        large.fill(QColor::fromHsv(i * 9, 200, 200));
        QVERIFY(large.save(photos.last(), "JPG", 90));
    }
    ScriptedDialogs dialogs;
    dialogs.confirmAnswers = {mrNo};
    auto form = makeForm(m_lab->server());
    pointGridAtOrder(*form);
    // The user stops as soon as the first photo is under way.
    bool stopShown = false;
    // The signal arrives while AddFiles is still running, which is the only time Stop can be
    // pressed. The value 1 marks the first photo.
    connect(form->AddProg, &QProgressBar::valueChanged, form.get(), [&form, &stopShown](int value) {
        if (value != 1)
            return;
        stopShown =
            form->Panel5->isVisible() && form->AddStopBtn->isVisible() && form->AddStopBtn->isEnabled();
        QTest::mouseClick(form->AddStopBtn, Qt::LeftButton);
    });
    confirmBulkDialog();
    form->AddFiles(photos);

    QVERIFY(stopShown);
    QVERIFY(form->Panel5->isHidden());
    QVERIFY(dialogs.texts("error").isEmpty());
    QVERIFY(form->SelectPhotos->isEnabled());
    QVERIFY(gridSettled(*form));
    // Photos in work were finished and stay, whole; the rest were never started.
    const QStringList listed = fileNames(form->OrderView->Files().Paths());
    QVERIFY(!listed.isEmpty());
    // Fewer than 40 entries prove that the stop took effect, and at least one shows that finished
    // work was not thrown away.
    QVERIFY2(listed.size() < photos.size(), qPrintable(QString::number(listed.size())));
    const QDir order(OrderFolder());
    // As many .pic and .dpof files as listed entries: a photo cut off halfway would leave these
    // numbers apart.
    QCOMPARE(order.entryList({"*.pic"}).size(), listed.size());
    QCOMPARE(order.entryList({"*.jm.dpof"}).size(), listed.size());
    // The entries kept must be the first ones without a gap, from IMG_0000 upwards.
    for (int i = 0; i < listed.size(); ++i)
        QCOMPARE(listed.at(i), QString("IMG_%1.jm").arg(i, 4, 10, QChar('0')));
    QCOMPARE(form->AddProg->value(), listed.size());

    // The next batch may run to its end again.
    confirmBulkDialog();
    dialogs.confirmAnswers = {mrNo};
    form->AddFiles(photos.mid(0, 2));
    QVERIFY(gridSettled(*form));
    // IMG_0000 at least is already in the order, yet the count must grow by two: adding a photo
    // again makes a new entry and replaces none.
    QCOMPARE(form->OrderView->Files().Count(), listed.size() + 2);
}

void TestMainWindow::failedSettingsSaveIsShown() {
    ScriptedDialogs dialogs;
    auto form = makeForm(m_lab->server());
    // A folder where the settings file should be: no write can replace it, even as root.
    const QString settingsFile = SettingsStore().fileName();
    // mkpath cannot create a folder where a file of that name exists, so the file goes first.
    QFile::remove(settingsFile);
    QVERIFY(QDir().mkpath(settingsFile));
    // The folder must not outlive the test, or later saves of the settings would fail as well.
    const auto unblock = qScopeGuard([&] { QDir(settingsFile).removeRecursively(); });
    DriveModal([](QWidget* w) {
        QCOMPARE(w->objectName(), QStringLiteral("OptionForm"));
        Child<QLineEdit>(*w, "Edit974").setText(QStringLiteral("Ольга"));
        Child<QPushButton>(*w, "ToolbarButton971").click();
    });
    QTest::mouseClick(form->SettingsBtn, Qt::LeftButton);
    QCOMPARE(dialogs.texts("error").size(), 1);
    // The message has to name the file, so the user can tell what could not be written.
    QVERIFY2(dialogs.texts("error").first().contains(settingsFile),
             qPrintable(dialogs.texts("error").first()));
    // The program goes on: the window is there and its commands still work.
    QVERIFY(form->isVisible());
    // The new name applies in the running program even though it did not reach the disk.
    QCOMPARE(App::USER()[3], QStringLiteral("Ольга"));
    QString opened;
    DriveModal([&opened](QWidget* w) {
        opened = w->objectName();
        qobject_cast<QDialog*>(w)->reject();
    });
    QTest::mouseClick(form->PriceBtn, Qt::LeftButton);
    QCOMPARE(opened, QStringLiteral("OnlinePriceForm"));
}

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwin.moc"
