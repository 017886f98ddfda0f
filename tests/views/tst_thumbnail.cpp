/*
 * Runs a TThumbnail grid against real folders of small generated pictures and checks its list, its
 * signals and its painted pixels. A test writes files below the TestEnv root, hands the folder to
 * SetDirectory() and lets the event loop run until the grid's worker is gone, because the worker's
 * calls are served by the GUI thread. State is then read through Files() and the row and column
 * getters, while painting is judged from a grab of the viewport. Some tests instead interrupt the
 * worker on purpose, by switching folders, stopping it or deleting the grid. The expected numbers
 * rest on the grid being 723 pixels wide with 5 columns, as init() sets it up, unless a test
 * changes that.
 */
#include "OrderWindow.h"
#include "TestEnv.h"
#include "order/DPOFU.h"
#include "order/Repeats.h"
#include "views/Thumbnail.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Upper bound for the waiting macros. They return as soon as their condition holds, so a generous
// value costs time only when a test fails.
constexpr int IdleTimeoutMs = 30000;

// The format argument decides the bytes written, not the extension of the path, so a name and its
// content can differ on purpose. A failed QVERIFY2 in a helper returns from the helper only: the
// test is marked as failed, but its body runs on.
void writePhoto(const QString& path, QColor colour, const char* format = "JPG") {
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(colour);
    QVERIFY2(img.save(path, format), qPrintable(path));
}

// The file is closed when it goes out of scope, so its bytes are on disk before a caller starts a
// listing.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Lets events run until the worker has ended. Blocking here instead would stall the worker, which
// waits for the GUI thread to serve its calls. The extra pass afterwards delivers what is still
// queued. On a timeout only this helper returns, and the caller's next checks run against an
// unfinished grid.
void waitIdle(TThumbnail& grid) {
    QTRY_VERIFY_WITH_TIMEOUT(!grid.HasThread(), IdleTimeoutMs);
    QCoreApplication::processEvents();
}

// Bare names in list order, so that expectations do not depend on where the test root lies.
QStringList fileNames(const TThumbnail& grid) {
    QStringList names;
    for (const QString& path : grid.Files().Paths())
        names << QFileInfo(path).fileName();
    return names;
}

// Centre of the picture box of entry Index in the visible area.
QPoint pictureCentre(const TThumbnail& grid, int Index) {
    // With 5 columns, entry 6 is column 1 of row 1. The picture box starts one font height below
    // the top of the cell and is as high as the column is wide. The cell must be on screen for the
    // point to mean anything in a grab.
    const QRect cell = grid.CellRect(Index % grid.ColCount(), Index / grid.ColCount());
    const int fh = QFontInfo(grid.font()).pixelSize();
    return QPoint(cell.left() + grid.DefaultColWidth() / 2, cell.top() + fh + grid.DefaultColWidth() / 2);
}

// JPEG loss and scaling shift colours a little, so each channel may be off by up to 39: a green of
// 160 accepts 199 but not 200.
bool near(QRgb a, QColor b) {
    return qAbs(qRed(a) - b.red()) < 40 && qAbs(qGreen(a) - b.green()) < 40 && qAbs(qBlue(a) - b.blue()) < 40;
}

TDPOF record(int qty, const QString& format) {
    TDPOF r;
    r.setQty(qty);
    r.setPaperFormat(format);
    return r;
}

} // namespace

class TestThumbnail : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function, and around each data row of
    // clicks() and columnCount(), so no grid is carried over from one case to the next.
    void init();
    void cleanup();
    void listsPicturesInNaturalOrderWithCaptions();
    void emptyFolderGivesOneEmptyRow();
    void paintsThumbnailsCrossAndMarks();
    void showsReadingListWhileScanning();
    void clicks_data();
    void clicks();
    void secondDirectoryShowsNothingOfTheFirst();
    void stopThreadServesPendingCalls();
    void emptyDirectoryLeavesNoWorkerAndNoScanText();
    void updateFileRereadsCaption();
    void columnCount_data();
    void columnCount();
    void scrollsWhileThumbnailsArrive();
    void smallPictureBudgetStillShowsEveryCell();
    void repeatsOfAnOrderWithoutFingerprintsAreMarked();

