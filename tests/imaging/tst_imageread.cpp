// Reading pictures: every route, upright by EXIF, colour spaces, bad input, reduced decode, threads.

#include "ImagingFixtures.h"
#include "common/Platform.h"
#include "imaging/ImgUtils.h"

#include <QBuffer>
#include <QColorSpace>
#include <QColorTransform>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <libheif/heif.h>
#include <thread>
#include <tiffio.h>

using namespace fixtures;

// The tests write a picture with known contents, read it back through ImageRead or
// ImageReadForCanvas and compare size and pixels. Tolerances follow the format: exact for lossless
// data, a few levels for JPEG and more for HEIC.
class TestImageRead : public QObject {
    Q_OBJECT

private:
    // Shared by all tests and removed with the test object. Names do repeat, as with photo.png,
    // and data rows reuse cs.jpg and big.jpg, so a test must write its file before reading it.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Non-white bounding box of a fitted print.
    static QRect paintedRect(const QImage& img) {
        // The bounds start inside out, so the first painted pixel sets all four. If nothing is
        // painted they stay that way and the rectangle is empty: for a width of 600, left is 600
        // and right is -1.
        int l = img.width(), t = img.height(), r = -1, b = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (colorDistance(img.pixel(x, y), qRgb(255, 255, 255)) > 40) {
                    // The distance of 40 in the condition keeps faint resampling traces next to
                    // the white paper out of the box.
                    l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
                }
        // QRect takes both corner points as inside the rectangle, so r and b are the last painted
        // column and row.
        return QRect(QPoint(l, t), QPoint(r, b));
    }

private slots:
    void orientation_data();
    void orientation();
    void pngRouteKeepsAlphaAndIgnoresOrientation();
    void transparentBackground();
    void colourSpaces_data();
    void colourSpaces();
    void embeddedProfile();
    void tiffRetryOnlyForTif_data();
    void tiffRetryOnlyForTif();
    void heic();
    void badInput_data();
    void badInput();
    void reducedDecode_data();
    void reducedDecode();
    void reducedDecodeOfOtherFormatsIsFull();
    void concurrentReads();
    void fileShrinkingWhileRead();
};

void TestImageRead::orientation_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("swapped");
    QTest::addColumn<QList<QRgb>>("corners"); // stored colours seen at upright TL, TR, BL, BR
    // For 0 no tag is written at all, and GetImageOrientation must then report 0.
    QTest::newRow("0 none") << 0 << false << QList<QRgb>{TL, TR, BL, BR};
    QTest::newRow("1 normal") << 1 << false << QList<QRgb>{TL, TR, BL, BR};
    QTest::newRow("2 mirror") << 2 << false << QList<QRgb>{TR, TL, BR, BL};
    QTest::newRow("3 rotate 180") << 3 << false << QList<QRgb>{BR, BL, TR, TL};
    QTest::newRow("4 flip") << 4 << false << QList<QRgb>{BL, BR, TL, TR};
    QTest::newRow("5 transpose") << 5 << true << QList<QRgb>{TL, BL, TR, BR};
    // Turned clockwise, the stored bottom left corner comes to the top left and the stored top
    // left to the top right, hence BL, TL, BR, TR.
    QTest::newRow("6 rotate 90") << 6 << true << QList<QRgb>{BL, TL, BR, TR};
    QTest::newRow("7 transverse") << 7 << true << QList<QRgb>{BR, TR, BL, TL};
    QTest::newRow("8 rotate 270") << 8 << true << QList<QRgb>{TR, BR, TL, BL};
}

