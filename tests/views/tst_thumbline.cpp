/*
 * Drives a real thumbnail strip widget through insertion, selection, scrolling and painting, and
 * checks the results by reading its state and the exact pixels it renders. Before the tests run, a
 * small icon theme is written to a temporary directory, so the colour of each type icon is known.
 * A test that needs a strip of fixed size builds its own through one helper, writes the files it
 * inserts, then inspects the list, the scroll bar, the signal count or the rendered image. The
 * temporary directory and the process-wide icon theme are shared between tests, so a test that
 * changes the theme has to put it back.
 */
#include "common/Errors.h"
#include "views/ShlIcons.h"
#include "views/ThumbLine.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// These are compared with rendered pixels exactly. qRgb sets alpha to 255, so the pixels they are
// compared with must be opaque too.
const QRgb Box = qRgb(240, 240, 240);
const QRgb Touch = qRgb(255, 210, 255);

// Aborts the whole run on failure through qFatal, since QVERIFY returns without a value and cannot
// be used in a function that returns one. An existing file is overwritten, which lets several
// tests reuse a name such as item.txt. The path is handed back so that a call can sit inside
// InsertFile.
QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The 3:2 size matters to pictureThumbnails: fitted into a 100-pixel square it is about 66 rows
// high, leaving white bands of some 17 rows. The image format follows from the file's suffix.
QString writePicture(const QString& path, QColor color) {
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(color);
    if (!image.save(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A strip as the special-order window has it: thumbnails of 100 pixels, a 12-pixel font.
std::unique_ptr<TThumbLine> makeStrip(int width) {
    auto strip = std::make_unique<TThumbLine>();
    QFont font = strip->font();
    font.setPixelSize(12);
    strip->setFont(font);
    strip->SetThumbSize(100);
    // Resized last and with the strip's own height, so only the width is imposed and the height
    // that follows from font and thumbnail size is kept for itemGeometry to check.
    strip->resize(width, strip->height());
    return strip;
}

// Only x varies, because the items lie in one row; y = 50 falls inside the thumbnails of a strip
// from makeStrip.
void press(TThumbLine& strip, int x, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(&strip, button, {}, QPoint(x, 50));
}

} // namespace

class TestThumbLine : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots. A slot named with the suffix _data supplies
    // the rows for the test of the same name.
    void initTestCase();
    void insertAtFrontReverses();
    void insertOutsideTheListIsRefused();
    void itemGeometry();
    void scrollRange_data();
    void scrollRange();
    void ownerDeletionsFollowTheScrollRange();
    void pressSelects_data();
    void pressSelects();
    void highlightOnlyWhileHeld();
    void selectedIndexSetter();
    void pictureThumbnails();
    void otherFilesShowTheirTypeIcon();
    void noIconGivesAWhiteSquare();
    void cacheGoesWithTheStrip();

private:
    // One directory serves the whole run and is removed with the test object.
    QTemporaryDir m_dir;
    QString m_theme;
};

void TestThumbLine::initTestCase() {
    // A theme of our own, so the type icons are known: PDF red, the generic binary icon blue, ZIP a
    // green square in a transparent border.
    m_theme = m_dir.path() + "/icons";
    QDir().mkpath(m_theme + "/test/32x32/mimetypes");
    writeFile(m_theme + "/test/index.theme", "[Icon Theme]\nName=test\nDirectories=32x32/mimetypes\n\n"
                                             "[32x32/mimetypes]\nSize=32\nContext=MimeTypes\nType=Fixed\n");
    for (const auto& [name, color] :
         {std::pair{"application-pdf", Qt::red}, {"application-octet-stream", Qt::blue}}) {
        QImage icon(32, 32, QImage::Format_ARGB32);
        icon.fill(color);
        QVERIFY(icon.save(m_theme + "/test/32x32/mimetypes/" + name + ".png"));
    }
    QImage bordered(32, 32, QImage::Format_ARGB32);
    bordered.fill(Qt::transparent);
    // Rows and columns 8 to 23 are filled, a 16-pixel square in the middle of the 32-pixel icon.
    // qRgb makes these pixels opaque while the rest stay transparent.
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x)
            bordered.setPixel(x, y, qRgb(0, 160, 0));
    QVERIFY(bordered.save(m_theme + "/test/32x32/mimetypes/application-zip.png"));
    QIcon::setThemeSearchPaths({m_theme});
    QIcon::setThemeName("test");
    // The fallback is set to the same theme, so an icon missing from it is not taken from a
    // fallback theme of the desktop.
    QIcon::setFallbackThemeName("test");
}

