/*
 * Tests the warnings about photos whose resolution is too low for their print format, the question
 * asked before such an order is sent, and the window that lists past sending attempts. One test
 * lab server serves the whole run, while the order folder and the history database are wiped
 * before each test. A test creates its message box script before the main window, then registers a
 * handler for the modal dialog it expects, and only then performs the action that opens it,
 * because that action does not return until the dialog is closed.
 */
#include "BillDriver.h"
#include "LabServer.h"
#include "OrderWindow.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "app/Startup.h"
#include "app/gui/MainU.h"
#include "common/AppValues.h"
#include "common/gui/ModalDriver.h"
#include "lab/gui/HistoryU.h"
#include "lab/gui/UploadPanel.h"
#include "order/DPOFU.h"
#include "order/HistoryAttempt.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "views/Thumbnail.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <memory>

namespace {

// Runs the event loop while waiting and returns false after 20 seconds, hence the QVERIFY around
// the calls. A grid that has not begun to read the folder also counts as settled.
bool gridSettled(TMainForm& form) {
    return QTest::qWaitFor([&] { return !form.OrderView->HasThread() && !form.OrderView->Scanning(); },
                           20000);
}

// Pure red pixels in the top right corner of a cell's picture.
int redInCorner(const QImage& shot, const QRect& cell, int fontHeight) {
    int red = 0;
    // The scan starts one font height below the cell's top and covers 24 rows by 25 columns, since
    // right() is the last column inside the cell. The result therefore lies between 0 and 600.
    for (int y = cell.top() + fontHeight; y < cell.top() + fontHeight + 24; ++y)
        for (int x = cell.right() - 24; x <= cell.right(); ++x)
            if (shot.pixelColor(x, y) == QColor(255, 0, 0))
                ++red;
    return red;
}

// Records built here share session, order number and photo count, and last 30 seconds, so they
// differ in start, result and texts alone. The Z in the start time makes it UTC.
THistoryRecord attempt(const char* started, THistoryResult result, const QString& detail,
                       const QString& message) {
    THistoryRecord r;
    r.started = QDateTime::fromString(QString::fromLatin1(started), Qt::ISODate);
    r.ended = r.started.addSecs(30);
    r.result = result;
    r.detail = detail;
    r.message = message;
    r.photos = 2;
    r.session = "2026-1201-1001";
    r.orderId = "1001";
    return r;
}

// Reads through the view's current model, so the texts follow its present filter and sort order.
QStringList column(QTableView* grid, int col) {
    QStringList texts;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        texts << grid->model()->index(row, col).data().toString();
    return texts;
}

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void bulkAddNamesThePhotosThatFallShort();
    void lowResolutionCornerAndQuestion();
    void historyWindowFromTheShortcut();

private:
    std::unique_ptr<TMainForm> makeForm();

    // Declared before the server, so it is built first and destroyed last.
    TestEnv m_env;
    std::unique_ptr<LabServer> m_lab;
};

// If a check fails here, QtTest runs none of the tests. The server's request list grows through
// the whole run, so a test must compare it with a count taken earlier.
void TestHistoryWindow::initTestCase() {
    m_lab = std::make_unique<LabServer>();
    QVERIFY2(m_lab->isRunning(), qPrintable(m_lab->error()));
}

void TestHistoryWindow::init() {
    QDir(OrderFolder()).removeRecursively();
    // The database may consist of several files, and one left behind could carry records into the
    // next test. A missing file does no harm: remove() just returns false.
    for (const QString& file : HistoryDatabaseFiles(OrderHistory::DefaultPath()))
        QFile::remove(file);
}

std::unique_ptr<TMainForm> TestHistoryWindow::makeForm() {
    return OpenMainWindow(m_lab->server());
}