void TestImageRead::orientation() {
    QFETCH(int, orientation);
    QFETCH(bool, swapped);
    QFETCH(QList<QRgb>, corners);
    const QString file = path(QStringLiteral("o%1.jpg").arg(orientation));
    QVERIFY(writeJpeg(file, quadrants(64, 48)));
    if (orientation)
        QVERIFY(setExifShort(file, "Exif.Image.Orientation", uint16_t(orientation)));
    // Orientations 5 to 8 exchange the sides, so the stored 64 x 48 reads as 48 x 64.
    const QSize upright = swapped ? QSize(48, 64) : QSize(64, 48);

    TBitmap32 fromFile, fromStream;
    QVERIFY(ImageRead(fromFile, file, true, true));
    QBuffer buffer;
    buffer.setData("prefix" + readFile(file));
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(6); // a stream is read from where it stands
    QVERIFY(ImageRead(fromStream, buffer, true, true));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The dimension is expected upright as well, so callers can lay out a picture before decoding
    // it.
    QCOMPARE(ImageReadDimension(f), upright);
    QCOMPARE(GetImageOrientation(readFile(file)), orientation);

    for (const TBitmap32& b : {fromFile, fromStream}) {
        QCOMPARE(b.size(), upright);
        QCOMPARE(b.format(), QImage::Format_ARGB32);
        const int w = b.width(), h = b.height();
        // Three pixels in from each corner, in the order of the corners column. That is well away
        // from the quadrant borders, where JPEG mixes neighbouring colours.
        const QPoint at[4] = {{3, 3}, {w - 4, 3}, {3, h - 4}, {w - 4, h - 4}};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(colorDistance(b.pixel(at[i]), corners[i]) < 12, qPrintable(QString("corner %1").arg(i)));
    }
}

void TestImageRead::pngRouteKeepsAlphaAndIgnoresOrientation() {
    QImage src(5, 3, QImage::Format_ARGB32);
    // Alpha runs from 0 at the top left to 242 at the bottom right. Pixels that are almost or
    // fully transparent still carry colour, which a pass through premultiplied alpha would lose.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            src.setPixel(x, y, qRgba(40 * x, 80 * y, 7, 60 * x + y));
    QVERIFY(src.save(path("alpha.png")));
    TBitmap32 b;
    QVERIFY(ImageRead(b, path("alpha.png"), true, false));
    QCOMPARE(b.format(), QImage::Format_ARGB32);
    // Compared as hexadecimal text, so a failure prints readable colour values. PNG is lossless,
    // so no tolerance is given.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            QCOMPARE(QString::number(b.pixel(x, y), 16), QString::number(src.pixel(x, y), 16));

    // A JPEG named .png takes the PNG route: read as stored, EXIF orientation not applied.
    QVERIFY(writeJpeg(path("photo.png"), quadrants(64, 48)));
    QVERIFY(setExifShort(path("photo.png"), "Exif.Image.Orientation", 6));
    QVERIFY(ImageRead(b, path("photo.png"), true, true));
    // With the tag applied the size would be 48 x 64 and the top left corner would show BL.
    QCOMPARE(b.size(), QSize(64, 48));
    QVERIFY(colorDistance(b.pixel(3, 3), TL) < 12);
}

void TestImageRead::transparentBackground() {
    QImage src(4, 2, QImage::Format_ARGB32);
    src.fill(qRgba(10, 20, 30, 255));
    // Stored as transparent black, so the white expected below can only come from the reader.
    src.setPixel(0, 0, qRgba(0, 0, 0, 0));
    QVERIFY(QImageWriter(path("alpha.tiff"), "tiff").write(src));
    TBitmap32 b;
    QVERIFY(ImageRead(b, path("alpha.tiff"), true, true));
    // The last argument decides what a transparent pixel becomes: with true it is white with alpha
    // 0, with false opaque white. Opaque pixels are the same either way.
    QCOMPARE(b.pixel(0, 0), QRgb(0x00FFFFFF));
    QCOMPARE(b.pixel(1, 0), qRgba(10, 20, 30, 255));
    QVERIFY(ImageRead(b, path("alpha.tiff"), true, false));
    QCOMPARE(b.pixel(0, 0), QRgb(0xFFFFFFFF));
    QCOMPARE(b.pixel(1, 1), qRgba(10, 20, 30, 255));
}

void TestImageRead::colourSpaces_data() {
    QTest::addColumn<int>("components");
    QTest::addColumn<bool>("ycck");
    // The pixels below are given with an explicit length, because a zero byte would otherwise end
    // the string.
    QTest::addColumn<QByteArray>("pixel");
    QTest::addColumn<QRgb>("expected");
    // libjpeg stores CMYK with an Adobe marker, so the samples are written inverted (255 - ink),
    // as Photoshop does.
    QTest::newRow("cmyk cyan") << 4 << false << QByteArray("\x00\xff\xff\xff", 4) << qRgb(0, 255, 255);
    // The black sample 0x80 is 128, which means 127 of 255 ink, so white paper keeps 128 in each
    // channel.
    QTest::newRow("cmyk half black") << 4 << false << QByteArray("\xff\xff\xff\x80", 4)
                                     << qRgb(128, 128, 128);
    // Magenta and yellow at 0 are full ink, which makes red. The samples are CMYK here too;
    // libjpeg converts them to YCCK as it writes.
    QTest::newRow("ycck red") << 4 << true << QByteArray("\xff\x00\x00\xff", 4) << qRgb(255, 0, 0);
    QTest::newRow("grey") << 1 << false << QByteArray("\x64", 1) << qRgb(100, 100, 100);
}