private:
    QString makeFolder(const QString& name);
    TestEnv* m_env = nullptr;
    TThumbnail* m_grid = nullptr;
};

void TestThumbnail::init() {
    m_env = new TestEnv;
    m_grid = new TThumbnail;
    // With 5 columns this width gives (723 - 80) / 5 = 128 pixels per column, the size behind the
    // pixel checks below.
    m_grid->resize(723, 500);
    m_grid->SetColCount(5);
    m_grid->show();
}

void TestThumbnail::cleanup() {
    // The grid goes first, so that its worker is finished while the environment with the test
    // folders still exists. After stopThreadServesPendingCalls() the pointer is null, which delete
    // accepts.
    delete m_grid;
    delete m_env;
}

QString TestThumbnail::makeFolder(const QString& name) {
    const QString dir = m_env->root() + QLatin1Char('/') + name;
    QDir().mkpath(dir);
    return dir;
}

// Covers which names are listed, in which order and under which caption. Extensions match in any
// letter case and hidden files count, while .jpeg, .tiff, .txt and a folder named like a picture
// are left out. Numbers sort by value, so img2 comes before img10.
void TestThumbnail::listsPicturesInNaturalOrderWithCaptions() {
    const QString dir = makeFolder("mixed");
    writePhoto(dir + "/img10.jpg", Qt::red);
    writePhoto(dir + "/img2.JPG", Qt::red);
    writePhoto(dir + "/a.jpe", Qt::red);
    writePhoto(dir + "/b.png", Qt::red, "PNG");
    writePhoto(dir + "/c.bmp", Qt::red, "BMP");
    writePhoto(dir + "/d.Tif", Qt::red, "TIFF");
    // PNG bytes under a .gif name, since Qt can read GIF but not write it.
    writePhoto(dir + "/e.gif", Qt::red, "PNG");
    writePhoto(dir + "/.hidden.jpg", Qt::red);
    // A .jm file without a .dpof record beside it is captioned by its name less the .jm, here
    // "x.jpg". The next one has a record and takes its caption from that.
    writePhoto(dir + "/x.jpg.jm", Qt::red);
    writePhoto(dir + "/y.jm", Qt::red);
    record(3, "15x21").SaveToFile(dir + "/y.jm.dpof");
    writePhoto(dir + "/not.jpeg", Qt::red);
    writePhoto(dir + "/not.tiff", Qt::red, "TIFF");
    writeBytes(dir + "/notes.txt", "text");
    QDir().mkpath(dir + "/sub.jpg");

    m_grid->SetDirectory(dir);
    waitIdle(*m_grid);

    QCOMPARE(fileNames(*m_grid), QStringList({".hidden.jpg", "a.jpe", "b.png", "c.bmp", "d.Tif", "e.gif",
                                              "img2.JPG", "img10.jpg", "x.jpg.jm", "y.jm"}));
    const TFileList& files = m_grid->Files();
    QCOMPARE(files.Strings(0), dir + "/.hidden.jpg");
    QCOMPARE(files.Objects(6).Caption, QStringLiteral("img2.JPG"));
    QCOMPARE(files.Objects(8).Caption, QStringLiteral("x.jpg"));
    QCOMPARE(files.Objects(9).Caption, record(3, "15x21").GetComment());
    for (int i = 0; i < files.Count(); ++i) {
        // A negative offset marks an entry whose thumbnail is not made yet, so once the worker has
        // ended none may be left.
        QVERIFY(files.Objects(i).Offset >= 0);
        QVERIFY(!files.Objects(i).Selected);
    }
    // Ten entries in 5 columns fill exactly two rows.
    QCOMPARE(m_grid->RowCount(), 2);
    QCOMPARE(m_grid->DefaultColWidth(), (723 - 80) / 5);
    QCOMPARE(m_grid->DefaultRowHeight(),
             m_grid->DefaultColWidth() + 3 * QFontInfo(m_grid->font()).pixelSize());
}

