// The bulk print (reduced decode, fixed-point resampler) against a full-size decode placed with
// the cubic kernel in double precision: the fast way may differ only by rounding.

#include "ImagingFixtures.h"
#include "imaging/DecodedRows.h"
#include "imaging/JPEG_IO.h"
#include "imaging/RowSink.h"

#include <QBuffer>
#include <QColorSpace>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <mutex>
#include <new>
#include <thread>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace fixtures;

namespace {

// The cubic convolution kernel, even in x. It is 1 at 0 and 0 at 1 and 2, so a picture placed
// without scaling comes back unchanged. Halfway between two pixels the taps are 0.5625 at 0.5 and
// -0.0625 at 1.5, which add up to 1 over both sides.
double keys(double x) { // a = -0.5
    x = std::fabs(x);
    if (x < 1)
        return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2)
        return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0;
}

// Weights of output i: source index -> weight, the kernel widened by the reduction, taps beyond
// the picture folded onto its edge.
std::vector<std::pair<int, double>> taps(double start, double len, int outLen, int limit, int i) {
    // The kernel widens only when reducing. Enlarging keeps stretch at 1 and the radius at 2
    // source pixels; 1400 pixels onto 300 gives scale 4.67 and radius 9.33.
    const double scale = len / outLen, stretch = std::max(1.0, scale), radius = 2 * stretch;
    // Pixel centres lie at half positions, hence the two halves. With start 0 and scale 4, output
    // 0 is centred at 1.5, the middle of source pixels 0 to 3.
    const double centre = start + (i + 0.5) * scale - 0.5;
    std::vector<std::pair<int, double>> t;
    double sum = 0;
    // Takes the integers strictly inside the radius, since the kernel is 0 at its ends. Centre 1.5
    // with radius 8 gives j from -6 to 9, 16 taps.
    for (int j = int(std::floor(centre - radius)) + 1; j <= int(std::ceil(centre + radius)) - 1; ++j) {
        const double k = keys((j - centre) / stretch);
        // The limit is the whole picture, not the cropped region, so taps past a crop's edge still
        // read real neighbours. An index clamped more than once stays as separate entries, and
        // callers must add them all up.
        t.emplace_back(std::clamp(j, 0, limit - 1), k);
        sum += k;
    }
    // Sampled kernel values do not add up to exactly 1 at every phase; dividing by their sum keeps
    // a flat colour flat.
    for (auto& p : t)
        p.second /= sum;
    return t;
}

// Region of src stretched onto rect of the white sheet, in doubles.
void referenceStretch(QImage& sheet, const QRect& rect, const QImage& src, const QRect& region) {
    // Two passes: every source row is first resampled across into this buffer, then the columns
    // are resampled down from it. The values stay unrounded and unclamped in between, so overshoot
    // from the negative lobes reaches the second pass intact.
    std::vector<double> rows(size_t(src.height()) * rect.width() * 3);
    std::vector<std::vector<std::pair<int, double>>> tx;
    for (int x = 0; x < rect.width(); ++x)
        tx.push_back(taps(region.x(), region.width(), rect.width(), src.width(), x));
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            for (const auto& [sx, w] : tx[size_t(x)]) {
                const QRgb c = src.pixel(sx, y);
                double* o = &rows[(size_t(y) * rect.width() + x) * 3];
                o[0] += w * qRed(c), o[1] += w * qGreen(c), o[2] += w * qBlue(c);
            }
    // The only rounding in the reference. The clamp is needed because the kernel's negative lobes
    // can push a value below 0 or above 255 near sharp edges.
    const auto byte = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
    for (int y = 0; y < rect.height(); ++y) {
        const auto ty = taps(region.y(), region.height(), rect.height(), src.height(), y);
        for (int x = 0; x < rect.width(); ++x) {
            double v[3] = {};
            for (const auto& [sy, w] : ty)
                for (int c = 0; c < 3; ++c)
                    v[c] += w * rows[(size_t(sy) * rect.width() + x) * 3 + c];
            sheet.setPixel(rect.x() + x, rect.y() + y, qRgb(byte(v[0]), byte(v[1]), byte(v[2])));
        }
    }
}

