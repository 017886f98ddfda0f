/*
 * Takes the main window through a customer's steps: photos are added, marked, given a quantity,
 * deleted and sent, and the outcome is read from the grid, tooltips, message texts and order
 * folder. Entries either are written straight to the folder with WriteOrderEntry, after which
 * FormActivate makes the window pick them up, or come in through AddFiles. The grid then works on
 * in the background, so gridSettled is awaited before cells are read or clicked. Dialogs open
 * inside the call that causes them, so their DriveModal callbacks are set up beforehand. One
 * LabServer serves the whole run, while init() empties the order folder before each test.
 */
#include "LabServer.h"
#include "OrderWindow.h"
#include "ScenePhoto.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "app/gui/MainU.h"
#include "common/gui/ModalDriver.h"
#include "common/gui/WidgetDialogs.h"
#include "lab/gui/UploadPanel.h"
#include "order/DPOFU.h"
#include "order/EntrySource.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "order/Repeats.h"
#include "views/Thumbnail.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <memory>
#include <optional>

namespace {

// A real photo of the given pixel size.
void writePhoto(const QString& path, QSize size) {
    // Creates the folder that is to hold the file, with any missing parents, because saving an
    // image does not.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    // One flat colour, so two photos of equal size have the same pixels. The test on repeats needs
    // photos that differ and uses ScenePhoto instead.
    image.fill(Qt::darkGreen);
    if (!image.save(path, "JPG", 90))
        qFatal("cannot write %s", qPrintable(path));
}

// While it lives, every modal window that opens is noted by name and closed at once, so a step
// that must open none neither hangs nor needs a wait for one that might come later: such a window
// opens inside the step.
class ModalCatcher : public QObject {
public:
    // A filter on the application object sees the events of every widget in the main thread, so
    // windows need not be known in advance.
    ModalCatcher() { QCoreApplication::instance()->installEventFilter(this); }
    ~ModalCatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
    ModalCatcher(const ModalCatcher&) = delete;
    ModalCatcher& operator=(const ModalCatcher&) = delete;

    // A window without a name adds an empty string, so even that one makes the list differ from an
    // empty list.
    QStringList opened;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWidget*>(watched);
        // Show events also reach child widgets, tooltips and menus; only modal top-level windows
        // are of interest.
        if (event->type() != QEvent::Show || !window || !window->isWindow() || !window->isModal())
            return false;
        opened << window->objectName();
        // The window is still being shown here, and its own event loop may not have started, so
        // closing waits for the next turn of the loop. With the window as context, the call is
        // dropped if the window is destroyed first.
        QTimer::singleShot(0, window, [window] {
            if (auto* dialog = qobject_cast<QDialog*>(window))
                dialog->reject();
            else
                window->close();
        });
        return false;
    }
};

bool gridSettled(TMainForm& form) {
    // Both conditions must hold at once. Events are processed while waiting, and after 20 seconds
    // without success the result is false, so callers wrap the call in QVERIFY.
    return QTest::qWaitFor([&] { return !form.OrderView->HasThread() && !form.OrderView->Scanning(); },
                           20000);
}

// Pixels of the disabled text colour (the hint's) in the lower half of the grid, where no cell of
// a short order reaches.
int hintPixels(TThumbnail* grid) {
    const QImage shot = grid->viewport()->grab().toImage();
    // Only exact matches count, so the blended pixels at the edges of letters are left out.
    // Callers therefore test for zero or more than zero, not for a certain number.
    const QRgb hint = grid->palette().color(QPalette::Disabled, QPalette::Text).rgb();
    int count = 0;
    for (int y = shot.height() / 2; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            count += shot.pixel(x, y) == hint;
    return count;
}

// Clicks a cell of the grid, which toggles its mark.
void clickCell(TThumbnail* grid, int index) {
    // Cells run row by row: with 3 columns, index 5 is column 2, row 1. A grid of another width
    // gives another place, so the column count is asked each time.
    const int cols = grid->ColCount();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->CellRect(index % cols, index / cols).center());
}