void TestThumbnail::emptyFolderGivesOneEmptyRow() {
    // Both spies must exist before SetDirectory(), or a signal sent early would be missed and the
    // counts below would be short.
    QSignalSpy started(m_grid, &TThumbnail::OnScanStarted);
    QSignalSpy finished(m_grid, &TThumbnail::OnScanFinished);
    m_grid->SetDirectory(makeFolder("empty"));
    waitIdle(*m_grid);
    QCOMPARE(m_grid->Files().Count(), 0);
    // The row count does not drop to 0 with an empty list.
    QCOMPARE(m_grid->RowCount(), 1);
    QVERIFY(!m_grid->Scanning());
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);

    // A folder that does not exist is shown empty as well.
    m_grid->SetDirectory(m_env->root() + "/missing");
    waitIdle(*m_grid);
    QCOMPARE(m_grid->Files().Count(), 0);
}

void TestThumbnail::paintsThumbnailsCrossAndMarks() {
    const QString dir = makeFolder("paint");
    writePhoto(dir + "/1.jpg", QColor(0, 0, 255));
    writeBytes(dir + "/2.jpg", "this is no picture");
    writePhoto(dir + "/3.jpg", QColor(0, 160, 0));
    m_grid->SetDirectory(dir);
    waitIdle(*m_grid);
    QCOMPARE(m_grid->Files().Count(), 3);

    // Objects() gives access to the entry itself, so these two lines put the grid into states that
    // the listing alone would not leave behind: one marked entry and one still waiting for its
    // thumbnail.
    m_grid->Files().Objects(1).Selected = true;
    m_grid->Files().Objects(2).Offset = -1; // as while its thumbnail is still being made
    m_grid->viewport()->update();
    const QImage shot = m_grid->viewport()->grab().toImage();

    QVERIFY(near(shot.pixel(pictureCentre(*m_grid, 0)), QColor(0, 0, 255)));
    // The photo on disk is green. Cyan is the placeholder painted for a negative offset, so this
    // shows that the entry's state decides and not the file.
    QVERIFY(near(shot.pixel(pictureCentre(*m_grid, 2)), QColor(0, 255, 255)));

    // The unreadable file: white with a red cross, inside a red frame because it is marked.
    const QRect cell = m_grid->CellRect(1, 0);
    const int fh = QFontInfo(m_grid->font()).pixelSize();
    const int w = m_grid->DefaultColWidth();
    // The area inside the frame: 5 pixels in from the left and top, which for a 128 pixel column
    // leaves 118 by 115. The red frame lies outside it and cannot be counted as part of the cross.
    const QRect box(cell.left() + 5, cell.top() + fh + 5, w - 10, w - 13);
    // Counting pixels keeps the check independent of how exactly the cross is drawn. With a 128
    // pixel column there must be more than 128 reddish pixels and more than 6785 pure white ones,
    // half of the 13570 in the box.
    int red = 0, white = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            red += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
            white += p == qRgb(255, 255, 255);
        }
    QVERIFY2(red > w && white > box.width() * box.height() / 2,
             qPrintable(QString("%1 %2").arg(red).arg(white)));
    const int midY = cell.top() + fh + w / 2;
    // Two pixels from the left edge lies on the frame. The same spot of the unmarked first cell
    // must be white, and midY serves both because they share row 0.
    QCOMPARE(shot.pixel(cell.left() + 2, midY), qRgb(255, 0, 0));
    const QRect first = m_grid->CellRect(0, 0);
    QCOMPARE(shot.pixel(first.left() + 2, midY), qRgb(255, 255, 255));
}

