// Placing photos on print canvases, the kernel resampler and the blur.

#include "imaging/ImgUtils.h"
#include "imaging/Resampler.h"

#include <QScopeGuard>
#include <QtTest>

namespace {

// A picture whose pixel encodes its own coordinates: red/green = x low/high, blue/alpha-free
// row in the other channels, so a copied region can be located exactly.
TBitmap32 coordinates(int w, int h) {
    // The column (x) may use 16 bits and the row (y) 15, as the top alpha bit is always set. The
    // pixel at (300, 260) gets red 44, green 1, blue 4 and alpha 0x81.
    TBitmap32 img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgba(x & 0xFF, x >> 8, y & 0xFF, 0x80 | (y >> 8));
    }
    return img;
}

// The inverse of coordinates(): it joins low and high bytes again and drops the marker bit from
// alpha. Red 44 and green 1 give back 44 + 256 = 300.
QPoint sourceOf(QRgb c) {
    return QPoint(qRed(c) | (qGreen(c) << 8), qBlue(c) | ((qAlpha(c) & 0x7F) << 8));
}

TBitmap32 solid(int w, int h, QRgb c) {
    TBitmap32 img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// Bounding box of the pixels that differ from the background.
QRect painted(const TBitmap32& img, QRgb background) {
    // Starts null, and uniting a null rectangle with a pixel gives that pixel. A null result
    // therefore means that the whole picture has the background colour, which several tests rely
    // on.
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != background)
                r |= QRect(x, y, 1, 1);
    return r;
}

} // namespace

// Placement tests locate the drawn or copied area through painted() and sourceOf(). Resampler
// tests compare pixels instead, against a known colour, a tolerance or a second drawing of the
// same picture.
class TestFitCrop : public QObject {
    Q_OBJECT

private slots:
    void fitPlacement_data();
    void fitPlacement();
    void fitWithoutRotationKeepsUncoveredPixels();
    void cropRegion_data();
    void cropRegion();
    void emptySourceGivesWhitePrint();
    void kernels_data();
    void kernels();
    void reductionCountsEveryPixel();
    void largeStretchEqualsItsHalves();
    void everyPassGivesThePlainBytes_data();
    void everyPassGivesThePlainBytes();
    void blur();
};

void TestFitCrop::fitPlacement_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QSize>("finalTarget");
    QTest::addColumn<QRect>("placed");
    // The smaller of 1800/4000 = 0.45 and 1200/3000 = 0.4 decides, giving 1600x1200 with (1800 -
    // 1600) / 2 = 100 left on either side.
    QTest::newRow("4000x3000 into 1800x1200")
        << QSize(4000, 3000) << QSize(1800, 1200) << QSize(1800, 1200) << QRect(100, 0, 1600, 1200);
    // The target becomes 1200x1800 first. The scale is again 0.4, so 1200x1600 is placed with 100
    // rows free above and below.
    QTest::newRow("portrait turns the target")
        << QSize(3000, 4000) << QSize(1800, 1200) << QSize(1200, 1800) << QRect(0, 100, 1200, 1600);
    QTest::newRow("square target never turns") << QSize(300, 400) << QSize(500, 500) << QSize(500, 500)
                                               << QRect(62, 0, 375, 500); // (500 - 375) div 2
    QTest::newRow("square photo never turns it")
        << QSize(400, 400) << QSize(300, 200) << QSize(300, 200) << QRect(50, 0, 200, 200);
    // The factor is min(300/60, 100/40) = 2.5, which makes 150x100 and leaves 75 on the left.
    QTest::newRow("small photo is enlarged")
        << QSize(60, 40) << QSize(300, 100) << QSize(300, 100) << QRect(75, 0, 150, 100);
}

void TestFitCrop::fitPlacement() {
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(QSize, finalTarget);
    QFETCH(QRect, placed);
    const QRgb red = qRgb(200, 10, 10);
    TBitmap32 src = solid(source.width(), source.height(), red);
    // The kernel is set on the source picture, as FitBmpToAnother() has no parameter for it in
    // these calls.
    SetKernelResampler(src, CubicKernelName);
    // Left unfilled on purpose of the comparison below: the margins must be painted white by the
    // call itself.
    TBitmap32 dst(target, QImage::Format_ARGB32);
    FitBmpToAnother(dst, src);
    QCOMPARE(dst.size(), finalTarget);
    QCOMPARE(painted(dst, 0xFFFFFFFF), placed);
    QCOMPARE(dst.pixel(placed.center()), red);

    // The same placement with a background of the caller's choice, so the box must not depend on
    // the colour.
    TBitmap32 grey(target, QImage::Format_ARGB32);
    FitBmpToAnother(grey, src, QRgb(0xFF808080));
    QCOMPARE(painted(grey, 0xFF808080), placed);
}

