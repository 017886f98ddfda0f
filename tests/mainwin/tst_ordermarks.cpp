/*
 * Drives the real main window and checks what the order grid, the line under it and the order
 * folder show once photos are marked, deleted, brought back, added or given another quantity. A
 * test writes its entries to disk, opens the window, sends mouse and key events, and waits for the
 * grid's listing to end before it compares. Results are read in three places: the selection flags
 * in the grid's file list, the label texts, and the files in the order folder and the undo store.
 * The lab server is shared by the whole run, while both folders are emptied before each test, so
 * no test may count on what another left.
 */
#include "Child.h"
#include "LabServer.h"
#include "OrderWindow.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "app/gui/MainU.h"
#include "common/Globals.h"
#include "common/gui/ModalDriver.h"
#include "order/DPOFU.h"
#include "order/DeletedEntries.h"
#include "order/OrderFolder.h"
#include "views/OrderStatusLine.h"
#include "views/Thumbnail.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

// Runs the event loop until the grid has neither a thread nor a scan left, and returns false after
// 20 seconds. Call it after whatever starts a new listing, since counts and cell positions read
// earlier may still be the old ones.
bool gridSettled(TMainForm& form) {
    return QTest::qWaitFor([&] { return !form.OrderView->HasThread() && !form.OrderView->Scanning(); },
                           20000);
}

// The centre of entry index's cell on screen.
QPoint cellCentre(const TThumbnail& grid, int index) {
    // Entries fill the grid row by row and CellRect takes the column first: with 5 columns, index
    // 7 is column 2, row 1.
    return grid.CellRect(index % grid.ColCount(), index / grid.ColCount()).center();
}

// The event goes to the viewport because cell rectangles are in its coordinates. Nothing is waited
// for, so a caller whose click starts a listing has to call gridSettled itself.
void click(TMainForm& form, int index, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(form.OrderView->viewport(), Qt::LeftButton, modifiers,
                      cellCentre(*form.OrderView, index));
}

// Reads the flags of the file list, not the painted cells. The indexes come out ascending,
// whatever the order of the clicks.
QList<int> marked(const TThumbnail& grid) {
    QList<int> indexes;
    for (int i = 0; i < grid.Files().Count(); ++i)
        if (grid.Files().Objects(i).Selected)
            indexes << i;
    return indexes;
}

// What the line under the grid says of the marking; empty when it shows nothing.
QString markText(const TMainForm& form) {
    // isVisible() is also false while a parent is hidden, so the window must be on screen for the
    // text to count.
    const QLabel* label = form.StatusLine->MarkCount;
    return label->isVisible() ? label->text() : QString();
}

QString summaryText(const TMainForm& form) {
    const QLabel* label = form.StatusLine->OrderSummary;
    return label->isVisible() ? label->text() : QString();
}

// The names of the order folder's files, sorted.
QStringList orderFiles() {
    // The sort heeds letter case, so capitals come first: P1.jm stands before p1_001.jm. A folder
    // that does not exist gives an empty list.
    return QDir(OrderFolder()).entryList(QDir::Files, QDir::Name);
}

