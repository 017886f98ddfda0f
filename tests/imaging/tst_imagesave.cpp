// Writing pictures (JPEG with its EXIF block, other types, streams, the 24-bit variant) and
// the thumbnails read back from files.

#include "ImagingFixtures.h"
#include "imaging/ImgUtils.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>
#include <tiffio.h>

using namespace fixtures;

namespace {

// Defaults stand for tags that were absent: a default QSize is -1 x -1, so isEmpty() holds for it,
// and Unit stays 0. The tests compare with these defaults where nothing should have been written.
struct TExifSeen {
    QSize Thumb;         // decoded size of the embedded thumbnail
    QSize ThumbTags;     // Exif.Thumbnail.ImageWidth / ImageLength
    QString XResolution; // e.g. "300/1", empty when absent
    long Unit = 0;
};

// Reads the metadata with Exiv2 straight from the file, so the tests see what was stored and not
// what our own reader makes of it. Exiv2 throws on a file it cannot open, and nothing here catches
// that.
TExifSeen exifOf(const QString& file) {
    InitExiv2Once();
    TExifSeen seen;
    auto image = Exiv2::ImageFactory::open(file.toStdString());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    const Exiv2::DataBuf buf = Exiv2::ExifThumbC(exif).copy();
    if (buf.size_ > 0)
        seen.Thumb = QImage::fromData(buf.pData_, int(buf.size_)).size();
    auto get = [&exif](const char* key) { return exif.findKey(Exiv2::ExifKey(key)); };
    if (get("Exif.Thumbnail.ImageWidth") != exif.end())
        seen.ThumbTags = QSize(int(get("Exif.Thumbnail.ImageWidth")->toLong()),
                               int(get("Exif.Thumbnail.ImageLength")->toLong()));
    if (get("Exif.Image.XResolution") != exif.end())
        seen.XResolution = QString::fromStdString(get("Exif.Image.XResolution")->toString());
    if (get("Exif.Image.ResolutionUnit") != exif.end())
        seen.Unit = get("Exif.Image.ResolutionUnit")->toLong();
    return seen;
}

// One flat colour, so JPEG loss shifts a pixel by a few levels at most and a test can probe a
// single point.
TBitmap32 solidBitmap(int w, int h, QRgb c) {
    TBitmap32 b(w, h, QImage::Format_ARGB32);
    b.fill(c);
    return b;
}

} // namespace

class TestImageSave : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void jpegExifBlock_data();
    void jpegExifBlock();
    void jpegIccProfile();
    void otherTypes_data();
    void otherTypes();
    void streamHasNoThumbnail();
    void failureIsAbsorbedAndLeavesNoFile();
    void deviceBitmap();
    void saveJpeg();
    void embeddedThumbnailPreferred();
    void thumbnailOfSmallPictureIsCentred();
};

void TestImageSave::jpegExifBlock_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSize>("thumb");
    // The thumbnail's long side is 320 even when the picture is smaller: 100x50 is enlarged 3.2
    // times to 320x160.
    QTest::newRow("100x50 gets 320x160, no dpi") << QSize(100, 50) << 0 << QSize(320, 160);
    QTest::newRow("dpi 72 writes 300") << QSize(100, 50) << 72 << QSize(320, 160);
    // 320 * 1205 / 1795 = 214.8, and 214 is expected: the short side is cut down, not rounded to
    // 215.
    QTest::newRow("portrait print") << QSize(1205, 1795) << 300 << QSize(214, 320);
}

void TestImageSave::jpegExifBlock() {
    QFETCH(QSize, size);
    QFETCH(int, dpi);
    QFETCH(QSize, thumb);
    const QString file = path("print.jpg");
    const TBitmap32 b = solidBitmap(size.width(), size.height(), qRgb(30, 140, 220));
    // Starts non-empty so that the check below shows a successful save clears the reason.
    // ImageSave returns true even when it fails, so the reason is what tells the two apart.
    QString reason = "unset";
    QVERIFY(ImageSave(b, file, imJpeg, true, 98, QByteArray(), dpi, &reason));
    QVERIFY2(reason.isEmpty(), qPrintable(reason));

    const QImage back(file);
    QCOMPARE(back.size(), size);
    QVERIFY(colorDistance(back.pixel(size.width() / 2, size.height() / 2), qRgb(30, 140, 220)) <= 3);
    const TExifSeen seen = exifOf(file);
    QCOMPARE(seen.Thumb, thumb);
    QCOMPARE(seen.ThumbTags, thumb);
    QCOMPARE(seen.XResolution, dpi > 0 ? QString("300/1") : QString());
    // EXIF unit 2 means inches. With dpi 0 neither resolution tag is written and both fields keep
    // their defaults; 72 and 300 alike give 300/1.
    QCOMPARE(seen.Unit, dpi > 0 ? 2L : 0L);
    TBitmap32 upright;
    QVERIFY(ImageRead(upright, file, true, true)); // our own EXIF block reads back
    QCOMPARE(upright.size(), size);
}