// Opens the grid's context menu over a cell and picks "Изменить количество".
void changeQtyOver(TMainForm& form, int index) {
    TThumbnail* grid = form.OrderView;
    const int cols = grid->ColCount();
    const QPoint at = grid->CellRect(index % cols, index / cols).center();
    // The event needs the position twice, within the viewport and on the screen; the menu belongs
    // to the cell under the first.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
    // The click below needs the menu on screen, so this waits for it.
    QTRY_VERIFY(form.PopupMenu1->isVisible());
    QTest::mouseClick(form.PopupMenu1, Qt::LeftButton, {}, form.PopupMenu1->actionGeometry(form.N3).center());
}

// Pixels of the repeat badge's orange within a cell.
int orangeIn(const QImage& shot, const QRect& cell) {
    int count = 0;
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence the <=
    // in both loops.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            count += shot.pixel(x, y) == qRgb(255, 140, 0);
    return count;
}

int qtyOf(const QString& base) {
    // The number comes from the saved record, not from the window: "p1" is read from p1.jm.dpof in
    // the order folder.
    return TDPOF::LoadFromFile(OrderFolder() + base + ".jm.dpof").Qty();
}

// Confirms the bill and, in the order dialog, checks which place it preselected, picks place and
// confirms.
void confirmBillAndOrderAt(int place, QString& preselected) {
    // The order dialog opens from the click on the bill's button, so its callback is set up inside
    // the bill's callback, before that click. Nothing happens until the caller sends the order,
    // and preselected is held by reference, so it must live until then.
    DriveModal([place, &preselected](QWidget* bill) {
        DriveModal([place, &preselected](QWidget* orderForm) {
            auto* places = orderForm->findChild<QComboBox*>("ComboBox971");
            QVERIFY(places);
            // Read before the index is changed, otherwise it would give the place picked here and
            // not the one offered.
            preselected = places->currentText();
            places->setCurrentIndex(place);
            orderForm->findChild<QPushButton*>("btnToolbarButton971")->click();
        });
        bill->findChild<QPushButton*>("AdvGlowButton1")->click();
    });
}

// Notes where the upload bar stands when the lab's closing message is shown.
class BarAtClosingMessage final : public DialogHandler {
public:
    // SetDialogHandler returns the handler it replaces, and the destructor puts that one back.
    // Objects of this kind must therefore end in the reverse order of their creation.
    explicit BarAtClosingMessage(TMainForm& form) : m_form(form), m_previous(SetDialogHandler(this)) {}
    ~BarAtClosingMessage() override { SetDialogHandler(m_previous); }
    int confirm(const QString&) override { return mrNo; }
    void showError(const QString& message) override { errors << message; }
    void showInfo(const QString&) override {
        const QProgressBar* bar = m_form.Panel4->Total;
        // The bar's position as a whole percentage of its range: 9 in a range of 0 to 10 gives 90.
        // qMax keeps an empty range from dividing by zero.
        percent = 100 * (bar->value() - bar->minimum()) / qMax(1, bar->maximum() - bar->minimum());
    }
    QString getInputString(const QString&, const QString&, const QString& defaultText, bool) override {
        return defaultText;
    }
    // Stays -1 if no closing message comes, so a check for 100 also proves that the message was
    // shown.
    int percent = -1;
    QStringList errors;

private:
    TMainForm& m_form;
    DialogHandler* m_previous;
};

} // namespace

// The main window as a customer with many photos uses it: what each cell is, changing several at
// once, and no click lost on the way.
class TestCustomerFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void emptyOrderShowsTheHint();
    void cellTooltipTellsWhichPhoto_data();
    void cellTooltipTellsWhichPhoto();
    void quantityGoesToTheSelection_data();
    void quantityGoesToTheSelection();
    void deleteKeyDeletesTheSelection();
    void escapeOnTheQuestionAddsNothing();
    void twoOrdersInARow();
    void repeatsAreNamedMarkedAndAskedOnce();