void TestImageRead::colourSpaces() {
    QFETCH(int, components);
    QFETCH(bool, ycck);
    QFETCH(QByteArray, pixel);
    QFETCH(QRgb, expected);
    std::vector<unsigned char> samples;
    // One flat colour over the whole picture keeps the compression error small enough for the
    // tolerance of 4 below.
    for (int i = 0; i < 32 * 16; ++i)
        samples.insert(samples.end(), pixel.begin(), pixel.end());
    QVERIFY(writeRawJpeg(path("cs.jpg"), 32, 16, components, samples, ycck));
    TBitmap32 b;
    // Both flags are off, so the test sees the plain conversion to RGB without profile handling.
    QVERIFY(ImageRead(b, path("cs.jpg"), false, false));
    QCOMPARE(b.size(), QSize(32, 16));
    QVERIFY2(colorDistance(b.pixel(16, 8), expected) <= 4, qPrintable(QString::number(b.pixel(16, 8), 16)));
    QCOMPARE(qAlpha(b.pixel(16, 8)), 255);
}

void TestImageRead::embeddedProfile() {
    const QColorSpace proPhoto(QColorSpace::ProPhotoRgb);
    const QByteArray icc = proPhoto.iccProfile();
    QVERIFY(!icc.isEmpty());
    QImage src(32, 16, QImage::Format_RGB32);
    src.fill(qRgb(200, 100, 50));
    // Quality 100 keeps the stored colour within the 3 levels allowed below, so that a larger
    // difference must come from the profile.
    QVERIFY(writeJpeg(path("prophoto.jpg"), src, 100, icc));
    // Worked out by Qt's own colour transform, independently of the reader under test.
    const QRgb expected = proPhoto.transformationToColorSpace(QColorSpace::SRgb).map(qRgb(200, 100, 50));

    TBitmap32 b;
    QVERIFY(ImageRead(b, path("prophoto.jpg"), false, false));
    // With the third argument false the profile is ignored and the stored numbers come out; with
    // true they are converted to sRGB.
    QVERIFY(colorDistance(b.pixel(5, 5), qRgb(200, 100, 50)) <= 3);
    QVERIFY(ImageRead(b, path("prophoto.jpg"), true, false));
    QVERIFY2(colorDistance(b.pixel(5, 5), expected) <= 4, qPrintable(QString::number(b.pixel(5, 5), 16)));
    // Guards the test itself: if the conversion hardly moved this colour, the two reads above
    // could not be told apart.
    QVERIFY(colorDistance(expected, qRgb(200, 100, 50)) > 20);
}

void TestImageRead::tiffRetryOnlyForTif_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("readable");
    // The names say cmyk, but the file written for each row is plain RGB. Only the extension
    // differs, and it decides whether the second reader gets a try.
    QTest::newRow(".tif") << "cmyk.tif" << true;
    QTest::newRow(".TIF") << "CMYK2.TIF" << true;
    QTest::newRow(".tiff is not retried") << "cmyk3.tiff" << false;
}