// The print by the rules of placement, from the full-size upright picture.
QImage referencePrint(const QImage& photo, QSize canvas, bool crop) {
    const int sw = photo.width(), sh = photo.height();
    // The sheet turns to suit the photo: a 300x200 canvas becomes 200x300 for a 900x1400 photo. A
    // square photo turns a portrait canvas to landscape when cropping, but leaves the canvas as it
    // is when fitting.
    const bool dLand = canvas.height()<canvas.width(), dPort = canvas.height()> canvas.width();
    const bool sLand = sh<sw, sPort = sh> sw;
    if (crop ? ((dLand && sPort) || (!dLand && !sPort)) : ((dLand && sPort) || (dPort && sLand)))
        canvas.transpose();
    QImage sheet(canvas, QImage::Format_ARGB32);
    sheet.fill(0xFFFFFFFF);
    const int dw = canvas.width(), dh = canvas.height();
    if (crop) {
        // Finds the largest centred region with the sheet's proportions. For 1400x900 on 300x200,
        // 900 / 0.6667 = 1350 fits within 1400, so the region is 1350x900 starting at x = 25. The
        // arithmetic is in float, and nearbyint rounds ties to even by default: a 1x900 photo on
        // 200x300 gives a height of 1.5, taken as 2.
        const float a = float(dh) / float(dw);
        const bool fullHeight = float(sh) / a <= float(sw);
        const int rw = fullHeight ? int(std::nearbyint(float(sh) / a)) : sw;
        const int rh = fullHeight ? sh : int(std::nearbyint(float(sw) * a));
        referenceStretch(sheet, sheet.rect(), photo, QRect((sw - rw) / 2, (sh - rh) / 2, rw, rh));
    } else {
        // The tighter side decides the scale. For 1400x900 on 300x200, k = max(4.67, 4.5), giving
        // 300x193 placed at y = 3, with 3 white rows above and 4 below.
        const float k = std::max(float(sw) / float(dw), float(sh) / float(dh));
        const int w = int(std::nearbyint(float(sw) / k)), h = int(std::nearbyint(float(sh) / k));
        // A very thin photo can round to nothing: 1x900 on a 200x300 sheet has k = 3 and a width
        // of 0.33, so the sheet stays white.
        if (w > 0 && h > 0)
            referenceStretch(sheet, QRect((dw - w) / 2, (dh - h) / 2, w, h), photo, photo.rect());
    }
    return sheet;
}

// Both pictures must have the same size, as b is read at a's coordinates. Alpha is left out of the
// comparison.
double psnr(const QImage& a, const QImage& b) {
    double se = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                se += double(d) * d;
        }
    const double mse = se / (3.0 * a.width() * a.height());
    // Identical pictures would divide by zero, so they get 99, which passes the threshold of the
    // test.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Smooth photo-like content with detail down to a few pixels of the print.
QRgb scene(int x, int y, int w, int h) {
    const int r = 128 + int(90 * std::sin(x / 23.0) * std::cos(y / 31.0));
    // At the left edge the wave can take green down to 20 - 25 = -5, hence the clamp below. The
    // max keeps a picture 1 pixel wide from dividing by zero.
    const int g = x * 200 / std::max(1, w - 1) + int(25 * std::sin((x + y) / 9.0)) + 20;
    const int b = y * 200 / std::max(1, h - 1) + 20;
    return qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}

// Every pixel is opaque, since qRgb sets alpha to 255.
QImage sceneImage(QSize s) {
    QImage img(s, QImage::Format_ARGB32);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            img.setPixel(x, y, scene(x, y, s.width(), s.height()));
    return img;
}

// Hears of a sheet's rows, and on which thread each word came.
class TRecordingSink final : public TRowSink {
public:
    void Begin(const TBitmap32&) override {}
    // Calls may come from a thread other than the test's, so the thread is noted here, inside the
    // call, and the list is locked while it grows.
    void Rows(int Count) override {
        const std::lock_guard lock(m_mutex);
        Calls.emplace_back(std::this_thread::get_id(), Count);
    }
    // Thread and row count of each call, in order of arrival. The count is a running total, not
    // the size of a part: the last one is expected to equal the print's height. The test reads the
    // list without the lock, once DrawPrint has returned.
    std::vector<std::pair<std::thread::id, int>> Calls;

private:
    std::mutex m_mutex;
};