void TestHistoryWindow::bulkAddNamesThePhotosThatFallShort() {
    QTemporaryDir photos;
    // The bulk dialog presets the first format, 9x13: 1051 x 1500 pixels.
    const QList<QPair<QString, QSize>> sizes = {
        {"big.jpg", QSize(1300, 900)}, {"small.jpg", QSize(120, 80)}, {"tall.jpg", QSize(735, 1050)}};
    // Full size is not required. Turned upright, big.jpg offers 900 of 1051 pixels, about 86
    // percent, and is not reported; tall.jpg offers 735 of 1051, just under 70 percent, and is.
    QStringList files;
    for (const auto& [name, size] : sizes) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        QVERIFY(image.save(photos.filePath(name), "JPG", 80));
        files << photos.filePath(name);
    }
    ScriptedDialogs dialogs;
    auto form = makeForm();
    DriveModal([](QWidget* dialog) {
        auto* add = dialog->findChild<QPushButton*>("ToolbarButton971");
        QVERIFY(add);
        add->click();
    });
    form->AddAllFiles(files);
    QVERIFY(gridSettled(*form));
    QCOMPARE(dialogs.texts("error"), QStringList());
    QCOMPARE(dialogs.texts("info"), QStringList{LowResolutionBatchMessage({"small.jpg", "tall.jpg"})});
    // What the message must say, whatever builds it: the resolution and both photos.
    const QString told = dialogs.texts("info").value(0);
    QVERIFY2(told.contains(QStringLiteral("Разрешени")) && told.contains("\nsmall.jpg\ntall.jpg"),
             qPrintable(told));
    QCOMPARE(form->OrderView->Files().Count(), 3);
    // The marks are read from the list the grid built, where an entry carries the photo's base
    // name with the ending .jm.
    QStringList marked;
    for (int i = 0; i < form->OrderView->Files().Count(); ++i)
        if (form->OrderView->Files().Objects(i).LowResolution)
            marked << QFileInfo(form->OrderView->Files().Strings(i)).fileName();
    QCOMPARE(marked, (QStringList{"small.jm", "tall.jm"}));
}

void TestHistoryWindow::lowResolutionCornerAndQuestion() {
    const QString order = OrderFolder();
    WriteOrderEntry(order, "p1");
    WriteOrderEntry(order, "p2");
    // 600 x 400 is about a third of 1795 x 1205 in both directions, so p2 gets the mark; p1 stays
    // unmarked for comparison.
    QVERIFY(MarkIfLowResolution(order + "p2.jm", QSize(600, 400), QSize(1205, 1795)));
    ScriptedDialogs dialogs;
    auto form = makeForm();
    form->FormActivate();
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->Files().Count(), 2);

    const QImage shot = form->OrderView->viewport()->grab().toImage();
    // QFontInfo gives the pixel size in real use, while QFont::pixelSize() is -1 for a font set in
    // points.
    const int fontHeight = QFontInfo(form->OrderView->font()).pixelSize();
    QCOMPARE(redInCorner(shot, form->OrderView->CellRect(0, 0), fontHeight), 0);
    QVERIFY(redInCorner(shot, form->OrderView->CellRect(1, 0), fontHeight) > 40);

    // Going back: nothing reaches the lab, the order stays.
    const int before = int(m_lab->requests().size());
    dialogs.confirmAnswers = {mrNo};
    QTest::mouseClick(form->SendBtn, Qt::LeftButton);
    QCOMPARE(dialogs.texts("confirm"), QStringList{LowResolutionSendQuestion({"p2"})});
    const QString asked = dialogs.texts("confirm").value(0);
    QVERIFY2(asked.contains(QStringLiteral("Разрешени")) && asked.contains("\np2\n") && asked.endsWith('?'),
             qPrintable(asked));
    QCOMPARE(int(m_lab->requests().size()), before);
    QVERIFY(form->Panel4->isHidden());
    QVERIFY(form->SendBtn->isEnabled());
    QCOMPARE(ListOrder(order).size(), 2);

    // Going on sends the order as it is, and the history has it.
    dialogs.confirmAnswers = {mrYes};
    // Registered before the click, because the whole sending runs inside it: the results are
    // checked right after it returns.
    ConfirmBillAndOrder();
    QTest::mouseClick(form->SendBtn, Qt::LeftButton);
    QCOMPARE(dialogs.texts("confirm").size(), 2);
    QVERIFY2(dialogs.texts("error").isEmpty(), qPrintable(dialogs.texts("error").join('|')));
    QVERIFY(dialogs.texts("info").value(0).contains("Ваш заказ принят."));
    QVERIFY(ListOrder(order).isEmpty());
    QList<THistoryRecord> records;
    QString error;
    QVERIFY2(LoadHistory(records, error), qPrintable(error));
    // The attempt given up at the question left no record, so the one found belongs to the second
    // click.
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().result, THistoryResult::Sent);
    QCOMPARE(records.first().photos, 2);
}