void TestImageRead::tiffRetryOnlyForTif() {
    // A TIFF whose last strip is damaged: Qt's plugin gives up, libtiff's RGBA reader (not
    // stopping on errors) still delivers the intact rows.
    QFETCH(QString, name);
    QFETCH(bool, readable);
    const QByteArray file = QFile::encodeName(path(name));
    TIFF* t = TIFFOpen(file.constData(), "w");
    QVERIFY(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Compression is needed for the damage to count: overwritten bytes break a deflate stream,
    // while in raw samples they would just be other colours.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // One row per strip confines the damage: spoiling strip 7 costs row 7 and leaves rows 0 to 6
    // readable.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    const std::vector<unsigned char> row = solid(16, 1, {20, 120, 220});
    for (uint32_t y = 0; y < 8; ++y)
        QVERIFY(TIFFWriteScanline(t, const_cast<unsigned char*>(row.data()), y, 0) == 1);
    TIFFClose(t);
    t = TIFFOpen(file.constData(), "r");
    uint64_t* offsets = nullptr;
    QVERIFY(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets));
    // The offsets array belongs to the open TIFF handle, so the value is copied out before
    // TIFFClose.
    const qint64 lastStrip = qint64(offsets[7]);
    TIFFClose(t);
    QFile f(path(name));
    // ReadWrite keeps the existing contents; opening with WriteOnly alone would empty the file.
    QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(lastStrip));
    f.write(QByteArray(6, char(0xFF)));
    f.close();

    TBitmap32 b;
    QString reason;
    QCOMPARE(ImageRead(b, path(name), false, false, &reason), readable);
    if (readable) {
        QCOMPARE(b.size(), QSize(16, 8));
        // Row 2 lies in an intact strip and deflate is lossless, so the colour must match exactly.
        QCOMPARE(b.pixel(3, 2), qRgb(20, 120, 220));
    } else {
        QVERIFY(b.isNull());
        QVERIFY(!reason.isEmpty());
    }
}