void TestThumbnail::showsReadingListWhileScanning() {
    const QString dir = makeFolder("scan");
    writePhoto(dir + "/1.jpg", Qt::blue);
    QImage duringScan;
    // The screen has to be grabbed inside the signal, because the scan is over by the time
    // waitIdle() returns. A failed check in the lambda leaves only the lambda, so the image stays
    // null and the check after the wait fails too.
    connect(m_grid, &TThumbnail::OnScanStarted, this, [&] {
        QVERIFY(m_grid->Scanning());
        duringScan = m_grid->viewport()->grab().toImage();
    });
    m_grid->SetDirectory(dir);
    waitIdle(*m_grid);
    QVERIFY(!duringScan.isNull());

    const int line = QFontMetrics(m_grid->font()).lineSpacing();
    // minX starts at the right edge and maxX at 0, so the first dark pixel sets both. Only ink in
    // the first text line counts towards the extent.
    int inkTop = 0, inkBelow = 0, minX = duringScan.width(), maxX = 0;
    for (int y = 0; y < duringScan.height(); ++y)
        for (int x = 0; x < duringScan.width(); ++x) {
            if (qGray(duringScan.pixel(x, y)) > 128)
                continue;
            if (y < line) {
                ++inkTop;
                minX = qMin(minX, x);
                maxX = qMax(maxX, x);
            } else {
                ++inkBelow;
            }
        }
    QVERIFY(inkTop > 0);
    // Nothing dark may appear below the first text line: while scanning, the text stands alone
    // without cells.
    QCOMPARE(inkBelow, 0);
    // Centred horizontally.
    QVERIFY(qAbs((minX + maxX) / 2 - duringScan.width() / 2) < 4);
}

// Seven files in 5 columns: column 1 of row 1 is 1 * 5 + 1 = 6, the last entry, and column 2 of
// row 1 would be 7, a cell with no entry behind it.
void TestThumbnail::clicks_data() {
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("emptyCaption");
    QTest::addColumn<int>("expectedIndex"); // -1: no event
    QTest::newRow("first cell") << 0 << 0 << int(Qt::NoModifier) << false << 0;
    QTest::newRow("second row, shift and ctrl")
        << 1 << 1 << int(Qt::ShiftModifier | Qt::ControlModifier) << false << 6;
    QTest::newRow("unreadable picture still clicks") << 2 << 0 << int(Qt::NoModifier) << false << 2;
    QTest::newRow("after the last entry") << 2 << 1 << int(Qt::NoModifier) << false << -1;
    QTest::newRow("empty caption") << 0 << 0 << int(Qt::NoModifier) << true << -1;
}

void TestThumbnail::clicks() {
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(int, modifiers);
    QFETCH(bool, emptyCaption);
    QFETCH(int, expectedIndex);

    const QString dir = makeFolder("clicks");
    for (int i = 0; i < 7; ++i) {
        if (i == 2)
            writeBytes(dir + "/2.jpg", "broken");
        else
            writePhoto(dir + QString("/%1.jpg").arg(i), Qt::blue);
    }
    m_grid->SetDirectory(dir);
    waitIdle(*m_grid);
    QCOMPARE(m_grid->Files().Count(), 7);
    // Cleared only after the listing, which fills the captions in. An entry without a caption must
    // not react to clicks.
    if (emptyCaption)
        m_grid->Files().Objects(0).Caption.clear();

    QSignalSpy spy(m_grid, &TThumbnail::OnCellClick);
    const QRect cell = m_grid->CellRect(col, row);
    QVERIFY(!cell.isEmpty());
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, Qt::KeyboardModifiers(modifiers), cell.center());
    // The right click hits the same cell and must add nothing, which is why exactly one signal is
    // expected below.
    QTest::mouseClick(m_grid->viewport(), Qt::RightButton, Qt::NoModifier, cell.center());
    // Leaves before spy[0] is read, since the spy is empty in these cases.
    if (expectedIndex < 0) {
        QCOMPARE(spy.count(), 0);
        return;
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy[0][0].toInt(), expectedIndex);
    QCOMPARE(spy[0][1].toInt(), col);
    QCOMPARE(spy[0][2].toInt(), row);
    QCOMPARE(spy[0][3].value<Qt::KeyboardModifiers>(), Qt::KeyboardModifiers(modifiers));
}