// Every entry folder of every session of the undo store.
int setAsideEntries() {
    // A store that does not exist, or a session folder with nothing in it, adds nothing, so 0
    // covers both an untouched store and a cleaned one.
    int n = 0;
    const QDir root(TDeletedEntries::FolderName(GetLocalAppData()));
    for (const QString& session : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        n += int(QDir(root.filePath(session)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    return n;
}

} // namespace

class TestOrderMarks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void markingByMouseWithTheCount();
    void markingByKeyboard();
    void bandMarksWhatItTouches();
    void quantityItemSaysHowManyItChanges();
    void deletionIsUndoneOnce();
    void undoTakesANewNameWhenTheOldIsTaken();
    void setAsideEntriesGoWhenTheWindowCloses();
    void summaryFollowsEveryChange();
    void summaryPluralForms_data();
    void summaryPluralForms();
    void bulkAddCountsAndFillsTheGrid();

private:
    std::unique_ptr<TMainForm> openWith(int entries);

    // Declared before the server, so it is built first and destroyed last.
    TestEnv m_env;
    // Held by pointer so that the server starts in initTestCase, where a failed start can be
    // reported with its error text.
    std::unique_ptr<LabServer> m_lab;
};

// If this check fails, QtTest runs none of the tests, so the others need not ask whether the
// server is there.
void TestOrderMarks::initTestCase() {
    m_lab = std::make_unique<LabServer>();
    QVERIFY2(m_lab->isRunning(), qPrintable(m_lab->error()));
}

// Runs before each test and each data row. The undo store has to go too, because setAsideEntries
// counts every session in it and a leftover would shift the numbers.
void TestOrderMarks::init() {
    QDir(OrderFolder()).removeRecursively();
    QDir(TDeletedEntries::FolderName(GetLocalAppData())).removeRecursively();
}

// Writes p1, p2 and so on, one print each, before the window opens, so the first listing already
// finds them. FormActivate is called by hand so that the listing does not depend on the desktop
// giving the window focus. The QVERIFY macros cannot be used in a function that returns a value,
// so a grid that never settles ends the whole program through qFatal.
std::unique_ptr<TMainForm> TestOrderMarks::openWith(int entries) {
    for (int i = 1; i <= entries; ++i)
        WriteOrderEntry(OrderFolder(), QStringLiteral("p%1").arg(i), 1);
    auto form = OpenMainWindow(m_lab->server());
    form->FormActivate();
    if (!gridSettled(*form))
        qFatal("the grid did not list the order");
    return form;
}

void TestOrderMarks::markingByMouseWithTheCount() {
    // Declared before the window here and in the tests below, so it is destroyed after it and
    // still answers while the window closes.
    ScriptedDialogs dialogs;
    auto form = openWith(8);
    QVERIFY(form->OrderView->ColCount() >= 4);
    QCOMPARE(markText(*form), QString());

    // The label is compared straight after the click, so it has to be updated while the click is
    // being handled.
    click(*form, 1);
    QCOMPARE(markText(*form), QStringLiteral("Отмечено: 1 снимок"));
    // The window coming back to the front lists the order anew: the mark and the range's start stay.
    form->FormActivate();
    QVERIFY(gridSettled(*form));
    QCOMPARE(marked(*form->OrderView), QList<int>{1});
    // Shift+click marks the range from the last click on top of what stands.
    click(*form, 4, Qt::ShiftModifier);
    QCOMPARE(marked(*form->OrderView), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(markText(*form), QStringLiteral("Отмечено: 4 снимка"));
    // Ctrl+click takes one out, or adds one.
    click(*form, 2, Qt::ControlModifier);
    // Index 2 was marked and drops out, index 6 was not and joins. This click is also the anchor
    // from which the next Shift+click marks 6 and 7.
    click(*form, 6, Qt::ControlModifier);
    QCOMPARE(marked(*form->OrderView), (QList<int>{1, 3, 4, 6}));
    // A range from the new anchor keeps the marks made before.
    click(*form, 7, Qt::ShiftModifier);
    QCOMPARE(marked(*form->OrderView), (QList<int>{1, 3, 4, 6, 7}));
    QCOMPARE(markText(*form), QStringLiteral("Отмечено: 5 снимков"));
    QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(markText(*form), QStringLiteral("Отмечено: 8 снимков"));

    // Delete acts on the marking.
    for (int i : {0, 1, 2, 3, 4, 5, 6})
        click(*form, i);
    // A plain click flips one photo and leaves the others alone. Ctrl+A marked all eight, so
    // clicking 0 to 6 clears those and leaves index 7, which is p8.
    QCOMPARE(markText(*form), QStringLiteral("Отмечено: 1 снимок"));
    QTest::keyClick(form.get(), Qt::Key_Delete);
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->Files().Count(), 7);
    QVERIFY(!QFileInfo::exists(OrderFolder() + "p8.jm"));
    // The mark goes with the deleted photo and does not pass to a neighbour, so the count
    // disappears.
    QCOMPARE(markText(*form), QString());
    // Deleting asks nothing; the undo takes the place of a question.
    QVERIFY(dialogs.shown.isEmpty());
}

void TestOrderMarks::markingByKeyboard() {
    ScriptedDialogs dialogs;
    auto form = openWith(8);
    TThumbnail* grid = form->OrderView;
    const int cols = grid->ColCount();
    // The step down a row below lands on index 1 + cols, which must exist among eight entries, so
    // the test works with four to six columns.
    QVERIFY(cols >= 4);
    grid->setFocus();
    // The first arrow shows the cursor on the first photo; Shift+arrows mark from there.
    QTest::keyClick(grid, Qt::Key_Right);
    // The first arrow only reveals the cursor: it stands on 0, not on 1, and nothing is marked.
    QCOMPARE(grid->CurrentIndex(), 0);
    QCOMPARE(markText(*form), QString());
    QTest::keyClick(grid, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(grid, Qt::Key_Right, Qt::ShiftModifier);
    // The range includes the photo it started from, so two steps mark three photos.
    QCOMPARE(marked(*grid), (QList<int>{0, 1, 2}));
    QCOMPARE(markText(*form), QStringLiteral("Отмечено: 3 снимка"));
    // Going back shrinks the range.
    QTest::keyClick(grid, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(marked(*grid), (QList<int>{0, 1}));
    // Down moves a row; Space marks there.
    QTest::keyClick(grid, Qt::Key_Down);
    // The cursor was at 1 after the step back, so with five columns it is now at 6. An arrow
    // without Shift moves it and leaves the marks alone.
    QCOMPARE(grid->CurrentIndex(), 1 + cols);
    QTest::keyClick(grid, Qt::Key_Space);
    QCOMPARE(marked(*grid), (QList<int>{0, 1, 1 + cols}));
    QCOMPARE(markText(*form), QStringLiteral("Отмечено: 3 снимка"));
    // A second Space on the same photo takes its mark off again: 3 becomes 2.
    QTest::keyClick(grid, Qt::Key_Space);
    QCOMPARE(markText(*form), QStringLiteral("Отмечено: 2 снимка"));
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(markText(*form), QStringLiteral("Отмечено: 8 снимков"));
    QVERIFY(dialogs.shown.isEmpty());
}

void TestOrderMarks::bandMarksWhatItTouches() {
    ScriptedDialogs dialogs;
    auto form = openWith(8);
    TThumbnail* grid = form->OrderView;
    // The expected indexes hold for five columns only: 0 to 4 are the first row, and 5 is the
    // first cell of the second.
    QCOMPARE(grid->ColCount(), 5);
    click(*form, 5);
    // From the white space right of the cells across the first two cells of the first row.
    QWidget* viewport = grid->viewport();
    const QRect first = grid->CellRect(0, 0);
    const QRect second = grid->CellRect(1, 0);
    // Five pixels right of the last column and five below the top of the first row, so the press
    // hits no cell but the band runs along that row.
    const QPoint start(grid->ColCount() * grid->DefaultColWidth() + 5, first.top() + 5);
    // Without white space inside the viewport the press would land outside it and no band would
    // start.
    QVERIFY(start.x() < viewport->width());
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    // Two steps to the left, first into cell 1 and then to the centre of cell 0, so the band ends
    // across the whole row.
    for (const QPoint& at :
         {QPoint(second.right() - 5, first.center().y()), QPoint(first.center().x(), first.center().y())}) {
        // A move event names no button as its cause; the held left button goes into the buttons
        // argument. Without it the move would read as plain hovering, not as a drag.
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    // Every cell of the first row is touched; the mark on the second row stays.
    QCOMPARE(marked(*grid), (QList<int>{0, 1, 2, 3, 4, 5}));
    // Checked before the button is released: the marks and the count follow the band while it is
    // being drawn.
    QCOMPARE(markText(*form), QStringLiteral("Отмечено: 6 снимков"));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, first.center());
    QVERIFY(dialogs.shown.isEmpty());
}

void TestOrderMarks::quantityItemSaysHowManyItChanges() {
    ScriptedDialogs dialogs;
    auto form = openWith(4);
    TThumbnail* grid = form->OrderView;
    for (int i : {0, 1, 2})
        click(*form, i);
    // Sends the context menu event to the viewport and waits up to 5 seconds for the menu. A menu
    // left open from an earlier call would satisfy the wait at once, so it is closed between the
    // two calls.
    const auto openMenuAt = [&](int index) {
        const QPoint at = cellCentre(*grid, index);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
        return QTest::qWaitFor([&] { return form->PopupMenu1->isVisible(); }, 5000);
    };
    // Index 3 is not marked, so the item concerns that photo alone and names no number.
    QVERIFY(openMenuAt(3));
    QCOMPARE(form->N3->text(), QStringLiteral("Изменить количество"));
    form->PopupMenu1->close();
    // Index 1 is one of the three marked photos, so the item applies to all of them and says so.
    QVERIFY(openMenuAt(1));
    QCOMPARE(form->N3->text(), QStringLiteral("Изменить количество (3 снимка)"));
    // Set up before the click, because the click opens a modal dialog and the test gets no turn of
    // its own while it is open.
    DriveModal([](QWidget* dialog) {
        Child<QSpinBox>(*dialog, "edtQty").setValue(4);
        Child<QPushButton>(*dialog, "btnOk").click();
    });
    QTest::mouseClick(form->PopupMenu1, Qt::LeftButton, {},
                      form->PopupMenu1->actionGeometry(form->N3).center());
    // Polled, since the change may be written after the click has returned. p1 and p2 are read
    // without waiting once p3 has its new quantity.
    QTRY_COMPARE(TDPOF::LoadFromFile(OrderFolder() + "p3.jm.dpof").Qty(), 4);
    for (const char* base : {"p1", "p2"})
        QCOMPARE(TDPOF::LoadFromFile(OrderFolder() + base + ".jm.dpof").Qty(), 4);
    QCOMPARE(TDPOF::LoadFromFile(OrderFolder() + "p4.jm.dpof").Qty(), 1);
    // Three photos with 4 prints and p4 with its 1 make 13.
    QTRY_COMPARE(summaryText(*form), QStringLiteral("4 снимка, 13 отпечатков: 10x15 — 13"));
}

void TestOrderMarks::deletionIsUndoneOnce() {
    ScriptedDialogs dialogs;
    auto form = openWith(3);
    const QStringList before = orderFiles();
    click(*form, 0);
    click(*form, 2);
    QTest::mouseClick(form->DeleteBtn, Qt::LeftButton);
    QVERIFY(gridSettled(*form));
    // An entry is three files, and they leave the order together.
    QCOMPARE(orderFiles(), (QStringList{"p2.jm", "p2.jm.dpof", "p2.pic"}));
    // Set aside outside the order, not destroyed.
    QCOMPARE(setAsideEntries(), 2);
    QVERIFY(form->StatusLine->UndoBtn->isVisible());
    QCOMPARE(form->StatusLine->UndoText->text(), QStringLiteral("Удалено: 2 снимка"));

    QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(gridSettled(*form));
    // All nine names are back as they were, and the checks below show that the store is empty and
    // the undo button gone.
    QCOMPARE(orderFiles(), before);
    QCOMPARE(form->OrderView->Files().Count(), 3);
    QCOMPARE(setAsideEntries(), 0);
    QVERIFY(!form->StatusLine->UndoBtn->isVisible());
    // Once: a second Ctrl+Z does nothing.
    QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(gridSettled(*form));
    QCOMPARE(orderFiles(), before);
    QVERIFY(dialogs.shown.isEmpty());
}

void TestOrderMarks::undoTakesANewNameWhenTheOldIsTaken() {
    ScriptedDialogs dialogs;
    auto form = openWith(2);
    click(*form, 0);
    QTest::keyClick(form.get(), Qt::Key_Delete);
    QVERIFY(gridSettled(*form));
    // Another photo of that name came in meanwhile (another program, a watched folder).
    WriteOrderEntry(OrderFolder(), "P1", 5);
    QTest::mouseClick(form->StatusLine->UndoBtn, Qt::LeftButton);
    QVERIFY(gridSettled(*form));
    // P1 differs from p1 only in letter case and still counts as taken. The newcomer keeps its
    // name, and all three restored files get the same new base, p1_001.
    QCOMPARE(orderFiles(), (QStringList{"P1.jm", "P1.jm.dpof", "P1.pic", "p1_001.jm", "p1_001.jm.dpof",
                                        "p1_001.pic", "p2.jm", "p2.jm.dpof", "p2.pic"}));
    // The quantities tell the two apart: 1 belongs to the restored entry, 5 to the one that came
    // in meanwhile.
    QCOMPARE(TDPOF::LoadFromFile(OrderFolder() + "p1_001.jm.dpof").Qty(), 1);
    QCOMPARE(TDPOF::LoadFromFile(OrderFolder() + "P1.jm.dpof").Qty(), 5);
    QFile pic(OrderFolder() + "p1_001.pic");
    QVERIFY(pic.open(QIODevice::ReadOnly));
    QCOMPARE(pic.readAll(), QByteArray("print file of p1"));
}

void TestOrderMarks::setAsideEntriesGoWhenTheWindowCloses() {
    ScriptedDialogs dialogs;
    auto form = openWith(3);
    click(*form, 1);
    QTest::keyClick(form.get(), Qt::Key_Delete);
    QVERIFY(gridSettled(*form));
    // A second deletion replaces what the first set aside.
    click(*form, 0);
    QTest::keyClick(form.get(), Qt::Key_Delete);
    QVERIFY(gridSettled(*form));
    // One and not two: the entry of p2 was dropped from the store when p1 was set aside.
    QCOMPARE(setAsideEntries(), 1);
    QVERIFY(form->close());
    // Closing empties the store and puts nothing back, so of the three photos only p3 remains.
    QCOMPARE(setAsideEntries(), 0);
    QCOMPARE(orderFiles(), (QStringList{"p3.jm", "p3.jm.dpof", "p3.pic"}));
}

void TestOrderMarks::summaryFollowsEveryChange() {
    ScriptedDialogs dialogs;
    WriteOrderEntry(OrderFolder(), "a1", 2, "10x15", "Глянец");
    WriteOrderEntry(OrderFolder(), "a2", 3, "20x30", "Глянец");
    WriteOrderEntry(OrderFolder(), "a3", 1, "10x15", "Глянец");
    auto form = OpenMainWindow(m_lab->server());
    form->FormActivate();
    QVERIFY(gridSettled(*form));
    // 10x15 has 2 + 1 prints and 20x30 has 3, six in all. With a single paper in the order the
    // groups do not name it.
    QCOMPARE(summaryText(*form), QStringLiteral("3 снимка, 6 отпечатков: 10x15 — 3, 20x30 — 3"));

    // Add: two photos in bulk with the dialog's presets (the first format and paper, one print).
    QTemporaryDir photos;
    QStringList files;
    for (const char* name : {"b1.jpg", "b2.jpg"}) {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QVERIFY(image.save(photos.filePath(name), "JPG", 90));
        files << photos.filePath(name);
    }
    // The No turns down adding the photos one by one with cropping, which leads to the bulk
    // dialog.
    dialogs.confirmAnswers = {mrNo};
    // Prepared before AddFiles, which opens the dialog and runs the batch before it returns.
    DriveModal([](QWidget* dialog) { Child<QPushButton>(*dialog, "ToolbarButton971").click(); });
    form->AddFiles(files);
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->Files().Count(), 5);
    QCOMPARE(summaryText(*form), QStringLiteral("5 снимков, 8 отпечатков: 10x15 — 3, 20x30 — 3, 9x13 — 2"));

    // Delete the entry of 20x30.
    const int a2 = int(form->OrderView->Files().Paths().indexOf(OrderFolder() + "a2.jm"));
    // The entry is looked up by path because the added photos may have moved the indexes; indexOf
    // gives -1 for an unknown path.
    QVERIFY(a2 >= 0);
    click(*form, a2);
    QTest::mouseClick(form->DeleteBtn, Qt::LeftButton);
    QVERIFY(gridSettled(*form));
    // The 3 prints of a2 go, 8 - 3 = 5, and its group vanishes instead of showing a zero.
    QCOMPARE(summaryText(*form), QStringLiteral("4 снимка, 5 отпечатков: 10x15 — 3, 9x13 — 2"));

    // Undo brings it back.
    QTest::mouseClick(form->StatusLine->UndoBtn, Qt::LeftButton);
    QVERIFY(gridSettled(*form));
    QCOMPARE(summaryText(*form), QStringLiteral("5 снимков, 8 отпечатков: 10x15 — 3, 20x30 — 3, 9x13 — 2"));

    // Quantity of one photo through the context menu.
    const int a1 = int(form->OrderView->Files().Paths().indexOf(OrderFolder() + "a1.jm"));
    const QPoint at = cellCentre(*form->OrderView, a1);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, form->OrderView->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form->OrderView->viewport(), &event);
    QTRY_VERIFY(form->PopupMenu1->isVisible());
    DriveModal([](QWidget* dialog) {
        Child<QSpinBox>(*dialog, "edtQty").setValue(10);
        Child<QPushButton>(*dialog, "btnOk").click();
    });
    QTest::mouseClick(form->PopupMenu1, Qt::LeftButton, {},
                      form->PopupMenu1->actionGeometry(form->N3).center());
    // a1 goes from 2 prints to 10, so 10x15 has 10 + 1 = 11 and the order 11 + 3 + 2 = 16.
    QTRY_COMPARE(summaryText(*form),
                 QStringLiteral("5 снимков, 16 отпечатков: 10x15 — 11, 20x30 — 3, 9x13 — 2"));

    // Two papers: each group names its paper.
    WriteOrderEntry(OrderFolder(), "c1", 1, "10x15", "Матовая");
    // The entry was written behind the window's back; activating the window lists the folder anew
    // and picks it up.
    form->FormActivate();
    QVERIFY(gridSettled(*form));
    QCOMPARE(summaryText(*form),
             QStringLiteral("6 снимков, 17 отпечатков: 10x15 Глянец — 11, 20x30 Глянец — 3, "
                            "9x13 Глянец — 2, 10x15 Матовая — 1"));
}

// The rows cover the three Russian plural forms: 1 and 21 take the singular, 3 the form for two to
// four, 5 and 50 the last one. 21 shows that the form follows the ending of the number and not its
// size.
void TestOrderMarks::summaryPluralForms_data() {
    QTest::addColumn<int>("photos");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("marked");
    QTest::newRow("1") << 1 << "1 снимок, 1 отпечаток: 10x15 — 1"
                       << "Отмечено: 1 снимок";
    QTest::newRow("3") << 3 << "3 снимка, 3 отпечатка: 10x15 — 3"
                       << "Отмечено: 3 снимка";
    QTest::newRow("5") << 5 << "5 снимков, 5 отпечатков: 10x15 — 5"
                       << "Отмечено: 5 снимков";
    QTest::newRow("21") << 21 << "21 снимок, 21 отпечаток: 10x15 — 21"
                        << "Отмечено: 21 снимок";
    QTest::newRow("50") << 50 << "50 снимков, 50 отпечатков: 10x15 — 50"
                        << "Отмечено: 50 снимков";
}

// Each entry has one print, so photos and prints are the same number and one row checks both
// words. Ctrl+A then puts that number through the marking line as well.
void TestOrderMarks::summaryPluralForms() {
    QFETCH(int, photos);
    QFETCH(QString, summary);
    QFETCH(QString, marked);
    ScriptedDialogs dialogs;
    auto form = openWith(photos);
    QCOMPARE(summaryText(*form), summary);
    QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(markText(*form), marked);
}

void TestOrderMarks::bulkAddCountsAndFillsTheGrid() {
    ScriptedDialogs dialogs;
    auto form = openWith(0);
    QTemporaryDir photos;
    QStringList files;
    for (int i = 1; i <= 5; ++i) {
        QImage image(900, 600, QImage::Format_RGB32);
        // Hues 60 to 300 in steps of 60 give five photos of different colours.
        image.fill(QColor::fromHsv(i * 60, 200, 200));
        const QString path = photos.filePath(QStringLiteral("b%1.jpg").arg(i));
        QVERIFY(image.save(path, "JPG", 90));
        files << path;
    }
    QStringList texts;
    bool listedWhileAdding = false;
    // The handler runs inside AddFiles, at each change of the bar, so it sees the window in the
    // middle of the batch. It must be connected before the batch starts or the first text is
    // missed.
    connect(form->AddProg, &QProgressBar::valueChanged, form.get(), [&](int value) {
        texts << form->AddProg->text();
        // The photos done so far show in the grid while the batch still runs.
        if (value == 2)
            listedWhileAdding = QTest::qWaitFor(
                [&] { return form->Panel5->isVisible() && form->OrderView->Files().Count() >= 2; }, 20000);
    });
    dialogs.confirmAnswers = {mrNo};
    DriveModal([](QWidget* dialog) { Child<QPushButton>(*dialog, "ToolbarButton971").click(); });
    form->AddFiles(files);
    QVERIFY(listedWhileAdding);
    // Six texts for five photos: the bar shows 0 before the first one is done, then each count
    // once.
    QCOMPARE(texts, (QStringList{"0 из 5", "1 из 5", "2 из 5", "3 из 5", "4 из 5", "5 из 5"}));
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->Files().Count(), 5);
    QCOMPARE(summaryText(*form), QStringLiteral("5 снимков, 5 отпечатков: 9x13 — 5"));
}

QTEST_MAIN(TestOrderMarks)
#include "tst_ordermarks.moc"