void TestImageSave::jpegIccProfile() {
    const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    QVERIFY(ImageSave(solidBitmap(40, 30, qRgb(1, 2, 3)), path("icc.jpg"), imJpeg, true, 90, icc, 0));
    QCOMPARE(QImage(path("icc.jpg")).colorSpace().iccProfile(), icc);
}

void TestImageSave::otherTypes_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << int(imPng) << "a.png";
    QTest::newRow("bmp") << int(imBmp) << "a.bmp";
    QTest::newRow("tiff") << int(imTIFF) << "a.tif";
}

void TestImageSave::otherTypes() {
    QFETCH(int, type);
    QFETCH(QString, name);
    TBitmap32 b(7, 5, QImage::Format_ARGB32);
    // The largest values are 6 * 30 = 180 and 4 * 50 = 200, so no channel overflows, and
    // neighbouring pixels differ: a swapped channel, mirrored row or shifted column shows up.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            b.setPixel(x, y, qRgb(x * 30, y * 50, 77));
    // Attaches the kernel's name to the bitmap, which gives the check for "Resampler" in the
    // written file something to catch.
    SetKernelResampler(b, CubicKernelName);
    const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    QString reason;
    QVERIFY(ImageSave(b, path(name), TGDIPImageType(type), true, 90, icc, 300, &reason));
    QVERIFY2(reason.isEmpty(), qPrintable(reason));
    const QImage back = QImage(path(name)).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            QCOMPARE(back.pixel(x, y), b.pixel(x, y));
    QVERIFY(!readFile(path(name)).contains("Resampler")); // our note stays in memory
    if (type == imTIFF)
        QCOMPARE(QImage(path(name)).colorSpace().iccProfile(), icc);
}

// Same size and dpi as a row of jpegExifBlock, but sent to a QIODevice: the resolution is still
// written, the thumbnail is left out. The bytes go to a file afterwards because exifOf takes a
// path.
void TestImageSave::streamHasNoThumbnail() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(ImageSave(solidBitmap(100, 50, qRgb(9, 9, 9)), buffer, imJpeg, true, 90, QByteArray(), 72));
    QVERIFY(writeFile(path("stream.jpg"), buffer.data()));
    const TExifSeen seen = exifOf(path("stream.jpg"));
    QVERIFY(seen.Thumb.isEmpty());
    QCOMPARE(seen.XResolution, QString("300/1"));
}

// A caller learns of a failed save from the reason alone, as the result is still true. Two causes
// are tried, a folder that does not exist and a null bitmap, and neither may leave a file.
void TestImageSave::failureIsAbsorbedAndLeavesNoFile() {
    const QString file = path("missing/folder/x.jpg");
    QString reason;
    QVERIFY(ImageSave(solidBitmap(10, 10, 0xFF000000), file, imJpeg, true, 90, QByteArray(), 0, &reason));
    QVERIFY(!reason.isEmpty());
    QVERIFY(!QFile::exists(file));
    QVERIFY(ImageSave(TBitmap32(), path("empty.jpg"), imJpeg, true, 90, QByteArray(), 0, &reason));
    QVERIFY(!reason.isEmpty());
    QVERIFY(!QFile::exists(path("empty.jpg")));
}