void TestFitCrop::fitWithoutRotationKeepsUncoveredPixels() {
    TBitmap32 src = solid(300, 400, qRgb(0, 0, 255));
    TBitmap32 dst = solid(320, 160, qRgb(255, 0, 255));
    // With false the canvas keeps its shape and its old pixels. The photo shrinks by 160/400 = 0.4
    // to 120x160 and starts at (320 - 120) / 2 = 100, so magenta stays on both sides.
    FitBmpToAnother(dst, src, false);
    QCOMPARE(dst.size(), QSize(320, 160));
    QCOMPARE(dst.pixel(0, 80), qRgb(255, 0, 255));
    QCOMPARE(dst.pixel(319, 80), qRgb(255, 0, 255));
    QCOMPARE(painted(dst, qRgb(255, 0, 255)), QRect(100, 0, 120, 160));

    TBitmap32 turned = solid(320, 160, qRgb(255, 0, 255));
    FitBmpToAnother(turned, src, true);
    QCOMPARE(turned.size(), QSize(160, 320));
}

void TestFitCrop::cropRegion_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QSize>("finalTarget");
    QTest::addColumn<QRect>("region");
    // Targets of exactly the region's size make the stretch a plain copy, so the region is exact.
    QTest::newRow("4000x3000: 4000x2667 at (0,166)")
        << QSize(4000, 3000) << QSize(4000, 2667) << QSize(4000, 2667) << QRect(0, 166, 4000, 2667);
    // The target turns to 2667x4000. The full height is used and 3000 - 2667 = 333 columns are
    // cut, of which 333 div 2 = 166 lie on the left.
    QTest::newRow("3000x4000 turned: 2667x4000 at (166,0)")
        << QSize(3000, 4000) << QSize(4000, 2667) << QSize(2667, 4000) << QRect(166, 0, 2667, 4000);
    // The target turns to 500x200, so the full width is kept and the region starts at row (500 -
    // 200) / 2 = 150.
    QTest::newRow("square photo turns a portrait target")
        << QSize(500, 500) << QSize(200, 500) << QSize(500, 200) << QRect(0, 150, 500, 200);
}

void TestFitCrop::cropRegion() {
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(QSize, finalTarget);
    QFETCH(QRect, region);
    const TBitmap32 src = coordinates(source.width(), source.height());
    TBitmap32 dst(target, QImage::Format_ARGB32);
    CentralCropBmp(dst, src);
    QCOMPARE(dst.size(), finalTarget);
    // At a scale of one the two opposite corners fix both the offset and the extent of the region,
    // so the pixels between need no comparison.
    QCOMPARE(sourceOf(dst.pixel(0, 0)), region.topLeft());
    QCOMPARE(sourceOf(dst.pixel(dst.width() - 1, dst.height() - 1)), region.bottomRight());
}

void TestFitCrop::emptySourceGivesWhitePrint() {
    TBitmap32 dst(1795, 1205, QImage::Format_ARGB32);
    // Filled with black first, so that white afterwards can come only from the call.
    dst.fill(Qt::black);
    FitBmpToAnother(dst, TBitmap32());
    QCOMPARE(dst.size(), QSize(1795, 1205));
    QVERIFY(painted(dst, 0xFFFFFFFF).isNull());
    dst.fill(Qt::black);
    CentralCropBmp(dst, TBitmap32());
    QCOMPARE(dst.size(), QSize(1795, 1205));
    QVERIFY(painted(dst, 0xFFFFFFFF).isNull());
}

void TestFitCrop::kernels_data() {
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<QSize>("target");
    // Nine rows: three kernels, each with one target smaller than the 120x80 source and two larger
    // ones.
    for (const char* k : {"TCubicKernel", "TLinearKernel", ""})
        for (QSize t : {QSize(37, 23), QSize(150, 90), QSize(400, 260)})
            QTest::addRow("%s %dx%d", *k ? k : "nearest", t.width(), t.height()) << QString(k) << t;
}