void TestThumbLine::insertAtFrontReverses() {
    auto strip = makeStrip(729);
    // Each insertion at 0 pushes the earlier entries back, so a, b, c end up as c, b, a.
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        strip->InsertFile(writeFile(m_dir.filePath(name), "x"), name, 0);
    QCOMPARE(strip->Files().Count(), 3);
    QCOMPARE(strip->Files().Paths(),
             (QStringList{m_dir.filePath("c.txt"), m_dir.filePath("b.txt"), m_dir.filePath("a.txt")}));
    QCOMPARE(strip->Files().Objects(0).Caption, QString("c.txt"));
    for (int i = 0; i < 3; ++i)
        QVERIFY(strip->Files().Objects(i).Offset >= 0);
    // Index 3 equals the count and is accepted as an append. The same path may stand in the list
    // twice.
    strip->InsertFile(m_dir.filePath("a.txt"), QString(), 3);
    QCOMPARE(strip->Files().Strings(3), m_dir.filePath("a.txt"));
}

void TestThumbLine::insertOutsideTheListIsRefused() {
    auto strip = makeStrip(729);
    const QString file = writeFile(m_dir.filePath("one.txt"), "x");
    // Insertion takes positions from 0 to the count, so an empty list accepts only 0. Deletion
    // takes 0 to count - 1, which is why Delete(1) fails below with one entry. A refused call
    // leaves the count as it was.
    QVERIFY_THROWS_EXCEPTION(PravixError, strip->InsertFile(file, "one", 1));
    QVERIFY_THROWS_EXCEPTION(PravixError, strip->InsertFile(file, "one", -1));
    QCOMPARE(strip->Files().Count(), 0);
    strip->InsertFile(file, "one", 0);
    QVERIFY_THROWS_EXCEPTION(PravixError, strip->Files().Delete(1));
    QCOMPARE(strip->Files().Count(), 1);
}

void TestThumbLine::itemGeometry() {
    auto strip = makeStrip(729);
    // An item is 10 pixels wider than its thumbnail: 110 for 100 here, 74 for the default 64
    // below.
    QCOMPARE(strip->ItemWidth(), 110);
    QCOMPARE(strip->ItemHeight(), 132);
    QCOMPARE(strip->height(), 132 + strip->ScrollBar()->sizeHint().height());
    TThumbLine plain;
    QCOMPARE(plain.ThumbSize(), 64);
    QCOMPARE(plain.ItemWidth(), 74);
    QCOMPARE(plain.SelectedIndex(), -1);
    QCOMPARE(plain.State(), TThumbLine::tlsIdle);
}

// The expected maximum is the number of entries less the whole items that fit, and not below 0. At
// width 729, 729 / 110 gives 6, so 7 entries leave 1. At width 50 no whole item fits, so 2 entries
// leave 2.
void TestThumbLine::scrollRange_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("maximum");
    QTest::newRow("5 of 6 that fit") << 729 << 5 << false << 0;
    QTest::newRow("6 of 6") << 729 << 6 << false << 0;
    QTest::newRow("7 of 6") << 729 << 7 << true << 1;
    QTest::newRow("narrower than one item") << 50 << 2 << true << 2;
}