private:
    TestEnv m_env;
    // Created in initTestCase and kept for all tests, so the requests it has recorded may include
    // those of earlier tests.
    std::unique_ptr<LabServer> m_lab;
    QTemporaryDir m_photos;
};

void TestCustomerFlow::initTestCase() {
    m_lab = std::make_unique<LabServer>();
    QVERIFY2(m_lab->isRunning(), qPrintable(m_lab->error()));
}

void TestCustomerFlow::init() {
    // Only the order is reset; the settings file is not touched. The expected 9x13 and Глянец hold
    // because no test here picks another format or paper in the bulk dialog.
    QDir(OrderFolder()).removeRecursively();
    QDir().mkpath(OrderFolder());
}

void TestCustomerFlow::emptyOrderShowsTheHint() {
    ScriptedDialogs dialogs;
    auto form = OpenMainWindow(m_lab->server());
    // Makes the window take up the order folder; the same call follows whenever a test writes
    // entries behind its back.
    form->FormActivate();
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->EmptyHint(),
             QStringLiteral("Перетащите сюда фотографии или нажмите «Выбрать фотографии»"));
    QVERIFY(hintPixels(form->OrderView) > 0);

    // One photo in the order: the hint gives way to the cell.
    WriteOrderEntry(OrderFolder(), "p1");
    form->FormActivate();
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->Files().Count(), 1);
    QCOMPARE(hintPixels(form->OrderView), 0);
}

void TestCustomerFlow::cellTooltipTellsWhichPhoto_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("typedQty");
    QTest::addColumn<QString>("expected");
    // The lab's first print size (9x13) and paper (Глянец) are the bulk dialog's presets. 70 % of a
    // 9x13 print at 300 dpi is far more than 120 x 80 and well within 1600 x 1200.
    QTest::newRow("small photo, marked") << QSize(120, 80) << "3"
                                         << "Снимок: IMG_0007.jpg\n"
                                            "Размер снимка: 120 х 80\n"
                                            "Отпечаток: 9x13, Глянец, 3 шт.\n"
                                            "Красный угол: разрешение снимка недостаточно для выбранного "
                                            "размера отпечатка";
    // A 9 x 13 cm print at 300 dpi is about 1063 x 1535 pixels, and 70 % of that about 744 x 1075.
    // 1600 x 1200 exceeds this on both sides, so the line on the red corner is missing.
    QTest::newRow("large photo, 45 prints") << QSize(1600, 1200) << "45"
                                            << "Снимок: IMG_0007.jpg\n"
                                               "Размер снимка: 1600 х 1200\n"
                                               "Отпечаток: 9x13, Глянец, 45 шт.";
}

void TestCustomerFlow::cellTooltipTellsWhichPhoto() {
    QFETCH(QSize, size);
    QFETCH(QString, typedQty);
    QFETCH(QString, expected);
    // Both rows use this one name, and the second writes its larger photo over the first.
    const QString photo = m_photos.path() + "/IMG_0007.jpg";
    writePhoto(photo, size);
    ScriptedDialogs dialogs;
    // No to adding one by one brings up the bulk dialog.
    dialogs.confirmAnswers = {mrNo};
    auto form = OpenMainWindow(m_lab->server());
    form->FormActivate();
    QVERIFY(gridSettled(*form));

    // The quantity is typed into the bulk dialog.
    DriveModal([typedQty](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("Edit1");
        QVERIFY(edit);
        // Replaces whatever quantity the field opens with, be it the default or one remembered
        // from the row before.
        edit->selectAll();
        QTest::keyClicks(edit, typedQty);
        dialog->findChild<QPushButton*>("ToolbarButton971")->click();
    });
    form->AddFiles({photo});
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->Files().Count(), 1);

    TThumbnail* grid = form->OrderView;
    const QPoint at = grid->CellRect(0, 0).center();
    // The tooltip event is sent directly, so the test needs neither a real pointer nor the usual
    // hover delay.
    QHelpEvent hover(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), expected);
    // The tooltip is shared by the whole application, so this one is taken down before another row
    // looks for its own.
    QToolTip::hideText();
}