void TestHistoryWindow::historyWindowFromTheShortcut() {
    const QString apology = "ИЗВИНИТЕ. Заказ не может быть принят сейчас.\n\rПовторите отправку позже.\n\r";
    {
        // The inner block ends the writer's life before the window reads the same database.
        OrderHistory history;
        // Written as 1, 3, 2 December, so neither the order of writing nor its reverse matches the
        // sorted orders expected below.
        for (THistoryRecord r :
             {attempt("2026-12-01T10:00:00Z", THistoryResult::Sent, "", "Ваш заказ принят.\n\rСпасибо!\n\r"),
              attempt("2026-12-03T10:00:00Z", THistoryResult::Failed, "Ошибка передачи данных. обрыв", ""),
              attempt("2026-12-02T10:00:00Z", THistoryResult::Refused, "", apology)})
            QVERIFY2(history.write(r), qPrintable(history.error()));
    }
    ScriptedDialogs dialogs;
    auto form = makeForm();
    QCOMPARE(form->HistoryAction->text(), QStringLiteral("История заказов"));
    QCOMPARE(form->HistoryAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    QVERIFY(form->PopupMenu1->actions().contains(form->HistoryAction));
    form->activateWindow();
    // A shortcut is delivered only to the active window.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));

    // Shows that the handler ran at all; without it a shortcut that opened nothing would pass
    // unnoticed.
    bool opened = false;
    DriveModal([&](QWidget* window) {
        auto* dlg = qobject_cast<THistoryForm*>(window);
        QVERIFY(dlg);
        opened = true;
        QCOMPARE(dlg->windowTitle(), QStringLiteral("История заказов"));
        QTableView* grid = dlg->HistoryGrid;
        // Newest first, the newest selected with its error below.
        QCOMPARE(column(grid, THistoryForm::ColResult),
                 (QStringList{"Ошибка", "Отклонен лабораторией", "Отправлен"}));
        // This record has an empty message, so its detail is shown instead.
        QCOMPARE(dlg->mmoMessage->toPlainText(), QStringLiteral("Ошибка передачи данных. обрыв"));

        // The filter by result, and the whole closing message of the one left.
        dlg->cbResult->setCurrentIndex(dlg->cbResult->findText("Отклонен лабораторией"));
        QCOMPARE(column(grid, THistoryForm::ColResult), QStringList{"Отклонен лабораторией"});
        // Filtering moves the selection to the remaining row without a click. The stored line ends
        // "\n\r" must each show as one line break, not two.
        QCOMPARE(dlg->mmoMessage->toPlainText(),
                 QStringLiteral("ИЗВИНИТЕ. Заказ не может быть принят сейчас.\nПовторите отправку позже.\n"));

        // Sorting by a column header: the start, now oldest first.
        dlg->cbResult->setCurrentIndex(0);
        QHeaderView* header = grid->horizontalHeader();
        // The header's viewport is the widget that takes its mouse events. The list already runs
        // newest first, so a single click turns it round.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(THistoryForm::ColStarted) + 5, 5));
        QCOMPARE(column(grid, THistoryForm::ColResult),
                 (QStringList{"Отправлен", "Отклонен лабораторией", "Ошибка"}));
        dlg->reject();
    });
    QTest::keyClick(form->OrderView->viewport(), Qt::Key_H, Qt::ControlModifier);
    QVERIFY(opened);
}

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