void TestImageRead::heic() {
    // Encoding support depends on how libheif was built, so its absence skips the test and does
    // not fail it.
    if (!heif_have_encoder_for_format(heif_compression_HEVC))
        QSKIP("libheif has no HEVC encoder here");
    const QImage src = quadrants(64, 48);
    heif_image* img = nullptr;
    QVERIFY(heif_image_create(64, 48, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img).code ==
            heif_error_Ok);
    QVERIFY(heif_image_add_plane(img, heif_channel_interleaved, 64, 48, 8).code == heif_error_Ok);
    // Rows may be padded, so the step between them is taken from libheif and not assumed to be 3 *
    // 64 = 192 bytes.
    int stride = 0;
    uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb c = src.pixel(x, y);
            p[y * stride + 3 * x] = uint8_t(qRed(c));
            p[y * stride + 3 * x + 1] = uint8_t(qGreen(c));
            p[y * stride + 3 * x + 2] = uint8_t(qBlue(c));
        }
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    QVERIFY(heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code == heif_error_Ok);
    heif_encoder_set_lossy_quality(enc, 90);
    QVERIFY(heif_context_encode_image(ctx, img, enc, nullptr, nullptr).code == heif_error_Ok);
    QVERIFY(heif_context_write_to_file(ctx, QFile::encodeName(path("phone.heic")).constData()).code ==
            heif_error_Ok);
    heif_encoder_release(enc);
    heif_context_free(ctx);
    heif_image_release(img);

    TBitmap32 b;
    QVERIFY(ImageRead(b, path("phone.heic"), true, true));
    QCOMPARE(b.size(), QSize(64, 48));
    QVERIFY(colorDistance(b.pixel(5, 5), TL) < 25);
    // Six pixels in from the bottom right corner. Together with the top left probe it shows that
    // the picture is neither turned nor mirrored.
    QVERIFY(colorDistance(b.pixel(58, 42), BR) < 25);
    QFile f(path("phone.heic"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(ImageReadDimension(f), QSize(64, 48));
}

namespace {

// The checksum PNG asks for after each chunk, computed bit by bit: it starts from all ones and is
// inverted at the end. Correct checksums matter here, since a reader could otherwise refuse the
// file for those and not for its size.
quint32 crc32(const QByteArray& data) {
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        c ^= quint8(ch);
        // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// PNG stores numbers with the highest byte first: 13 becomes 00 00 00 0D.
QByteArray be32(quint32 v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

// A PNG whose header claims width x height, followed by a tiny data chunk.
QByteArray pngClaiming(quint32 width, quint32 height) {
    // The chunk name is kept with the data because the checksum covers both. The length covers the
    // data alone: 4 + 4 + 5 = 13 bytes.
    const QByteArray ihdr = "IHDR" + be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    const QByteArray idat = "IDAT" + QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) + be32(8) + idat +
           be32(crc32(idat)) + be32(0) + "IEND" + be32(crc32("IEND"));
}

// A valid JPEG whose frame header is patched to claim 60000 x 60000 pixels.
QByteArray jpegClaimingHuge(const QByteArray& jpeg) {
    QByteArray b = jpeg;
    // Starts after the two-byte start marker, and the bound on i + 8 keeps the patch below inside
    // the array.
    for (int i = 2; i + 8 < b.size(); ++i)
        if (quint8(b[i]) == 0xFF && (quint8(b[i + 1]) == 0xC0 || quint8(b[i + 1]) == 0xC2)) {
            // After the frame marker come two length bytes and one precision byte, then height and
            // width with the high byte first. 0xEA60 is 60000.
            b[i + 5] = char(0xEA), b[i + 6] = char(0x60), b[i + 7] = char(0xEA), b[i + 8] = char(0x60);
            break;
        }
    return b;
}

} // namespace

void TestImageRead::badInput_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reasonPart");
    // Written here because two rows are derived from it: one cuts it short, the other patches its
    // header.
    QVERIFY(writeJpeg(path("good.jpg"), quadrants(320, 240), 90));
    const QByteArray good = readFile(path("good.jpg"));
    QTest::newRow("zero bytes") << "empty.jpg" << QByteArray() << "файл пуст";
    // Six tenths of the file keep the headers, so decoding can begin but runs out of data partway.
    QTest::newRow("truncated jpeg") << "cut.jpg" << good.left(good.size() * 6 / 10) << "файл обрезан";
    QTest::newRow("garbage named jpg") << "junk.jpg" << QByteArray(5000, 'x') << "";
    // That is 10000 megapixels claimed by a file of well under a hundred bytes; the 60000 x 60000
    // rows claim 3600.
    QTest::newRow("png claims 100000x100000")
        << "huge.png" << pngClaiming(100000, 100000) << "больше предела в 250 мегапикселей";
    QTest::newRow("jpeg claims 60000x60000")
        << "huge.jpg" << jpegClaimingHuge(good) << "больше предела в 250 мегапикселей";
    QTest::newRow("bmp claims 60000x60000") << "huge.bmp"
                                            << QByteArray("BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00"
                                                          "\x28\x00\x00\x00\x60\xea\x00\x00\x60\xea\x00\x00"
                                                          "\x01\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                                          "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                                          "\x00\x00\x00\x00\x00\x00",
                                                          54)
                                            << "больше предела в 250 мегапикселей";
    // The message must name the compression number found in the file, so a general failure text
    // would not pass.
    QTest::newRow("tiff with unknown compression")
        << "odd.tif"
        << QByteArray("II*\x00\x08\x00\x00\x00\x06\x00"
                      "\x00\x01\x03\x00\x01\x00\x00\x00\x10\x00\x00\x00"
                      "\x01\x01\x03\x00\x01\x00\x00\x00\x10\x00\x00\x00"
                      "\x03\x01\x03\x00\x01\x00\x00\x00\x39\x30\x00\x00"
                      "\x06\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00"
                      "\x11\x01\x04\x00\x01\x00\x00\x00\x56\x00\x00\x00"
                      "\x17\x01\x04\x00\x01\x00\x00\x00\x10\x00\x00\x00"
                      "\x00\x00\x00\x00",
                      86) +
               QByteArray(16, 'z')
        << "способ сжатия 12345 не поддерживается";
}

void TestImageRead::badInput() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reasonPart);
    QVERIFY(writeFile(path(name), bytes));
    // Taken before the first read. At four bytes a pixel, 60000 x 60000 would need 14400 MB, far
    // beyond the 200 MB of growth allowed at the end.
    const long before = Platform::peakMemoryMb();
    // Starts as a real picture, so a null bitmap afterwards shows that a failed read clears what
    // was there.
    TBitmap32 b(10, 10, QImage::Format_ARGB32);
    QString reason;
    QVERIFY(!ImageRead(b, path(name), true, true, &reason));
    QVERIFY(b.isNull());
    QVERIFY(!reason.isEmpty());
    QVERIFY2(reason.contains(reasonPart), qPrintable(reason));
    QBuffer buffer(&bytes);
    QVERIFY(!ImageRead(b, buffer, true, true, &reason));
    QVERIFY(b.isNull());
    // The refusal happens before any picture-sized allocation.
    QVERIFY2(Platform::peakMemoryMb() - before < 200,
             qPrintable(QString::number(Platform::peakMemoryMb() - before)));
}