void TestThumbnail::secondDirectoryShowsNothingOfTheFirst() {
    const QString first = makeFolder("first");
    const QString second = makeFolder("second");
    for (int i = 0; i < 60; ++i)
        writePhoto(first + QString("/a%1.jpg").arg(i), Qt::red);
    for (int i = 0; i < 3; ++i)
        writePhoto(second + QString("/b%1.jpg").arg(i), Qt::blue);

    // Switch at every stage of the first listing: before it starts, while listing, while
    // thumbnails arrive.
    for (int stage = 0; stage < 3; ++stage) {
        m_grid->SetDirectory(first);
        if (stage == 1)
            QTRY_VERIFY_WITH_TIMEOUT(m_grid->Files().Count() > 0, IdleTimeoutMs);
        // The conditions are evaluated from left to right, so entry 1 is looked at only once all
        // 60 are listed. Its non-negative offset shows that thumbnails have begun to arrive.
        if (stage == 2)
            QTRY_VERIFY_WITH_TIMEOUT(!m_grid->Scanning() && m_grid->Files().Count() == 60 &&
                                         m_grid->Files().Objects(1).Offset >= 0,
                                     IdleTimeoutMs);
        m_grid->SetDirectory(second);
        waitIdle(*m_grid);
        // One more pass for anything the first folder's worker may have left in the queue, so that
        // a late delivery would show up in the checks below.
        QCoreApplication::processEvents();

        QCOMPARE(fileNames(*m_grid), QStringList({"b0.jpg", "b1.jpg", "b2.jpg"}));
        m_grid->viewport()->update();
        const QImage shot = m_grid->viewport()->grab().toImage();
        // The first folder is all red and the second all blue, so a thumbnail left over from the
        // first would fail here even under the right name.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(near(shot.pixel(pictureCentre(*m_grid, i)), QColor(0, 0, 255)),
                     qPrintable(QString::number(i)));
        QCOMPARE(m_grid->RowCount(), 1);
    }
}

void TestThumbnail::stopThreadServesPendingCalls() {
    const QString dir = makeFolder("stop");
    for (int i = 0; i < 20; ++i)
        writePhoto(dir + QString("/%1.jpg").arg(i), Qt::red);
    // The pause grows from 0 to 45 ms, so the stop meets the worker at different moments of its
    // start.
    for (int round = 0; round < 10; ++round) {
        m_grid->SetDirectory(dir);
        // The GUI thread serves nothing now, so the worker sits in its first call.
        QThread::msleep(round * 5);
        // Must return although the worker may be waiting for a call that the blocked event loop
        // has not served. HasThread() is checked straight afterwards, without processing events.
        m_grid->StopThread();
        QVERIFY(!m_grid->HasThread());
        // Its calls and notices, all posted before it ended, are delivered now and must change nothing.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(m_grid->Files().Count(), 0);
        QVERIFY(!m_grid->HasThread());
    }
    // Stopping while thumbnails are delivered, then destroying the grid mid-listing.
    m_grid->SetDirectory(dir);
    QTRY_VERIFY_WITH_TIMEOUT(m_grid->Files().Count() == 20 && !m_grid->Scanning(), IdleTimeoutMs);
    m_grid->StopThread();
    QVERIFY(!m_grid->HasThread());
    m_grid->SetDirectory(dir);
    // Destroys the grid right after a listing was started. The pointer is then cleared so that
    // cleanup() does not delete it a second time.
    delete m_grid;
    m_grid = nullptr;
}