void TestFitCrop::kernels() {
    // A flat colour stays flat, and a horizontal ramp stays a monotonic ramp, whatever the scale.
    QFETCH(QString, kernel);
    QFETCH(QSize, target);
    TBitmap32 flat = solid(120, 80, qRgba(17, 130, 240, 255));
    SetKernelResampler(flat, kernel);
    TBitmap32 dst(target, QImage::Format_ARGB32);
    CentralCropBmp(dst, flat, false);
    // The comparison is exact, so the kernel weights must add up without rounding loss, also at
    // the borders, where a kernel reaches beyond the picture.
    QVERIFY(painted(dst, qRgba(17, 130, 240, 255)).isNull());

    TBitmap32 ramp(120, 80, QImage::Format_ARGB32);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            ramp.setPixel(x, y, qRgb(2 * x, 2 * x, 2 * x));
    // The ramp climbs by 2 per column, from 0 to 238, and so stays within a byte.
    SetKernelResampler(ramp, kernel);
    CentralCropBmp(dst, ramp, false);
    // Equal neighbours are allowed, because an enlarged ramp may repeat a value.
    for (int x = 1; x < dst.width(); ++x)
        QVERIFY(qRed(dst.pixel(x, dst.height() / 2)) >= qRed(dst.pixel(x - 1, dst.height() / 2)));
    // The middle of columns 0 to 119 is 59.5, hence 119. The tolerance is the ramp's climb over
    // one output pixel plus 2: about 8.5 at a width of 37 and 2.6 at 400.
    const double expectedMid = 2 * 59.5;
    QVERIFY(std::abs(qRed(dst.pixel(dst.width() / 2, 0)) - expectedMid) <= 2 * 120.0 / dst.width() + 2);
}

void TestFitCrop::reductionCountsEveryPixel() {
    // One white column in eight: reduced eightfold, every output column sees it (about 255/8),
    // which a kernel that is not widened would miss or alias.
    for (const char* kernel : {"TCubicKernel", "TLinearKernel"}) {
        TBitmap32 lines(800, 16, QImage::Format_ARGB32);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 800; ++x)
                lines.setPixel(x, y, x % 8 == 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        SetKernelResampler(lines, kernel);
        // Both directions shrink eightfold, 800 to 100 and 16 to 2, so the crop cuts nothing off
        // and the line pattern keeps its phase.
        TBitmap32 dst(100, 2, QImage::Format_ARGB32);
        CentralCropBmp(dst, lines, false);
        // The two columns at either end are left out, since there a widened kernel extends past
        // the picture. The rest must lie between 26 and 38.
        for (int x = 2; x < 98; ++x)
            QVERIFY2(std::abs(qRed(dst.pixel(x, 1)) - 32) <= 6,
                     qPrintable(QString("%1 at %2: %3").arg(kernel).arg(x).arg(qRed(dst.pixel(x, 1)))));
    }
}

void TestFitCrop::largeStretchEqualsItsHalves() {
    // A print-sized stretch is shared between two threads when a processor is free; every row
    // must come out as when each half is drawn alone (small enough to stay on one thread).
    TBitmap32 noise(1500, 1000, QImage::Format_ARGB32);
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    quint32 seed = 7;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            // Unsigned arithmetic wraps at 32 bits by definition, and qRgba() keeps the low eight
            // bits of each shifted value.
            seed = seed * 1664525u + 1013904223u;
            noise.setPixel(x, y, qRgba(seed >> 24, seed >> 16, seed >> 8, 255));
        }
    const QRect whole(0, 0, 1000, 700);
    for (TKernelKind kind : {TKernelKind::Cubic, TKernelKind::Linear}) {
        TBitmap32 full(whole.size(), QImage::Format_ARGB32), top(1000, 350, QImage::Format_ARGB32),
            bottom(1000, 350, QImage::Format_ARGB32);
        StretchDraw(full, whole, noise, noise.rect(), kind);
        // The target rectangle stays 700 high although the canvas has 350 rows, so the scale is
        // that of the full drawing and the lower half is clipped away.
        StretchDraw(top, whole, noise, noise.rect(), kind);
        // Moved up by 350, so that row 350 of the full drawing lands on row 0 here with the same
        // source position.
        StretchDraw(bottom, whole.translated(0, -350), noise, noise.rect(), kind);
        QCOMPARE(full.copy(0, 0, 1000, 350), top);
        QCOMPARE(full.copy(0, 350, 1000, 350), bottom);
    }
}