void TestImageRead::reducedDecode_data() {
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<bool>("crop");
    QTest::addColumn<int>("eighths"); // the DCT scale M/8 expected, as M
    QTest::newRow("fit 1/4") << QSize(2400, 1600) << 1 << QSize(600, 400) << false << 2;
    // The narrower ratio decides a fit: 500 / 2400 is 0.21, so 1/8 would be too small and 1/4 is
    // taken.
    QTest::newRow("fit 1/4 wider canvas") << QSize(2400, 1600) << 1 << QSize(500, 400) << false << 2;
    QTest::newRow("fit 1/2") << QSize(2400, 1600) << 1 << QSize(1000, 667) << false << 4;
    // Between those scales the next SIMD one is taken: 1/2 for 3/8, full size for 5/8 to 7/8.
    QTest::newRow("fit needs 3/8") << QSize(2400, 1600) << 1 << QSize(850, 567) << false << 4;
    QTest::newRow("fit needs 5/8") << QSize(2400, 1600) << 1 << QSize(1450, 967) << false << 8;
    QTest::newRow("fit needs 6/8") << QSize(2400, 1600) << 1 << QSize(1795, 1205) << false << 8;
    QTest::newRow("fit needs 7/8") << QSize(2400, 1600) << 1 << QSize(2050, 1367) << false << 8;
    QTest::newRow("fit full") << QSize(2400, 1600) << 1 << QSize(2200, 1467) << false << 8;
    QTest::newRow("fit needs 3/8, odd size") << QSize(2001, 1333) << 1 << QSize(700, 466) << false << 4;
    // Sides are rounded up: 2001 / 4 gives 501 and 1333 / 4 gives 334.
    QTest::newRow("fit 1/4 odd size") << QSize(2001, 1333) << 1 << QSize(500, 333) << false << 2;
    // A crop must cover the canvas, so the larger ratio decides: 400 / 1200 is 0.33, which needs
    // 3/8 and so takes 1/2. A fit would manage with 1/4.
    QTest::newRow("crop needs more") << QSize(2400, 1200) << 1 << QSize(500, 400) << true << 4;
    QTest::newRow("fit 1/8 turned") << QSize(2400, 1600) << 6 << QSize(300, 200) << false << 1;
    // The upright photo is 1600 x 2400, so the canvas is turned to 400 x 600 and 1/4 is enough.
    // Unturned, 600 / 1600 would have asked for 3/8.
    QTest::newRow("crop turned 1/4") << QSize(2400, 1600) << 8 << QSize(600, 400) << true << 2;
    QTest::newRow("crop turned, needs 5/8") << QSize(2400, 1600) << 6 << QSize(1400, 900) << true << 8;
    // Near-square photos: every reduced scale rounds them to a square, which would turn the print.
    const QSize print(1795, 1205);
    for (const bool crop : {false, true}) {
        const char* how = crop ? "crop" : "fit";
        // At 1/2 the 2999 becomes 1499.5 and rounds up to 1500, the same as the 3000 side, so the
        // portrait shape would be lost. Full size is expected instead.
        QTest::addRow("%s 2999x3000 stays portrait", how) << QSize(2999, 3000) << 1 << print << crop << 8;
        QTest::addRow("%s 3000x2999 stays landscape", how) << QSize(3000, 2999) << 1 << print << crop << 8;
        QTest::addRow("%s 3999x4000 stays portrait", how) << QSize(3999, 4000) << 1 << print << crop << 8;
        QTest::addRow("%s 5999x6000 stays portrait", how) << QSize(5999, 6000) << 1 << print << crop << 8;
        // A true square has no direction to lose, so it may be reduced: 1795 / 4000 is 0.45 for
        // the crop, and 1/2 covers it.
        QTest::addRow("%s 4000x4000 stays square", how) << QSize(4000, 4000) << 1 << print << crop << 4;
    }
}