void TestThumbnail::emptyDirectoryLeavesNoWorkerAndNoScanText() {
    const QString dir = makeFolder("clear");
    for (int i = 0; i < 10; ++i)
        writePhoto(dir + QString("/%1.jpg").arg(i), Qt::red);
    m_grid->SetDirectory(dir);
    QThread::msleep(20); // the worker has posted "scan started" and waits in its first call
    // A null directory name stops the running worker and starts no new one, so HasThread() has to
    // be false at once, without a wait.
    m_grid->SetDirectory(QString());
    QVERIFY(!m_grid->HasThread());
    // What the stopped worker posted is delivered now and must change nothing.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_grid->Files().Count(), 0);
    QCOMPARE(m_grid->RowCount(), 1);
    QVERIFY(!m_grid->HasThread());
    QVERIFY(!m_grid->Scanning());
}

void TestThumbnail::updateFileRereadsCaption() {
    const QString dir = makeFolder("update");
    writePhoto(dir + "/p.jm", Qt::red);
    record(1, "10x15").SaveToFile(dir + "/p.jm.dpof");
    writePhoto(dir + "/q.jm", Qt::red);
    m_grid->SetDirectory(dir);
    waitIdle(*m_grid);
    QCOMPARE(m_grid->Files().Objects(0).Caption, record(1, "10x15").GetComment());

    record(5, "10x15").SaveToFile(dir + "/p.jm.dpof");
    // The caption is compared directly after the call, so UpdateFile() has to reread the record
    // before it returns.
    m_grid->UpdateFile(0);
    QCOMPARE(m_grid->Files().Objects(0).Caption, record(5, "10x15").GetComment());
    // No record, a broken record and a bad index keep what is there.
    m_grid->UpdateFile(1);
    QCOMPARE(m_grid->Files().Objects(1).Caption, QStringLiteral("q"));
    writeBytes(dir + "/p.jm.dpof", "TPF0 broken");
    m_grid->UpdateFile(0);
    QCOMPARE(m_grid->Files().Objects(0).Caption, record(5, "10x15").GetComment());
    // Two entries give the valid indexes 0 and 1, so these are one past the end and one before the
    // start. Nothing is compared afterwards: the calls only have to return.
    m_grid->UpdateFile(2);
    m_grid->UpdateFile(-1);
}

// 190 and 191 are the two sides of the step from one column to two. The column widths that follow
// are 128 for 723, 110 for 190 and 55 for 191.
void TestThumbnail::columnCount_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("723") << 723 << 5;
    QTest::newRow("190") << 190 << 1;
    QTest::newRow("191") << 191 << 2;
}

void TestThumbnail::columnCount() {
    QFETCH(int, width);
    QFETCH(int, columns);
    const QString dir = makeFolder("columns");
    for (int i = 0; i < 6; ++i)
        writePhoto(dir + QString("/%1.jpg").arg(i), Qt::red);
    // As the main window does on every resize.
    connect(m_grid, &TThumbnail::OnResize, m_grid,
            [this] { m_grid->SetColCount(TThumbnail::ColumnsForWidth(m_grid->width())); });
    // The height differs from the 500 set in init(), so a resize event is sent even in the case
    // that keeps the width at 723.
    m_grid->resize(width, 600);
    QCOMPARE(m_grid->ColCount(), columns);
    m_grid->SetDirectory(dir);
    waitIdle(*m_grid);
    QCOMPARE(m_grid->DefaultColWidth(), (width - 80) / columns);
    // Rows are rounded up: 6 files make 2 rows in 5 columns, 6 rows in 1 column and 3 rows in 2
    // columns.
    QCOMPARE(m_grid->RowCount(), (6 + columns - 1) / columns);

    // The last entry sits in the last column of its row.
    QSignalSpy spy(m_grid, &TThumbnail::OnCellClick);
    const QRect cell = m_grid->CellRect((6 - 1) % columns, (6 - 1) / columns);
    // An empty rectangle means that the row is scrolled out of view. The rectangle is asked for
    // again below because scrolling moves the cell.
    if (cell.isEmpty())
        m_grid->SetTopRow((6 - 1) / columns);
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {},
                      m_grid->CellRect((6 - 1) % columns, (6 - 1) / columns).center());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy[0][0].toInt(), 5);
}