void TestImageSave::deviceBitmap() {
    QImage rgb(64, 32, QImage::Format_RGB888);
    rgb.fill(qRgb(100, 150, 200));
    // The last argument picks the TIFF compression: true gives LZW, false none.
    for (bool lzw : {true, false}) {
        const QString file = path(lzw ? "lzw.tif" : "plain.tif");
        QVERIFY(ImageSave(rgb, file, imTIFF, 90, lzw));
        TIFF* t = TIFFOpen(QFile::encodeName(file).constData(), "r");
        QVERIFY(t);
        uint16_t compression = 0;
        // The defaulted getter yields COMPRESSION_NONE when the tag is absent, so a file without
        // it counts as uncompressed too.
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
        TIFFClose(t);
        QCOMPARE(int(compression), lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    }
    QVERIFY(ImageSave(rgb, path("dev.jpg"), imJpeg, 98, true));
    const TExifSeen seen = exifOf(path("dev.jpg"));
    QVERIFY(seen.Thumb.isEmpty());
    QVERIFY(colorDistance(QImage(path("dev.jpg")).pixel(10, 10), qRgb(100, 150, 200)) <= 2);
}

void TestImageSave::saveJpeg() {
    // Alpha is 10 of 255, nearly transparent, yet the colour must come back as (200, 100, 0):
    // alpha is dropped. Blended on white it would be about (253, 249, 245).
    TBitmap32 b = solidBitmap(50, 20, qRgba(200, 100, 0, 10));
    QVERIFY(SaveJpeg(b, path("thumb.jm"), 90));
    QImageReader reader(path("thumb.jm"));
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage back = reader.read();
    QCOMPARE(back.size(), QSize(50, 20));
    QVERIFY(colorDistance(back.pixel(25, 10), qRgb(200, 100, 0)) <= 3);
    // A failed write does return false here, unlike with ImageSave.
    QVERIFY(!SaveJpeg(b, path("nowhere/thumb.jm"), 90));
}

void TestImageSave::embeddedThumbnailPreferred() {
    // A red picture whose embedded thumbnail is blue: the thumbnail must come from the EXIF block.
    const QString file = path("camera.jpg");
    QImage red(600, 400, QImage::Format_RGB32);
    red.fill(qRgb(220, 0, 0));
    QVERIFY(writeJpeg(file, red, 90));
    // Without an embedded thumbnail GetImageThumbnail returns false and leaves the target as it
    // was, so a caller may keep using the old bitmap.
    TBitmap32 untouched = solidBitmap(3, 3, qRgb(1, 2, 3));
    QVERIFY(!GetImageThumbnail(untouched, 200, 150, file));
    QCOMPARE(untouched, solidBitmap(3, 3, qRgb(1, 2, 3)));

    QImage blue(160, 120, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 220));
    QVERIFY(writeJpeg(path("blue.jpg"), blue, 90));
    const QByteArray blueJpeg = readFile(path("blue.jpg"));
    {
        InitExiv2Once();
        // The inner scope releases the Exiv2 image before the file is read again. setJpegThumbnail
        // changes data in memory; the file changes with writeMetadata.
        auto image = Exiv2::ImageFactory::open(file.toStdString());
        image->readMetadata();
        Exiv2::ExifThumb(image->exifData())
            .setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(blueJpeg.constData()),
                              long(blueJpeg.size()));
        image->writeMetadata();
    }
    TBitmap32 t;
    QVERIFY(GetImageThumbnail(t, 200, 150, file));
    QCOMPARE(t.size(), QSize(200, 150));
    QVERIFY(colorDistance(t.pixel(100, 75), qRgb(0, 0, 220)) <= 6);
    // 600x400 fitted into 200x150 is 200x133, which leaves bands of about 8 rows. The embedded
    // 160x120 thumbnail is itself 4:3 and would fill the cell, so the bands show that the
    // picture's own shape decides.
    QCOMPARE(t.pixel(100, 2), QRgb(0xFFFFFFFF)); // 3:2 picture in a 4:3 cell: white bands
    QVERIFY(ImageReadThumbnail(t, file, 200, 150));
    QVERIFY(colorDistance(t.pixel(100, 75), qRgb(0, 0, 220)) <= 6);

    // Portrait cell for a landscape picture: the cell turns, as fitting does.
    QVERIFY(GetImageThumbnail(t, 150, 200, file));
    QCOMPARE(t.size(), QSize(200, 150));
}

void TestImageSave::thumbnailOfSmallPictureIsCentred() {
    QImage green(40, 20, QImage::Format_RGB32);
    green.fill(qRgb(0, 200, 0));
    QVERIFY(writeJpeg(path("small.jpg"), green, 95));
    TBitmap32 t;
    // The 40x20 picture is not enlarged: it covers columns 30 to 69 and rows 40 to 59, and the
    // probes sit on both sides of those edges. Rounding 30.5 up to 31 would turn pixel 30 white.
    QVERIFY(ImageReadThumbnail(t, path("small.jpg"), 101, 100));
    QCOMPARE(t.size(), QSize(101, 100));
    // x = 61 / 2 rounded with halves to even = 30, y = 40
    QCOMPARE(t.pixel(29, 50), QRgb(0xFFFFFFFF));
    QVERIFY(colorDistance(t.pixel(30, 40), qRgb(0, 200, 0)) <= 3);
    QVERIFY(colorDistance(t.pixel(69, 59), qRgb(0, 200, 0)) <= 3);
    QCOMPARE(t.pixel(70, 50), QRgb(0xFFFFFFFF));
    QCOMPARE(t.pixel(50, 39), QRgb(0xFFFFFFFF));

    QImage big(900, 300, QImage::Format_RGB32);
    big.fill(qRgb(0, 200, 0));
    QVERIFY(writeJpeg(path("big.jpg"), big, 95));
    // 900x300 shrinks ten times to 90x30 and lies in rows 30 to 59, so row 10 is white and row 45
    // is green.
    QVERIFY(ImageReadThumbnail(t, path("big.jpg"), 90, 90));
    QCOMPARE(t.pixel(45, 10), QRgb(0xFFFFFFFF));
    QVERIFY(colorDistance(t.pixel(45, 45), qRgb(0, 200, 0)) <= 3);
    QVERIFY(!ImageReadThumbnail(t, path("nothing.jpg"), 90, 90));
}

QTEST_GUILESS_MAIN(TestImageSave)
#include "tst_imagesave.moc"