void TestImageRead::reducedDecode() {
    QFETCH(QSize, stored);
    QFETCH(int, orientation);
    QFETCH(QSize, canvas);
    QFETCH(bool, crop);
    QFETCH(int, eighths);
    // A dark frame with a marker square, so the placed geometry is visible.
    QImage src(stored, QImage::Format_RGB32);
    src.fill(qRgb(30, 60, 90));
    // The marker is off centre both ways, at x 480 to 799 and y 400 to 799 in a 2400 x 1600 photo,
    // so a wrong turn or mirroring moves it.
    for (int y = stored.height() / 4; y < stored.height() / 2; ++y)
        for (int x = stored.width() / 5; x < stored.width() / 3; ++x)
            src.setPixel(x, y, qRgb(250, 200, 20));
    const QString file = path("big.jpg");
    QVERIFY(writeJpeg(file, src, 90));
    QVERIFY(setExifShort(file, "Exif.Image.Orientation", uint16_t(orientation)));
    const QSize upright = orientation >= 5 ? stored.transposed() : stored;

    TBitmap32 reduced, full;
    QSize fullSize;
    QVERIFY(ImageReadForCanvas(reduced, fullSize, file, canvas, crop, true, true));
    QCOMPARE(fullSize, upright);
    // libjpeg rounds a scaled side up.
    QCOMPARE(reduced.size(),
             QSize((upright.width() * eighths + 7) / 8, (upright.height() * eighths + 7) / 8));
    QVERIFY(ImageRead(full, file, true, true));

    // The print, placed from the reduced decode, against the full decode placed the plain way.
    TBitmap32 a(canvas, QImage::Format_ARGB32), b(canvas, QImage::Format_ARGB32);
    a.fill(0xFFFFFFFF);
    // DrawPrint receives a file name and no source bitmap, so the kernel is set on the target a.
    // For the plain way it is set on the source, full.
    SetKernelResampler(a, CubicKernelName);
    SetKernelResampler(full, CubicKernelName);
    QVERIFY(DrawPrint(a, file, crop));
    if (crop)
        CentralCropBmp(b, full);
    else
        FitBmpToAnother(b, full);
    // Also catches a canvas that was turned for one way of printing and not for the other.
    QCOMPARE(a.size(), b.size());
    // Same placement within a pixel: compare where the marker square landed.
    auto markerBox = [](const QImage& img) {
        // The red limit of 140 is midway between 30 in the frame and 250 in the marker, so an edge
        // blurred by scaling is cut at the same level in both prints.
        int l = img.width(), t = img.height(), r = -1, bt = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qRed(img.pixel(x, y)) > 140)
                    l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), bt = std::max(bt, y);
        return QRect(QPoint(l, t), QPoint(r, bt));
    };
    const QRect ma = markerBox(a), mb = markerBox(b);
    // Without this, two prints lacking the marker would give identical empty boxes and pass the
    // comparison.
    QVERIFY(!mb.isEmpty());
    // One pixel of slack is allowed because the reduced sides are rounded up, which shifts the
    // scaled edges by a fraction.
    for (int d :
         {ma.left() - mb.left(), ma.top() - mb.top(), ma.right() - mb.right(), ma.bottom() - mb.bottom()})
        QVERIFY2(std::abs(d) <= 1, qPrintable(QString("marker %1,%2 %3x%4 vs %5,%6 %7x%8")
                                                  .arg(ma.x())
                                                  .arg(ma.y())
                                                  .arg(ma.width())
                                                  .arg(ma.height())
                                                  .arg(mb.x())
                                                  .arg(mb.y())
                                                  .arg(mb.width())
                                                  .arg(mb.height())));
    // Only a fit can leave bare paper around the photo, so only there does the outer edge say
    // anything; it must match exactly.
    if (!crop)
        QCOMPARE(paintedRect(a), paintedRect(b));
}

void TestImageRead::reducedDecodeOfOtherFormatsIsFull() {
    QVERIFY(quadrants(640, 480).save(path("photo.png")));
    TBitmap32 b;
    QSize full;
    // A JPEG of this size would be read at 1/8 for so small a canvas, as 80 x 60. The PNG must
    // arrive whole.
    QVERIFY(ImageReadForCanvas(b, full, path("photo.png"), QSize(60, 40), false, true, true));
    QCOMPARE(b.size(), QSize(640, 480));
    QCOMPARE(full, QSize(640, 480));
    QString reason;
    // b still holds the PNG here, so the null check after this also shows that a missing file
    // clears the old picture.
    QVERIFY(!ImageReadForCanvas(b, full, path("none.jpg"), QSize(60, 40), false, true, true, &reason));
    QVERIFY(b.isNull());
    QVERIFY(!reason.isEmpty());
}