void TestThumbnail::scrollsWhileThumbnailsArrive() {
    const QString dir = makeFolder("large");
    QImage img(1200, 800, QImage::Format_RGB32);
    img.fill(QColor(200, 120, 40));
    // A larger picture gives the worker more to do for each thumbnail. It is encoded once and then
    // copied, which is quicker than encoding it 300 times.
    QVERIFY(img.save(dir + "/0.jpg", "JPG"));
    for (int i = 1; i < 300; ++i)
        QVERIFY(QFile::copy(dir + "/0.jpg", dir + QString("/%1.jpg").arg(i)));

    m_grid->SetDirectory(dir);
    // Waits for the list only and not with waitIdle(), because the steps that follow are meant to
    // run while thumbnails are still being made.
    QTRY_VERIFY_WITH_TIMEOUT(!m_grid->Scanning() && m_grid->Files().Count() == 300, IdleTimeoutMs);
    QCOMPARE(m_grid->RowCount(), 60);
    // The GUI thread answers scrolling while the worker still makes thumbnails.
    m_grid->verticalScrollBar()->setValue(m_grid->verticalScrollBar()->maximum());
    // Of 60 rows the last screenful starts at 60 less the visible ones, so row 59 is on screen for
    // the click on column 4, which is entry 299.
    QCOMPARE(m_grid->TopRow(), 60 - m_grid->VisibleRowCount());
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, m_grid->CellRect(4, 59).center());
    m_grid->viewport()->grab();
    waitIdle(*m_grid);
    for (int i = 0; i < 300; ++i)
        QVERIFY(m_grid->Files().Objects(i).Offset >= 0);
    const QImage shot = m_grid->viewport()->grab().toImage();
    QVERIFY(near(shot.pixel(pictureCentre(*m_grid, 299)), QColor(200, 120, 40)));
}