void TestCustomerFlow::quantityGoesToTheSelection_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("under");
    QTest::addColumn<QList<int>>("expected");
    // All four entries start at 2 and the dialog sets 6. Cell 1 belongs to the selection, so cells
    // 0, 1 and 3 change and cell 2 keeps its 2.
    QTest::newRow("three selected, menu over one of them")
        << QList<int>{0, 1, 3} << 1 << QList<int>{6, 6, 2, 6};
    // Cell 3 is outside the selection, so it alone becomes 6 and the selected cells 0 and 1 keep
    // 2.
    QTest::newRow("menu over an unselected one changes it alone")
        << QList<int>{0, 1} << 3 << QList<int>{2, 2, 2, 6};
    QTest::newRow("nothing selected") << QList<int>{} << 2 << QList<int>{2, 2, 6, 2};
}

void TestCustomerFlow::quantityGoesToTheSelection() {
    QFETCH(QList<int>, selected);
    QFETCH(int, under);
    QFETCH(QList<int>, expected);
    const QStringList bases = {"p1", "p2", "p3", "p4"};
    for (const QString& base : bases)
        WriteOrderEntry(OrderFolder(), base, 2);
    ScriptedDialogs dialogs;
    auto form = OpenMainWindow(m_lab->server());
    form->FormActivate();
    QVERIFY(gridSettled(*form));
    // A click toggles the mark, so an index listed twice would end up unmarked.
    for (int index : selected)
        clickCell(form->OrderView, index);

    // Stays 0 if the quantity dialog never opens, which the comparison with 2 below would catch.
    int shown = 0;
    DriveModal([&shown](QWidget* dialog) {
        auto* qty = dialog->findChild<QSpinBox*>("edtQty");
        QVERIFY(qty);
        // Read before the new value is set, to show that the dialog opens with the entry's present
        // quantity.
        shown = qty->value();
        qty->setValue(6);
        dialog->findChild<QPushButton*>("btnOk")->click();
    });
    changeQtyOver(*form, under);
    QTRY_COMPARE(qtyOf(bases.at(0)), expected.at(0));
    QCOMPARE(shown, 2);
    // Goes through all four records, so an entry changed by mistake fails just like one that was
    // missed.
    for (int i = 0; i < bases.size(); ++i)
        QCOMPARE(qtyOf(bases.at(i)), expected.at(i));
    // The captions follow at once.
    for (int i = 0; i < bases.size(); ++i)
        QTRY_VERIFY(
            form->OrderView->Files().Objects(i).Caption.endsWith(QString::number(expected.at(i)) + " шт."));
    QVERIFY(dialogs.shown.isEmpty());
}

void TestCustomerFlow::deleteKeyDeletesTheSelection() {
    for (const char* base : {"p1", "p2", "p3"})
        WriteOrderEntry(OrderFolder(), base);
    // Gives p1 a source file as well, so that the deletion can be checked for this companion too.
    WriteEntrySource(OrderFolder() + "p1.jm", "/photos/IMG_0001.jpg", QSize(800, 600));
    ScriptedDialogs dialogs;
    auto form = OpenMainWindow(m_lab->server());
    form->FormActivate();
    QVERIFY(gridSettled(*form));
    form->activateWindow();
    clickCell(form->OrderView, 0);
    // The marks are on the first and third cells, p1 and p3, so p2 must be what remains.
    clickCell(form->OrderView, 2);

    QTest::keyClick(form.get(), Qt::Key_Delete);
    QVERIFY(gridSettled(*form));
    // The pattern has to match the whole name, so p2.jm.dpof does not appear in this list.
    QCOMPARE(QDir(OrderFolder()).entryList({"*.jm"}), QStringList{"p2.jm"});
    // An entry is several files. These checks take a different companion each, so that none is
    // left behind without its photo.
    QVERIFY(!QFileInfo::exists(OrderFolder() + "p1.pic"));
    QVERIFY(!QFileInfo::exists(OrderFolder() + "p1.jm.source"));
    QVERIFY(!QFileInfo::exists(OrderFolder() + "p3.jm.dpof"));
    QCOMPARE(form->OrderView->Files().Count(), 1);
}

