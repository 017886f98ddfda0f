/*
 * Checks the file behind the thumbnails: WriteBitmap appends an image and returns its offset, and
 * GetBitmap reads it back from there. The tests also look at the file itself, its size, format,
 * permissions and removal, and expect a null image for an offset or file that holds no complete
 * picture.
 */
#include "TestEnv.h"
#include "views/ThumbnailCache.h"

#include <QFile>
#include <QtTest>

namespace {

// Colours differ along both axes and with the seed, so flipped, shifted or swapped images do not
// compare equal.
QImage pattern(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba((x * 7 + seed) & 255, (y * 13 + seed) & 255, (x + y + seed) & 255, 255));
    return img;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestThumbnailCache : public QObject {
    Q_OBJECT

private slots:
    void storesBmpImagesOneAfterAnother();
    void clearForgetsEverything();
    void damagedOrMissingGivesNothing();
    void fileGoesWithTheCache();

private:
    TestEnv m_env;
};

void TestThumbnailCache::storesBmpImagesOneAfterAnother() {
    TThumbnailCache cache;
    QVERIFY(cache.IsOpen());
    const QImage a = pattern(37, 21, 1);
    const QImage b = pattern(16, 16, 2);
    const qint64 offA = cache.WriteBitmap(a);
    const qint64 offB = cache.WriteBitmap(b);
    QCOMPARE(offA, 0);
    // A BMP header takes 54 bytes and each pixel 4, so b starts at 54 + 3108 = 3162.
    QCOMPARE(offB, 54 + 37 * 21 * 4);
    QCOMPARE(cache.GetBitmap(offB), b);
    QCOMPARE(cache.GetBitmap(offA), a);

    // Each entry is a complete 32-bit BMP file that any reader accepts.
    const QByteArray bytes = fileBytes(cache.FileName());
    QCOMPARE(bytes.size(), offB + 54 + 16 * 16 * 4);
    const QImage read = QImage::fromData(bytes.mid(offA, offB - offA), "BMP");
    QCOMPARE(read.convertToFormat(QImage::Format_ARGB32), a);
}

void TestThumbnailCache::clearForgetsEverything() {
    TThumbnailCache cache;
    const qint64 first = cache.WriteBitmap(pattern(50, 50, 3));
    const qint64 second = cache.WriteBitmap(pattern(50, 50, 4));
    cache.Clear();
    QCOMPARE(QFileInfo(cache.FileName()).size(), 0);
    QVERIFY(cache.GetBitmap(second).isNull());
    // After Clear writing starts again at the beginning, so the old first offset now names a new
    // image.
    QCOMPARE(cache.WriteBitmap(pattern(8, 8, 5)), first);
    QCOMPARE(cache.GetBitmap(first), pattern(8, 8, 5));
}

void TestThumbnailCache::damagedOrMissingGivesNothing() {
    TThumbnailCache cache;
    const qint64 off = cache.WriteBitmap(pattern(20, 20, 6));
    QVERIFY(cache.GetBitmap(-1).isNull());
    QVERIFY(cache.GetBitmap(off + 1).isNull());
    // Offset 1048576 is far beyond the file's 1654 bytes.
    QVERIFY(cache.GetBitmap(1 << 20).isNull());
    QCOMPARE(cache.WriteBitmap(QImage()), -1);

    // A cut-off image reads as nothing rather than as garbage.
    QFile(cache.FileName()).resize(54 + 20 * 4 * 10);
    QVERIFY(cache.GetBitmap(off).isNull());
}

void TestThumbnailCache::fileGoesWithTheCache() {
    QString path;
    {
        TThumbnailCache cache;
        path = cache.FileName();
        QVERIFY(QFileInfo::exists(path));
        // Neither the group nor others may read the file.
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
    }
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_MAIN(TestThumbnailCache)
#include "tst_thumbnailcache.moc"