void TestThumbnail::smallPictureBudgetStillShowsEveryCell() {
    const QString dir = makeFolder("budget");
    const int count = 40;
    QList<QColor> colours;
    for (int i = 0; i < count; ++i) {
        // Forty hues from 0 to 351 degrees, no two the same. Neighbours differ by at most about 35
        // in a channel, which near() accepts, so a swap between neighbours is caught by the
        // comparison of whole screens.
        colours << QColor::fromHsv(i * 9, 255, 230);
        // Two digits with a leading zero, such as 07.jpg, so that the list index equals i and
        // colours can be looked up by it.
        writePhoto(dir + QString("/%1.jpg").arg(i, 2, 10, QChar('0')), colours.last());
    }
    m_grid->SetDirectory(dir);
    waitIdle(*m_grid);
    QCOMPARE(m_grid->Files().Count(), count);
    // One row is added for the one that may be cut off at the bottom. The test needs more pictures
    // than fit on one screen, or there would be nothing to scroll.
    const int visible = (m_grid->VisibleRowCount() + 1) * m_grid->ColCount();
    QVERIFY(visible < count);

    // What every screen looks like when the memory holds all pictures.
    QList<QImage> roomy;
    for (int top = 0; top <= m_grid->verticalScrollBar()->maximum(); ++top) {
        m_grid->SetTopRow(top);
        roomy << m_grid->viewport()->grab().toImage();
    }

    // Room for two pictures: painting a screen pushes out cells of that very screen, which must
    // come back from the cache file the next time, scrolling up and down alike.
    const QSize picture(m_grid->DefaultColWidth() - 10, m_grid->DefaultColWidth() - 13);
    // Four bytes per pixel: a picture of 118 by 115 takes 54280 bytes, so the budget is 108560.
    m_grid->SetPictureBudget(2 * picture.width() * picture.height() * 4);
    for (int pass = 0; pass < 2; ++pass) {
        for (int top = m_grid->verticalScrollBar()->maximum(); top >= 0; --top) {
            m_grid->SetTopRow(top);
            const QImage shot = m_grid->viewport()->grab().toImage();
            QVERIFY(m_grid->Pictures().Count() <= 2);
            // roomy was filled from row 0 upwards, so its index is the top row. The whole image
            // must match, which also covers captions and frames.
            QCOMPARE(shot, roomy.at(top));
            for (int row = top; row <= top + m_grid->VisibleRowCount(); ++row)
                for (int col = 0; col < m_grid->ColCount(); ++col) {
                    const int index = row * m_grid->ColCount() + col;
                    // Skips cells past the last entry, cells out of view and cells cut off at the
                    // bottom, whose centre might lie outside the grabbed image.
                    if (index < count && !m_grid->CellRect(col, row).isEmpty() &&
                        m_grid->CellRect(col, row).bottom() < shot.height())
                        QVERIFY2(near(shot.pixel(pictureCentre(*m_grid, index)), colours.at(index)),
                                 qPrintable(QString::number(index)));
                }
        }
    }

    // A budget smaller than one picture keeps none and still paints them all.
    m_grid->SetPictureBudget(1);
    m_grid->SetTopRow(0);
    QCOMPARE(m_grid->viewport()->grab().toImage(), roomy.at(0));
    QCOMPARE(m_grid->Pictures().Count(), 0);
}

// Entries made before fingerprints have none beside them: the grid fingerprints their thumbnails
// in the background and marks the repeats once they are known.
void TestThumbnail::repeatsOfAnOrderWithoutFingerprintsAreMarked() {
    // The trailing slash is needed because file names are appended to dir directly.
    const QString dir = makeFolder("old") + QLatin1Char('/');
    // The same thumbnail in every entry: p2 repeats p1 in the same format and paper, p3 is 20x30.
    WriteOrderEntry(dir, "p1", 1);
    WriteOrderEntry(dir, "p2", 2);
    WriteOrderEntry(dir, "p3", 1, "20x30");
    // A picture with detail, the same in each thumbnail.
    QImage picture(134, 200, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 134, 200);
    gradient.setColorAt(0, Qt::yellow);
    gradient.setColorAt(1, Qt::darkBlue);
    painter.fillRect(picture.rect(), gradient);
    painter.fillRect(20, 30, 50, 60, Qt::red);
    // Painting has to be finished before the image is saved.
    painter.end();
    for (const char* base : {"p1", "p2", "p3"})
        QVERIFY(picture.save(dir + base + ".jm", "JPG", 90));
    // Makes sure the case is the intended one: with a fingerprint already beside the entry, the
    // background work would not be tested.
    QVERIFY(!QFileInfo::exists(EntryFingerprintPath(dir + "p1.jm")));
    m_grid->SetDirectory(dir);
    QTRY_VERIFY_WITH_TIMEOUT(!m_grid->HasThread() && !m_grid->Scanning(), IdleTimeoutMs);
    QCOMPARE(m_grid->Files().Count(), 3);
    // The first of two equal entries stays unmarked and the second names it by its base name. The
    // third shows the same picture but is ordered as 20x30, so it is no repeat.
    QCOMPARE(m_grid->Files().Objects(0).RepeatOf, QString());
    QCOMPARE(m_grid->Files().Objects(1).RepeatOf, QStringLiteral("p1"));
    QCOMPARE(m_grid->Files().Objects(2).RepeatOf, QString());
}

// Supplies main() with an application object for the widgets. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestThumbnail)
#include "tst_thumbnail.moc"