void TestThumbLine::scrollRange() {
    QFETCH(int, width);
    QFETCH(int, entries);
    QFETCH(bool, shown);
    QFETCH(int, maximum);
    auto strip = makeStrip(width);
    const QString file = writeFile(m_dir.filePath("item.txt"), "x");
    for (int i = 0; i < entries; ++i)
        strip->InsertFile(file, QString(), 0);
    // isHidden is used because the strip itself is never shown here, and isVisible would be false
    // for the bar in every row.
    QCOMPARE(!strip->ScrollBar()->isHidden(), shown);
    QCOMPARE(strip->ScrollBar()->maximum(), maximum);
    // The page step stays at 1 even where no whole item fits: 50 / 110 is 0.
    QCOMPARE(strip->ScrollBar()->pageStep(), qMax(1, width / 110));
}

void TestThumbLine::ownerDeletionsFollowTheScrollRange() {
    auto strip = makeStrip(729);
    const QString file = writeFile(m_dir.filePath("item.txt"), "x");
    for (int i = 0; i < 8; ++i)
        strip->InsertFile(file, QString(), 0);
    QCOMPARE(strip->ScrollBar()->maximum(), 2);
    // Files() gives access to the strip's own list, so deleting through it must update the scroll
    // bar with no further call on the strip. Six items fit, so 8 entries give 2, 7 give 1 and none
    // hide the bar.
    strip->Files().Delete(0);
    QCOMPARE(strip->ScrollBar()->maximum(), 1);
    strip->Files().Clear();
    QVERIFY(strip->ScrollBar()->isHidden());
    QCOMPARE(strip->ScrollBar()->maximum(), 0);
}

// An item owns the pixels from just after its left edge up to and including its right edge, so
// with W = 110 item 0 takes 1 to 110 and item 1 starts at 111. The index is x / W rounded up, less
// 1, plus the scroll position. At x = 0 that gives -1 unscrolled, but 0 when scrolled by one. At x
// = 700 it gives 6, beyond the five entries, so nothing is selected.
void TestThumbLine::pressSelects_data() {
    QTest::addColumn<int>("scroll");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("index");
    QTest::newRow("left edge, at the start") << 0 << 0 << -1;
    QTest::newRow("x = 1") << 0 << 1 << 0;
    QTest::newRow("x = W") << 0 << 110 << 0;
    QTest::newRow("x = W + 1") << 0 << 111 << 1;
    QTest::newRow("past the last item") << 0 << 700 << -1;
    QTest::newRow("scrolled by one, x = W") << 1 << 110 << 1;
    QTest::newRow("scrolled by one, left edge") << 1 << 0 << 0;
}

void TestThumbLine::pressSelects() {
    QFETCH(int, scroll);
    QFETCH(int, x);
    QFETCH(int, index);
    auto strip = makeStrip(400);
    const QString file = writeFile(m_dir.filePath("item.txt"), "x");
    for (int i = 0; i < 5; ++i)
        strip->InsertFile(file, QString(), 0);
    // Set after the insertions, because a scroll bar clamps its value to its range. Three of the
    // five items fit into 400 pixels, so the maximum is 2 and a value of 1 holds.
    strip->ScrollBar()->setValue(scroll);
    strip->show();
    QSignalSpy selected(strip.get(), &TThumbLine::OnItemSelected);
    press(*strip, x);
    QCOMPARE(strip->SelectedIndex(), index);
    QCOMPARE(strip->State(), index >= 0 ? TThumbLine::tlsTouch : TThumbLine::tlsIdle);
    QCOMPARE(selected.size(), index >= 0 ? 1 : 0);
    // The index is the signal's second argument. The guard is needed because first() must not be
    // called on an empty spy.
    if (index >= 0)
        QCOMPARE(selected.first().at(1).toInt(), index);
}