void TestImageRead::concurrentReads() {
    QVERIFY(writeJpeg(path("t.jpg"), quadrants(800, 600), 90));
    QVERIFY(setExifShort(path("t.jpg"), "Exif.Image.Orientation", 6));
    // Each call has its own bitmaps, so the threads share nothing but the file and whatever state
    // the library keeps inside.
    auto work = [this] {
        TBitmap32 src, dst(300, 200, QImage::Format_ARGB32);
        ImageRead(src, path("t.jpg"), true, true);
        SetKernelResampler(src, CubicKernelName);
        FitBmpToAnother(dst, src);
        return dst;
    };
    const TBitmap32 reference = work();
    // The upright photo is 600 x 800, so the 300 x 200 canvas is turned to portrait.
    QCOMPARE(reference.size(), QSize(200, 300));
    // Given its full size before the threads start, so each one assigns to its own element and the
    // vector never moves.
    std::vector<TBitmap32> results(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // Repeating the work makes the reads overlap more; only the last result of each thread
            // is kept and compared.
            for (int k = 0; k < 5; ++k)
                results[i] = work();
        });
    // Joined before the results are read, and before the locals captured by reference go out of
    // scope.
    for (auto& t : threads)
        t.join();
    for (const TBitmap32& r : results)
        QCOMPARE(r, reference);
}

// A photo that another program truncates and rewrites while it is read (a card pulled out, a
// share that drops) gives that photo's picture or its error on every read, never a crash.
void TestImageRead::fileShrinkingWhileRead() {
    // Noise compresses badly, so the file is large and takes longer to read, which gives the
    // rewriting thread more chances to interfere.
    QImage noise(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7 + y * 13) & 255, (x * y) & 255, (x ^ y) & 255));
    QVERIFY(writeJpeg(path("moving.jpg"), noise, 95));
    const QByteArray full = readFile(path("moving.jpg"));
    // Opened, then cut short before a byte is read: the short copy fails to decode.
    QFile opened(path("moving.jpg"));
    QVERIFY(opened.open(QIODevice::ReadOnly));
    // The file shrinks to a third under an already open handle, so the size seen at opening no
    // longer holds.
    QVERIFY(QFile::resize(path("moving.jpg"), full.size() / 3));
    TBitmap32 b;
    QString reason;
    QVERIFY(!ImageRead(b, opened, true, true, &reason));
    QVERIFY2(reason.contains("файл обрезан"), qPrintable(reason));
    opened.close();
    // Put back whole, because the loop below is meant to start from a good file.
    QVERIFY(writeFile(path("moving.jpg"), full));

    // Atomic because one thread sets it while the other keeps reading it.
    std::atomic<bool> stop = false;
    std::thread rewriter([&] {
        QFile f(path("moving.jpg"));
        if (!f.open(QIODevice::ReadWrite))
            return;
        while (!stop) {
            // Readers can meet any length from a fifth of the file up to the whole. The bytes go
            // back unchanged, so what is present is always a proper beginning of the photo.
            f.resize(full.size() / 5);
            f.seek(0);
            f.write(full);
            f.flush();
        }
    });
    int answered = 0;
    for (int i = 0; i < 60; ++i) {
        QSize fullSize;
        // Cleared each time, so a message left from an earlier read cannot pass for an answer to
        // this one.
        reason.clear();
        const bool ok = ImageReadForCanvas(b, fullSize, path("moving.jpg"), QSize(1800, 1200), false, true,
                                           true, &reason);
        // A success must bring a picture and a failure must bring a reason; either adds one, so 60
        // reads must give 60.
        answered += ok ? !b.isNull() : !reason.isEmpty();
    }
    // The flag must be set before join, or the rewriter would never end. The count is compared
    // only after join, because a failing QCOMPARE returns at once, and destroying a running
    // std::thread ends the program.
    stop = true;
    rewriter.join();
    QCOMPARE(answered, 60);
}

// QImage needs no window system, so the tests run on a plain QCoreApplication, without a display.
QTEST_GUILESS_MAIN(TestImageRead)
#include "tst_imageread.moc"