// A reader of decoded rows that fails when they are offered (no memory for its ring, say).
class TFailingRows final : public TDecodedRows {
public:
    bool Begin(QSize, QSize, double) override { throw std::bad_alloc(); }
};

} // namespace

class TestPrintCanvas : public QObject {
    Q_OBJECT

private slots:
    void matchesFullPrecision_data();
    void matchesFullPrecision();
    void brokenPhotoGivesNoPrint_data();
    void brokenPhotoGivesNoPrint();
    void encodedWhileDrawnIsImageSave_data();
    void encodedWhileDrawnIsImageSave();
    void encoderRefusesAnotherPicture();
    void decoderLeftByAnExceptionKeepsNothing();
    void uprightJpegIsPlacedAsItDecodes_data();
    void uprightJpegIsPlacedAsItDecodes();

private:
    // Shared by all tests and removed with the object. Data rows reuse file names in it, so a test
    // must overwrite or remove what an earlier row left.
    QTemporaryDir m_dir;
};

void TestPrintCanvas::matchesFullPrecision_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<bool>("crop");
    for (const bool crop : {false, true}) {
        const char* how = crop ? "crop" : "fit";
        QTest::addRow("landscape %s", how) << "rgb" << QSize(1400, 900) << crop;
        QTest::addRow("portrait %s", how) << "rgb" << QSize(900, 1400) << crop;
        // The size is that of the stored picture, before turning. Orientations 6 and 8 swap the
        // sides, so 1400x900 stands upright as 900x1400 and is printed on a turned sheet.
        QTest::addRow("orientation 6 %s", how) << "orientation6" << QSize(1400, 900) << crop;
        // Turned photos decoded at 1/8 with sides that do not divide: the region is carried over
        // from the full size exactly, the reduced sides' overhang on the reversed axes included.
        QTest::addRow("orientation 6 at 1/8 %s", how) << "orientation6" << QSize(4001, 2999) << crop;
        QTest::addRow("orientation 8 at 1/8 %s", how) << "orientation8" << QSize(3001, 4003) << crop;
        QTest::addRow("orientation 3 at 1/8 %s", how) << "orientation3" << QSize(4003, 2997) << crop;
        // One pixel taller than wide is enough to count as portrait and turn the sheet.
        QTest::addRow("near-square %s", how) << "rgb" << QSize(1199, 1200) << crop;
        // Covers both extremes of rounding: fitting leaves a blank sheet, and cropping takes a
        // region 1 pixel wide and 2 high.
        QTest::addRow("1 pixel wide %s", how) << "rgb" << QSize(1, 900) << crop;
        QTest::addRow("CMYK %s", how) << "cmyk" << QSize(1400, 900) << crop;
        QTest::addRow("grey %s", how) << "grey" << QSize(900, 1400) << crop;
        QTest::addRow("PNG with alpha %s", how) << "alpha" << QSize(1400, 900) << crop;
        QTest::addRow("progressive %s", how) << "progressive" << QSize(1400, 900) << crop;
        QTest::addRow("ProPhoto profile %s", how) << "icc" << QSize(1400, 900) << crop;
        QTest::addRow("huge %s", how) << "rgb" << QSize(4000, 3000) << crop;
        // A crop that starts thousands of rows down: rows above it are never read.
        QTest::addRow("tall %s", how) << "rgb" << QSize(400, 4000) << crop;
        QTest::addRow("wide %s", how) << "rgb" << QSize(4000, 300) << crop;
    }
}