void TestCustomerFlow::escapeOnTheQuestionAddsNothing() {
    const QString photo = m_photos.path() + "/IMG_0001.jpg";
    writePhoto(photo, QSize(120, 80));
    auto form = OpenMainWindow(m_lab->server());
    form->FormActivate();
    QVERIFY(gridSettled(*form));
    // The real question box, answered with Esc as a customer would.
    InstallWidgetDialogs();
    // Runs however the function is left, also after a failed check, so the real boxes do not stay
    // installed for the next test.
    const auto scriptedAgain = qScopeGuard([] { SetDialogHandler(nullptr); });
    QString question;
    // Empty until the question is open: a catcher made earlier would note and close the question
    // itself.
    std::optional<ModalCatcher> afterQuestion;
    DriveModal([&](QWidget* box) {
        auto* message = qobject_cast<QMessageBox*>(box);
        QVERIFY(message);
        question = message->text();
        // Starts before Esc is sent, because a window that wrongly followed the question would
        // open while AddFiles is still running.
        afterQuestion.emplace();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    form->AddFiles({photo});
    QCOMPARE(question, QStringLiteral("Добавляется 1 файл. Добавлять по одной с кадрированием?"));
    // Shows that the callback got as far as the Esc key, and guards the access to the optional in
    // the next check.
    QVERIFY(afterQuestion);
    QCOMPARE(afterQuestion->opened, QStringList());
    afterQuestion.reset();
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->Files().Count(), 0);
    // Looks at every file and not just *.jm, so a stray record or picture would fail the test too.
    QCOMPARE(QDir(OrderFolder()).entryList(QDir::Files), QStringList());
}

void TestCustomerFlow::twoOrdersInARow() {
    ScriptedDialogs dialogs;
    auto form = OpenMainWindow(m_lab->server());
    QString preselected;

    // Ten photos: the bar stands full under the lab's closing message, not at nine of ten.
    for (int i = 0; i < 10; ++i)
        WriteOrderEntry(OrderFolder(), QStringLiteral("first%1").arg(i));
    form->FormActivate();
    QVERIFY(gridSettled(*form));
    confirmBillAndOrderAt(1, preselected);
    {
        // Takes the place of the scripted dialogs for this one order and hands back to them at the
        // end of the block. Errors of the first order are therefore found in closing, those of the
        // second in dialogs.
        BarAtClosingMessage closing(*form);
        form->SendOrder();
        QCOMPARE(closing.errors, QStringList());
        QCOMPARE(closing.percent, 100);
    }
    // The first order is offered the central office, although the callback then picks the place
    // with index 1.
    QCOMPARE(preselected, QStringLiteral("Центральный офис, ул. Ленина, 1"));
    QCOMPARE(form->OrderView->Files().Count(), 0);

    WriteOrderEntry(OrderFolder(), "second");
    form->FormActivate();
    QVERIFY(gridSettled(*form));
    confirmBillAndOrderAt(1, preselected);
    form->SendOrder();
    // The place picked for the first order is now the one offered, so the choice was remembered.
    QCOMPARE(preselected, QStringLiteral("Пункт выдачи на Садовой"));
    QCOMPARE(dialogs.texts("error"), QStringList());
}

void TestCustomerFlow::repeatsAreNamedMarkedAndAskedOnce() {
    // Small photos: each also falls short of the 9x13 print the bulk dialog presets.
    const QString original = m_photos.filePath("IMG_0001.jpg");
    const QString copy = m_photos.filePath("IMG_0001 copy.jpg");
    const QString other = m_photos.filePath("IMG_0002.jpg");
    QVERIFY(ScenePhoto(5, QSize(600, 400)).save(original, "JPG", 90));
    // A copy of the file has exactly the same content, while scenes 5 and 6 give two different
    // photos. Only the copy may count as a repeat.
    QVERIFY(QFile::copy(original, copy));
    QVERIFY(ScenePhoto(6, QSize(600, 400)).save(other, "JPG", 90));
    ScriptedDialogs dialogs;
    dialogs.confirmAnswers = {mrNo};
    auto form = OpenMainWindow(m_lab->server());
    form->FormActivate();
    QVERIFY(gridSettled(*form));
    DriveModal([](QWidget* dialog) { dialog->findChild<QPushButton*>("ToolbarButton971")->click(); });
    form->AddFiles({original, copy, other});
    QVERIFY(gridSettled(*form));

    // One message after the batch names the repeat beside the photos that fall short.
    // Written out here, not built by the program's own function: the message names both photos.
    const QStringList info = dialogs.texts("info");
    // Three photos that fall short and one repeat still have to share a single message.
    QCOMPARE(info.size(), 1);
    QVERIFY2(info.first().contains(
                 QStringLiteral("Эти снимки уже есть в заказе в том же формате и на той же бумаге "
                                "(повтор — снимок, который уже есть в заказе):\n"
                                "IMG_0001 copy — IMG_0001")),
             qPrintable(info.first()));
    QVERIFY(info.first().contains(
        LowResolutionBatchMessage({"IMG_0001.jpg", "IMG_0001 copy.jpg", "IMG_0002.jpg"})));

    // The repeated cell carries the badge and says on hover which entry it repeats.
    TThumbnail* grid = form->OrderView;
    QCOMPARE(grid->Files().Count(), 3);
    const QImage shot = grid->viewport()->grab().toImage();
    for (int i = 0; i < 3; ++i) {
        // The repeat is found by its file name, so the test does not depend on the order of cells
        // in the grid.
        const bool repeated = QFileInfo(grid->Files().Strings(i)).fileName() == "IMG_0001 copy.jm";
        QCOMPARE(grid->Files().Objects(i).RepeatOf, repeated ? QStringLiteral("IMG_0001") : QString());
        const QRect cell = grid->CellRect(i % grid->ColCount(), i / grid->ColCount());
        // Over 40 orange pixels count as a badge; a few of that colour elsewhere in a cell would
        // not be taken for one.
        QCOMPARE(orangeIn(shot, cell) > 40, repeated);
        if (!repeated)
            continue;
        QHelpEvent hover(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(grid->viewport(), &hover);
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY(QToolTip::text().endsWith(
            QStringLiteral("\nПовтор: тот же снимок, формат и бумага, что у IMG_0001")));
        QToolTip::hideText();
    }

    // Before the bill one question lists the repeat and the photos that fall short; going back
    // sends nothing.
    const int asked = int(dialogs.texts("confirm").size());
    // The server already has requests from opening the window, so the test compares counts before
    // and after instead of expecting none.
    const int requests = int(m_lab->requests().size());
    dialogs.confirmAnswers = {mrNo};
    QTest::mouseClick(form->SendBtn, Qt::LeftButton);
    // Comparing with a list of one text also proves that repeats and low resolution are not asked
    // about separately.
    QCOMPARE(dialogs.texts("confirm").mid(asked),
             QStringList{QStringLiteral("Эти снимки заказаны дважды в том же формате и на той же бумаге "
                                        "(повтор — снимок, который уже есть в заказе):\n"
                                        "IMG_0001 copy — IMG_0001\n\n"
                                        "Разрешение этих снимков недостаточно для их размера отпечатка:\n"
                                        "IMG_0001\nIMG_0001 copy\nIMG_0002\n\n"
                                        "Отправить заказ как есть?")});
    QCOMPARE(int(m_lab->requests().size()), requests);
    // Going back must leave the order as it was, with the repeat still in it.
    QCOMPARE(ListOrder(OrderFolder()).size(), 3);
}

QTEST_MAIN(TestCustomerFlow)
#include "tst_customerflow.moc"