void TestThumbLine::highlightOnlyWhileHeld() {
    auto strip = makeStrip(729);
    const QString file = writeFile(m_dir.filePath("item.txt"), "x");
    strip->InsertFile(file, QString(), 0);
    strip->InsertFile(file, QString(), 0);
    strip->show();
    // The outline runs from the box's corner, shrunk by one: (3, 3) for the first item, over the
    // thumbnail's corner.
    QVERIFY(strip->Render().pixel(3, 3) != Touch);

    QSignalSpy selected(strip.get(), &TThumbLine::OnItemSelected);
    // The right button selects and highlights like the left one, but does not emit OnItemSelected.
    press(*strip, 5, Qt::RightButton);
    QCOMPARE(strip->State(), TThumbLine::tlsTouch);
    QCOMPARE(selected.size(), 0);
    QCOMPARE(strip->Render().pixel(3, 3), Touch);
    QVERIFY(strip->Render().pixel(3 + 110, 3) != Touch);
    // The outline's bottom edge is below the caption: T + 7 + font height.
    QCOMPARE(strip->Render().pixel(50, 100 + 7 + 12 - 1), Touch);
    // A second press while one is held changes nothing.
    press(*strip, 115);
    QCOMPARE(strip->SelectedIndex(), 0);
    QTest::mouseRelease(strip.get(), Qt::RightButton, {}, QPoint(5, 50));
    QCOMPARE(strip->State(), TThumbLine::tlsIdle);
    QVERIFY(strip->Render().pixel(3, 3) != Touch);
    QCOMPARE(strip->SelectedIndex(), 0);

    // x = 115 lies just past 110 and so hits the second item, whose outline corner is one item
    // width further right, at (113, 3).
    press(*strip, 115);
    QCOMPARE(strip->Render().pixel(3 + 110, 3), Touch);
    // The button is still held here: leaving the widget ends the touch as a release would, and the
    // selection stays.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(strip.get(), &leave);
    QCOMPARE(strip->State(), TThumbLine::tlsIdle);
    QVERIFY(strip->Render().pixel(3 + 110, 3) != Touch);
    QCOMPARE(strip->SelectedIndex(), 1);
}

void TestThumbLine::selectedIndexSetter() {
    auto strip = makeStrip(729);
    const QString file = writeFile(m_dir.filePath("item.txt"), "x");
    for (int i = 0; i < 3; ++i)
        strip->InsertFile(file, QString(), 0);
    QSignalSpy selected(strip.get(), &TThumbLine::OnItemSelected);
    // Written out as try and catch, unlike the check for -2, because the message text is compared
    // as well.
    try {
        strip->SetSelectedIndex(5);
        QFAIL("index 5 of 3 accepted");
    } catch (const PravixError& e) {
        QCOMPARE(e.message(), QString("Элемент с таким индексом отсутствует в списке."));
    }
    QVERIFY_THROWS_EXCEPTION(PravixError, strip->SetSelectedIndex(-2));
    // -1 is accepted but changes nothing: it emits no signal, and further down it does not clear a
    // selection of 2.
    strip->SetSelectedIndex(-1);
    QCOMPARE(strip->SelectedIndex(), -1);
    QCOMPARE(selected.size(), 0);
    strip->SetSelectedIndex(2);
    QCOMPARE(strip->SelectedIndex(), 2);
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().at(1).toInt(), 2);
    strip->SetSelectedIndex(-1);
    QCOMPARE(strip->SelectedIndex(), 2);
}