// Writes a photo of the given kind, then takes it to paper twice: read at full size and placed by
// the reference, and straight from the file by DrawPrint. Both start from the same file, so JPEG
// loss and colour conversion on writing do not count as differences.
void TestPrintCanvas::matchesFullPrecision() {
    QFETCH(QString, kind);
    QFETCH(QSize, stored);
    QFETCH(bool, crop);
    const int w = stored.width(), h = stored.height();
    QString file = m_dir.filePath(QStringLiteral("photo.jpg"));
    QFile::remove(file);
    if (kind == "cmyk" || kind == "grey") {
        const int n = kind == "cmyk" ? 4 : 1;
        std::vector<unsigned char> samples(size_t(w) * h * n);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = scene(x, y, w, h);
                unsigned char* s = &samples[(size_t(y) * w + x) * n];
                if (n == 1) {
                    s[0] = uchar(qGray(c));
                } else {
                    // Cyan, magenta and yellow are the complements of red, green and blue; the
                    // fourth channel rises from 0 to 60 across the width, so that it too has
                    // something to resample.
                    s[0] = uchar(255 - qRed(c)), s[1] = uchar(255 - qGreen(c)), s[2] = uchar(255 - qBlue(c));
                    s[3] = uchar(x * 60 / std::max(1, w - 1));
                }
            }
        QVERIFY(writeRawJpeg(file, w, h, n, samples));
    } else if (kind == "alpha") {
        file = m_dir.filePath(QStringLiteral("photo.png"));
        QImage img = sceneImage(stored);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = img.pixel(x, y);
                // Alpha moves by 7 per column and 3 per row and wraps from near 255 to near 0, so
                // blending with white makes sharp edges in the photo.
                img.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), (x * 7 + y * 3) % 256));
            }
        QVERIFY(img.save(file));
    } else if (kind == "progressive") {
        QVERIFY(writeJpeg(file, sceneImage(stored), 95, {}, true));
    } else if (kind == "icc") {
        QVERIFY(writeJpeg(file, sceneImage(stored), 95, QColorSpace(QColorSpace::ProPhotoRgb).iccProfile()));
    } else {
        QVERIFY(writeJpeg(file, sceneImage(stored), 95));
        // The last character of the kind is the EXIF value: "orientation6" writes 6.
        if (kind.startsWith("orientation"))
            QVERIFY(setExifShort(file, "Exif.Image.Orientation", uint16_t(kind.back().digitValue())));
    }

    TBitmap32 full;
    QVERIFY(ImageRead(full, file, true, true));
    // The reference reads colours and ignores alpha, so transparency has to be blended away first.
    FlattenOnWhite(full);
    const QSize canvas(300, 200);
    const QImage expected = referencePrint(full, canvas, crop);

    TBitmap32 print(canvas, QImage::Format_ARGB32);
    print.fill(qRgb(255, 0, 0)); // DrawPrint paints every pixel: no red may stay around the photo
    SetKernelResampler(print, CubicKernelName);
    QString reason;
    QVERIFY2(DrawPrint(print, file, crop, &reason), qPrintable(reason));
    // DrawPrint is given a 300x200 sheet even for a portrait photo and must turn it itself. This
    // check also has to come before psnr, which relies on equal sizes.
    QCOMPARE(print.size(), expected.size());
    const double db = psnr(print, expected);
    // 45 dB allows a mean squared error of about 2.06, or some 1.4 levels per channel. A region
    // shifted by a pixel or a wrong kernel shows up as a lower figure.
    QVERIFY2(db >= 45, qPrintable(QStringLiteral("PSNR %1 dB").arg(db)));
}

// A JPEG that fails while its rows are already being placed: no print, the reason, no crash.
void TestPrintCanvas::brokenPhotoGivesNoPrint_data() {
    QTest::addColumn<bool>("crop");
    QTest::addColumn<bool>("progressive");
    QTest::newRow("fit") << false << false;
    QTest::newRow("crop") << true << false;
    QTest::newRow("progressive fit") << false << true;
}

void TestPrintCanvas::brokenPhotoGivesNoPrint() {
    QFETCH(bool, crop);
    QFETCH(bool, progressive);
    const QString file = m_dir.filePath(QStringLiteral("cut.jpg"));
    QVERIFY(writeJpeg(file, sceneImage(QSize(1400, 900)), 95, {}, progressive));
    QByteArray bytes = readFile(file);
    bytes.truncate(bytes.size() * 2 / 3);
    QVERIFY(writeFile(file, bytes));
    TBitmap32 print(QSize(300, 200), QImage::Format_ARGB32);
    print.fill(0xFFFFFFFF);
    SetKernelResampler(print, CubicKernelName);
    QString reason;
    QVERIFY(!DrawPrint(print, file, crop, &reason));
    // Matches a fragment of the Russian message, "the file is cut off", so rewording that message
    // means changing this line too.
    QVERIFY2(reason.contains(QStringLiteral("файл обрезан")), qPrintable(reason));
}