// The vector passes are shortcuts of the plain one: forced in turn, each must give its bytes on
// odd widths (tails shorter than a vector) and rectangles that end between pixels.
void TestFitCrop::everyPassGivesThePlainBytes_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QRectF>("region");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("kind");
    for (const TKernelKind kind : {TKernelKind::Cubic, TKernelKind::Linear}) {
        const char* name = kind == TKernelKind::Cubic ? "cubic" : "linear";
        // A width of 333 leaves 1 pixel over after groups of four and 5 after groups of eight.
        QTest::addRow("reduce odd widths, %s", name)
            << QSize(997, 61) << QRectF(0, 0, 997, 61) << QSize(333, 23) << int(kind);
        // A source one pixel wide makes every horizontal sample fall on the same column or outside
        // the picture.
        QTest::addRow("enlarge 1 to 7 wide, %s", name)
            << QSize(1, 5) << QRectF(0, 0, 1, 5) << QSize(7, 11) << int(kind);
        // The region ends at 412.625 and 305.375, inside the 501x377 source but between pixels on
        // both axes.
        QTest::addRow("fractional region, %s", name)
            << QSize(501, 377) << QRectF(12.375, 3.5, 400.25, 301.875) << QSize(211, 157) << int(kind);
        QTest::addRow("fractional enlarge, %s", name)
            << QSize(64, 48) << QRectF(0.5, 0.25, 40.5, 30.125) << QSize(129, 95) << int(kind);
    }
}

void TestFitCrop::everyPassGivesThePlainBytes() {
    QFETCH(QSize, source);
    QFETCH(QRectF, region);
    QFETCH(QSize, target);
    QFETCH(int, kind);
    TBitmap32 noise(source, QImage::Format_ARGB32);
    quint32 seed = 11;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // Alpha is noise too, so the passes are compared on all four channels.
            noise.setPixel(x, y, qRgba(seed >> 24, seed >> 16, seed >> 8, seed >> 3));
        }
    const auto draw = [&] {
        TBitmap32 out(target, QImage::Format_ARGB32);
        // Gives each run the same starting pixels. Without it, anything left undrawn would compare
        // as leftover memory.
        out.fill(0);
        StretchDraw(out, out.rect(), noise, region, TKernelKind(kind));
        return out;
    };
    // The forced pass outlives the call that sets it. The guard puts the fastest one back even
    // when a failed check returns early, so later drawing is not affected.
    const auto fastest = qScopeGuard([] { ForceResamplerPass(TResamplerPass::Fastest); });
    // The plain pass is the reference for the others and has to be available, so a refusal here
    // fails the test instead of skipping it.
    QVERIFY(ForceResamplerPass(TResamplerPass::Plain));
    const TBitmap32 plain = draw();
    for (const TResamplerPass pass : {TResamplerPass::Sse2, TResamplerPass::Avx2})
        if (ForceResamplerPass(pass)) // else not on this processor
            QVERIFY2(draw() == plain, pass == TResamplerPass::Sse2 ? "SSE2" : "AVX2");
}

void TestFitCrop::blur() {
    TBitmap32 img(9, 7, QImage::Format_ARGB32);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            img.setPixel(x, y, qRgba(x * 25, y * 30, (x * y) % 256, (x * 31 + y * 7) % 256));
    // copy() makes a separate picture, which keeps img unchanged as the reference for the
    // comparisons below.
    TBitmap32 same = img.copy();
    GaussianBlur(same, 0);
    QCOMPARE(same, img);

    TBitmap32 blurred = img.copy();
    GaussianBlur(blurred, 3);
    QVERIFY(blurred != img);
    // The blur works on colour alone: alpha differs from pixel to pixel here and must come back
    // exactly.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            QCOMPARE(qAlpha(blurred.pixel(x, y)), qAlpha(img.pixel(x, y)));

    // One pass on a flat picture changes nothing; a lone dot spreads to its diagonal neighbours.
    TBitmap32 dot(5, 5, QImage::Format_ARGB32);
    dot.fill(qRgba(0, 0, 0, 200));
    // The dot differs from its surroundings in colour and not in alpha, so the expected alpha is
    // 200 throughout.
    dot.setPixel(2, 2, qRgba(200, 200, 200, 200));
    SplitBlur32(dot, 1);
    // Three of the four pixels read are black and one is 200, so the average is 200 / 4 = 50.
    QCOMPARE(dot.pixel(1, 1), qRgba(50, 50, 50, 200)); // reads (0,0),(2,0),(0,2),(2,2)
    // This corner is two steps from the dot, out of reach of a pass with radius 1.
    QCOMPARE(dot.pixel(4, 0), qRgba(0, 0, 0, 200));
}

// Creates no GUI application, which suffices because these tests work on images in memory and open
// no window.
QTEST_GUILESS_MAIN(TestFitCrop)
#include "tst_fitcrop.moc"