void TestThumbLine::pictureThumbnails() {
    // The decision rests on the extension, in any letter case; these files need not exist. A bare
    // "jpg" without a dot does not count.
    QVERIFY(ThumbLine::IsImageFile("a.JPG"));
    QVERIFY(ThumbLine::IsImageFile("/x/b.jpeg"));
    QVERIFY(ThumbLine::IsImageFile("c.Png"));
    QVERIFY(!ThumbLine::IsImageFile("d.tiff"));
    QVERIFY(!ThumbLine::IsImageFile("e.pdf"));
    QVERIFY(!ThumbLine::IsImageFile("jpg"));

    auto strip = makeStrip(729);
    strip->InsertFile(writePicture(m_dir.filePath("green.png"), Qt::green), QString(), 0);
    // Its extension passes as a picture but its content cannot be decoded, so it still takes up an
    // item with a box.
    strip->InsertFile(writeFile(m_dir.filePath("broken.jpg"), "not a jpeg"), QString(), 1);
    const QImage shown = strip->Render();
    // Box from (2, 2) to (104, 104) exclusive; the 100-pixel thumbnail inside it from (3, 3).
    QCOMPARE(shown.pixel(2, 2), Box);
    QCOMPARE(shown.pixel(103, 103), Box);
    QCOMPARE(shown.pixel(1, 1), qRgb(255, 255, 255));
    QCOMPARE(shown.pixel(53, 53), qRgb(0, 255, 0));
    // A 3:2 picture fitted into the square leaves white above and below.
    QCOMPARE(shown.pixel(53, 4), qRgb(255, 255, 255));
    // A picture that cannot be read is a white square.
    QCOMPARE(shown.pixel(110 + 53, 53), qRgb(255, 255, 255));
    QCOMPARE(shown.pixel(110 + 2, 2), Box);
}

void TestThumbLine::otherFilesShowTheirTypeIcon() {
    const QString pdf = writeFile(m_dir.filePath("offer.pdf"), "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    // The length is given explicitly because the leading zero byte would otherwise end the string.
    const QString binary = writeFile(m_dir.filePath("data.bin"), QByteArray("\x00\x01\x02\xff", 4));
    const TBitmap32 image = GetGenericFileImage(pdf, 100, 100);
    QCOMPARE(image.size(), QSize(100, 100));
    QCOMPARE(image.pixel(50, 50), qRgb(255, 0, 0));
    // A red corner shows that the 32-pixel icon is scaled up to fill the whole 100-pixel square,
    // not centred at its own size.
    QCOMPARE(image.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(GetGenericFileImage(binary, 64, 64).pixel(32, 32), qRgb(0, 0, 255));
    // An icon's transparent parts are drawn onto white.
    const QString zip =
        writeFile(m_dir.filePath("photos.zip"), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    // Scaled from 32 to 100 pixels, the green square covers roughly 25 to 75, so the centre is
    // green and both corners lie in the transparent border.
    const TBitmap32 zipImage = GetGenericFileImage(zip, 100, 100);
    QCOMPARE(zipImage.pixel(50, 50), qRgb(0, 160, 0));
    QCOMPARE(zipImage.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(zipImage.pixel(99, 99), qRgb(255, 255, 255));

    auto strip = makeStrip(729);
    strip->InsertFile(pdf, QString(), 0);
    QCOMPARE(strip->Render().pixel(53, 53), qRgb(255, 0, 0));
}

void TestThumbLine::noIconGivesAWhiteSquare() {
    const QString theme = QIcon::themeName();
    QIcon::setThemeName("none-such");
    QIcon::setFallbackThemeName("none-such");
    const QString pdf = writeFile(m_dir.filePath("plain.pdf"), "%PDF-1.4\n");
    const TBitmap32 image = GetGenericFileImage(pdf, 100, 100);
    // The theme is restored before the comparisons, since a failing QCOMPARE leaves the function
    // at once and later tests would then run without icons.
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(theme);
    QCOMPARE(image.size(), QSize(100, 100));
    QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(50, 50), qRgb(255, 255, 255));
}

void TestThumbLine::cacheGoesWithTheStrip() {
    auto strip = makeStrip(729);
    strip->InsertFile(writePicture(m_dir.filePath("red.png"), Qt::red), QString(), 0);
    // The name is taken while the strip exists, as it is needed after the strip is destroyed.
    const QString cache = strip->CacheFileName();
    QVERIFY(!cache.isEmpty());
    // One 100 x 100 thumbnail at 4 bytes a pixel is 40000 bytes, so the file must hold more than
    // that after a single insertion.
    QVERIFY(QFileInfo(cache).size() > 100 * 100 * 4);
    strip.reset();
    QVERIFY(!QFile::exists(cache));
}

// Supplies main with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestThumbLine)
#include "tst_thumbline.moc"