// The print encoded row by row while it is drawn is, byte for byte, the file ImageSave writes
// of the finished print: streamed JPEGs and those placed once decoded (turned, PNG).
void TestPrintCanvas::encodedWhileDrawnIsImageSave_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("crop");
    QTest::newRow("JPEG fit") << "rgb" << false;
    QTest::newRow("JPEG crop") << "rgb" << true;
    QTest::newRow("turned JPEG fit") << "orientation6" << false;
    QTest::newRow("PNG fit") << "png" << false;
}

void TestPrintCanvas::encodedWhileDrawnIsImageSave() {
    QFETCH(QString, kind);
    QFETCH(bool, crop);
    const QString file = m_dir.filePath(kind == "png" ? QStringLiteral("p.png") : QStringLiteral("p.jpg"));
    const QImage scene = sceneImage(QSize(1400, 900));
    if (kind == "png") {
        QVERIFY(scene.save(file));
    } else {
        QVERIFY(writeJpeg(file, scene, 95));
        if (kind == "orientation6")
            QVERIFY(setExifShort(file, "Exif.Image.Orientation", 6));
    }
    TBitmap32 print(QSize(600, 400), QImage::Format_ARGB32);
    print.fill(0xFFFFFFFF);
    SetKernelResampler(print, CubicKernelName);
    // The quality must equal the 98 passed to ImageSave below, or the two files could not agree
    // byte for byte.
    TJpegRowEncoder encoder(98);
    QVERIFY(DrawPrint(print, file, crop, nullptr, &encoder));
    const QString streamed = m_dir.filePath(QStringLiteral("streamed.jpg"));
    const QString plain = m_dir.filePath(QStringLiteral("plain.jpg"));
    QString reason;
    QVERIFY2(ImageSaveEncoded(encoder, print, streamed, &reason), qPrintable(reason));
    ImageSave(print, plain, imJpeg, true, 98, QByteArray(), 0);
    const QByteArray expected = readFile(plain);
    // Rules out a match between two empty results, as the outcome of ImageSave itself is not
    // looked at.
    QVERIFY(expected.size() > 1000);
    QVERIFY(readFile(streamed) == expected);
}

void TestPrintCanvas::encoderRefusesAnotherPicture() {
    // Same size and same colour, so the refusal of b must come from its being a different picture
    // object, not from its content.
    TBitmap32 a(QSize(64, 48), QImage::Format_ARGB32), b(QSize(64, 48), QImage::Format_ARGB32);
    a.fill(0xFF336699);
    b.fill(0xFF336699);
    const QString out = m_dir.filePath(QStringLiteral("refused.jpg"));
    TJpegRowEncoder encoder(98);
    encoder.Begin(a);
    // Only 20 of the 48 rows are reported, so the encoder must not accept the picture as complete.
    encoder.Rows(20);
    QString reason;
    QVERIFY(!ImageSaveEncoded(encoder, a, out, &reason)); // rows missing
    // Begin starts the same encoder afresh after a refusal; this time all rows are told, leaving
    // the wrong picture as the only ground for refusing.
    encoder.Begin(a);
    encoder.Rows(a.height());
    QVERIFY(!ImageSaveEncoded(encoder, b, out, &reason)); // not the picture encoded
    QVERIFY(!QFile::exists(out));
    QVERIFY(!reason.isEmpty());
}

// A decoder left by an exception from our side of it frees libjpeg's pools (here holding a large
// EXIF block).
void TestPrintCanvas::decoderLeftByAnExceptionKeepsNothing() {
#ifndef __GLIBC__
    QSKIP("the heap is counted with glibc's mallinfo2");
#else
    TJpegWriteOptions write;
    // The explicit length 6 keeps the two zero bytes, at which a plain C string would end. The
    // block of 60006 bytes still fits in one JPEG segment, which holds just under 64 KB.
    write.ExifApp1 = QByteArray("Exif\0\0", 6) + QByteArray(60000, '\0');
    QByteArray jpeg;
    QBuffer out(&jpeg);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QString reason;
    QVERIFY(WriteJpeg(sceneImage(QSize(400, 300)), out, write, reason));
    // The exception starts in TFailingRows::Begin and must pass through DecodeJpeg to get here.
    // All buffers are local, so they are gone before the heap is measured. A failed check returns
    // only from the lambda, but QtTest still records the failure.
    const auto decode = [&jpeg] {
        TFailingRows rows;
        TJpegDecodeOptions options;
        options.Rows = &rows;
        TBitmap32 picture;
        TJpegInfo info;
        QString why;
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc,
                                 DecodeJpeg(reinterpret_cast<const uchar*>(jpeg.constData()),
                                            size_t(jpeg.size()), options, picture, info, why));
    };
    decode(); // whatever is allocated once per process
    const auto heap = [] {
        // uordblks counts bytes in use in the arenas and hblkhd those in separately mapped blocks.
        // Large allocations may go either way, so both are added.
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const size_t before = heap();
    for (int i = 0; i < 20; ++i)
        decode();
    const size_t after = heap();
    // The sizes are unsigned: a heap that shrank would wrap to a huge number without this test.
    const size_t grown = after > before ? after - before : 0;
    // Keeping the EXIF block on each of the 20 rounds would add about 1.2 MB, far over the 200 KB
    // allowed for ordinary heap noise.
    QVERIFY2(grown < 200 * 1024, qPrintable(QString::number(grown)));
#endif
}

// An upright JPEG is placed by a thread of its own while it decodes, its rows told as they are
// finished; a photo to be turned, or no JPEG, is placed at once on the caller's thread.
void TestPrintCanvas::uprightJpegIsPlacedAsItDecodes_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("streamed");
    QTest::newRow("upright JPEG") << "jpeg" << true;
    QTest::newRow("progressive JPEG") << "progressive" << true;
    QTest::newRow("turned JPEG") << "orientation6" << false;
    QTest::newRow("PNG") << "png" << false;
}

void TestPrintCanvas::uprightJpegIsPlacedAsItDecodes() {
    QFETCH(QString, kind);
    QFETCH(bool, streamed);
    const QImage picture = sceneImage(QSize(1400, 900));
    const QString file =
        m_dir.filePath(kind == "png" ? QStringLiteral("rows.png") : QStringLiteral("rows.jpg"));
    QFile::remove(file);
    if (kind == "png")
        QVERIFY(picture.save(file));
    else
        QVERIFY(writeJpeg(file, picture, 95, {}, kind == "progressive"));
    if (kind == "orientation6")
        QVERIFY(setExifShort(file, "Exif.Image.Orientation", 6));
    // The sheet is not filled beforehand, because only the sink's calls are examined here and not
    // the pixels.
    TBitmap32 print(QSize(600, 400), QImage::Format_ARGB32);
    SetKernelResampler(print, CubicKernelName);
    TRecordingSink sink;
    QString reason;
    QVERIFY2(DrawPrint(print, file, true, &reason, &sink), qPrintable(reason));
    QVERIFY(!sink.Calls.empty());
    // The height is read after drawing, since the sheet may have been turned: the orientation 6
    // photo makes it 400x600, and the last count must then be 600.
    QCOMPARE(sink.Calls.back().second, print.height());
    const auto here = std::this_thread::get_id();
    // Holds for each call, not just the first: streamed rows must all come from another thread,
    // the others all from this one.
    for (const auto& [thread, count] : sink.Calls)
        QCOMPARE(thread == here, !streamed);
    if (streamed)
        QVERIFY(sink.Calls.size() > 1); // the rows came in parts, as they were placed
    else
        QCOMPARE(sink.Calls.size(), size_t(1));
}

// Runs with a core application only, which is enough for QImage work and needs no display. The moc
// include below is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPrintCanvas)
#include "tst_printcanvas.moc"
