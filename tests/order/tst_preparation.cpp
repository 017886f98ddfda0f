/*
 * Runs whole batches of small generated photos through ProcessImages and checks what lands in the
 * order folder: the print, its thumbnail and the order record. Each batch test builds its own
 * TestEnv first, writes its source photos beneath that root, and only then prepares them and reads
 * the results back from OrderFolder(). What the batch reports is checked from two sides, the
 * returned TPrepareSummary and the events a Recorder collects. The format tests at the start call
 * GetFormatProps directly, because the print sizes expected later rest on its numbers.
 */
#include "TestEnv.h"
#include "TransparentPhoto.h"
#include "imaging/Exif.h"
#include "order/DPOFU.h"
#include "order/FormatProps.h"
#include "order/OrderFolder.h"
#include "order/ProcessImages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtTest>

namespace {

// A photo of one colour, encoded by Qt as a camera would (quality 92), optionally with an EXIF
// orientation tag in front of its pixels.
QString writePhoto(const QString& path, int width, int height, int orientation = 0,
                   QRgb colour = 0xFFC02020) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 92);
    if (orientation > 0) {
        const QByteArray tiff = QByteArray::fromHex("49492a00080000000100120103000100000000000000000000");
        QByteArray exif = QByteArray("Exif", 4) + QByteArray(2, 0) + tiff;
        // 6 steps over "Exif" and its two zero bytes, 18 is the place of the orientation value
        // inside the block that follows. Change the block and this offset has to move with it.
        exif[6 + 18] = char(orientation);
        // A JPEG segment's length counts its own two bytes but not the marker before it, hence the
        // + 2. It is stored high byte first.
        const int length = int(exif.size()) + 2;
        const QByteArray app1 = QByteArray::fromHex("ffe1") + char(length >> 8) + char(length & 0xFF) + exif;
        // The first two bytes of a JPEG are its start marker, so the EXIF segment goes in right
        // behind them, ahead of the segments Qt wrote.
        jpeg.insert(2, app1);
    }
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

QSize imageSize(const QString& path) {
    // The format is named because the order's files end in .pic and .jm, which do not tell Qt that
    // they are JPEGs. The size is that of the stored pixels, with no orientation tag applied, so a
    // print that was merely tagged as turned would fail the comparison. An unreadable file gives
    // an invalid size, which equals none of the expected ones.
    QImageReader reader(path, "JPG");
    reader.setAutoTransform(false);
    return reader.size();
}

// The order's files without the low-resolution marks, the source notes and the fingerprints
// (their own tests look at those).
QStringList orderFiles() {
    // Sorted by name, so the tests can compare the result with a literal list whose order matters.
    QStringList names = QDir(OrderFolder()).entryList(QDir::Files, QDir::Name);
    names.removeIf([](const QString& name) {
        return name.endsWith(QLatin1String(".lowres")) || name.endsWith(QLatin1String(".source")) ||
               name.endsWith(QLatin1String(".fingerprint"));
    });
    return names;
}

// Records what a batch tells its receiver, in arrival order: 'P' a photo handed out, 'R' a result.
class Recorder : public QObject {
public:
    QString sequence;
    QList<TPrepareResult> results;

protected:
    // The tests read the recorder as soon as ProcessImages returns, so they rely on both kinds of
    // event having been delivered by then. Other events go on to QObject.
    bool event(QEvent* e) override {
        if (e->type() == WM_IMAGE_PROCESSED) {
            sequence += QLatin1Char('P');
            return true;
        }
        if (e->type() == WM_IMAGE_PREPARED) {
            sequence += QLatin1Char('R');
            // The event type is what vouches for this cast: only a TImagePreparedEvent may be sent
            // as WM_IMAGE_PREPARED. The result is copied because Qt deletes a posted event after
            // delivery.
            results.append(static_cast<TImagePreparedEvent*>(e)->result);
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

class TestPreparation : public QObject {
    Q_OBJECT

private slots:
    void formatProps_data();
    void formatProps();
    void formatErrors_data();
    void formatErrors();
    void preparedFiles_data();
    void preparedFiles();
    void placement_data();
    void placement();
    void transparencyPrintsOnWhite();
    void badPhotosAreReportedAndLeaveNothing();
    void sameBaseNameNeverCollides();
    void workerLimit_data();
    void workerLimit();
    void unconvertibleFormatPreparesNothing();
};

void TestPreparation::formatProps_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("pixels");
    // The listed formats have fixed sizes that differ from plain arithmetic: 9 cm at 300 dots per
    // inch would be 9 / 2.54 * 300 = 1063 pixels, yet 1051 is expected.
    QTest::newRow("9x13") << "9x13" << QSize(1051, 1500);
    QTest::newRow("10x15") << "10x15" << QSize(1205, 1795);
    QTest::newRow("10X15") << "10X15" << QSize(1205, 1795);
    QTest::newRow("11x15") << "11x15" << QSize(1346, 1795);
    QTest::newRow("13x18") << "13x18" << QSize(1500, 2102);
    QTest::newRow("15x21") << "15x21" << QSize(1795, 2480);
    QTest::newRow("20x30") << "20x30" << QSize(2398, 3602);
    QTest::newRow("30x40") << "30x40" << QSize(3602, 4795);
    // A format without a fixed size is computed and rounded to whole pixels: 12 / 2.54 * 300 =
    // 1417.3 gives 1417, and 17 / 2.54 * 300 = 2007.9 gives 2008.
    QTest::newRow("12x17 outside the table") << "12x17" << QSize(1417, 2008);
    QTest::newRow("sides kept in their order") << "15x10" << QSize(1795, 1205);
}

void TestPreparation::formatProps() {
    QFETCH(QString, format);
    QFETCH(QSize, pixels);
    const TFormatProps props = GetFormatProps(format, 300);
    // QCOMPARE allows floats a relative difference of about 1e-5, far too little to let an
    // unrounded 1417.3 pass for 1417.
    QCOMPARE(props.X, float(pixels.width()));
    QCOMPARE(props.Y, float(pixels.height()));
}

void TestPreparation::formatErrors_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("Cyrillic separator") << QStringLiteral("10х15");
    QTest::newRow("no first side") << "x15";
    QTest::newRow("no second side") << "10x";
    QTest::newRow("three parts") << "10x15x20";
    QTest::newRow("decimal side") << "10.5x15";
    QTest::newRow("letters") << "AxB";
    QTest::newRow("empty") << "";
    QTest::newRow("zero side") << "0x15";
    QTest::newRow("negative side") << "-10x15";
}

void TestPreparation::formatErrors() {
    QFETCH(QString, format);
    QVERIFY_THROWS_EXCEPTION(EConvertError, GetFormatProps(format, 300));
}

void TestPreparation::preparedFiles_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("cropMode");
    QTest::addColumn<QSize>("print");
    QTest::addColumn<QSize>("thumbnail");
    // The print turns to follow the photo: 10x15 is 1205 by 1795, and a photo wider than tall gets
    // 1795 by 1205. The thumbnail's longer side is 200, the other follows the print: 200 * 1205 /
    // 1795 = 134.3, so 134.
    QTest::newRow("landscape fit") << "10x15" << QSize(600, 400) << 0 << 0 << QSize(1795, 1205)
                                   << QSize(200, 134);
    QTest::newRow("portrait fit") << "10x15" << QSize(400, 600) << 0 << 0 << QSize(1205, 1795)
                                  << QSize(134, 200);
    // Here the short side rounds up: 200 * 1795 / 2480 = 144.8, so 145.
    QTest::newRow("portrait crop 15x21")
        << "15x21" << QSize(420, 600) << 0 << 1 << QSize(1795, 2480) << QSize(145, 200);
    // The pixels are stored 600 by 400, but orientation 6 asks for a quarter turn, so the photo
    // counts as 400 by 600 and gets an upright print.
    QTest::newRow("EXIF orientation 6 turns it upright")
        << "10x15" << QSize(600, 400) << 6 << 0 << QSize(1205, 1795) << QSize(134, 200);
    QTest::newRow("capital X") << "10X15" << QSize(600, 400) << 0 << 1 << QSize(1795, 1205)
                               << QSize(200, 134);
}

void TestPreparation::preparedFiles() {
    QFETCH(QString, format);
    QFETCH(QSize, photo);
    QFETCH(int, orientation);
    QFETCH(int, cropMode);
    QFETCH(QSize, print);
    QFETCH(QSize, thumbnail);
    TestEnv env;
    const QString source =
        writePhoto(env.root() + "/photos/IMG_0001.JPG", photo.width(), photo.height(), orientation);
    Recorder recorder;
    const TPrepareSummary summary =
        ProcessImages({source}, QStringLiteral("Матовая"), format, cropMode, 3, &recorder);
    QVERIFY(summary.formatError.isEmpty());
    QCOMPARE(summary.failed(), 0);
    QCOMPARE(orderFiles(), QStringList({"IMG_0001.jm", "IMG_0001.jm.dpof", "IMG_0001.pic"}));
    // value(0) yields an empty result rather than asserting if the batch returned none.
    QCOMPARE(summary.results.value(0).printFile, OrderFolder() + "IMG_0001.pic");
    QCOMPARE(imageSize(OrderFolder() + "IMG_0001.pic"), print);
    QCOMPARE(imageSize(OrderFolder() + "IMG_0001.jm"), thumbnail);

    const TDPOF record = TDPOF::LoadFromFile(OrderFolder() + "IMG_0001.jm.dpof");
    // The same text is expected for both crop modes; the mode chosen shows in the pixels, not in
    // this field.
    QCOMPARE(record.Crop(), QStringLiteral("Как есть"));
    // The record keeps the format as it was passed in: the "10X15" row expects its capital letter
    // back.
    QCOMPARE(record.PaperFormat(), format);
    QCOMPARE(record.PaperTexture(), QStringLiteral("Матовая"));
    QCOMPARE(record.Qty(), 3);
    QCOMPARE(record.RedEye(), false);
    QCOMPARE(record.Inscription(), false);
    QCOMPARE(record.ImageType(), QStringLiteral("JPEG"));
    QCOMPARE(record.SrcFile(), QString());
    QCOMPARE(recorder.sequence, QStringLiteral("PR"));
}

void TestPreparation::placement_data() {
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<int>("cropMode");
    QTest::addColumn<bool>("marginsWhite");
    // 4:3 in a 3:2 print: fitting leaves white bands left and right, cropping covers them.
    QTest::newRow("fit keeps margins") << QSize(400, 300) << 0 << true;
    // To cover 1795 by 1205, a 400 by 300 photo is enlarged 1795 / 400 = 4.49 times to a height of
    // 1346, and the surplus 141 rows are cut away.
    QTest::newRow("crop fills the sheet") << QSize(400, 300) << 1 << false;
    QTest::newRow("crop of the print's own proportions") << QSize(1795, 1205) << 1 << false;
}

void TestPreparation::placement() {
    QFETCH(QSize, photo);
    QFETCH(int, cropMode);
    QFETCH(bool, marginsWhite);
    TestEnv env;
    const QString source = writePhoto(env.root() + "/p.jpg", photo.width(), photo.height());
    const TPrepareSummary summary =
        ProcessImages({source}, QStringLiteral("Глянец"), "10x15", cropMode, 1, nullptr);
    QCOMPARE(summary.failed(), 0);
    const QImage print(OrderFolder() + "p.pic", "JPG");
    QCOMPARE(print.size(), QSize(1795, 1205));
    // JPEG blurs exact values, so nearly white counts as white. The photo's own colour has green
    // and blue at 32, far below the limit.
    const auto isWhite = [](QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; };
    QVERIFY(!isWhite(print.pixel(897, 602)));
    // Fitted, the 4:3 photo is 1205 / 300 * 400 = 1607 pixels wide, which leaves about 94 white
    // columns on each side; columns 5 and 1790 lie well inside them.
    QCOMPARE(isWhite(print.pixel(5, 602)), marginsWhite);
    QCOMPARE(isWhite(print.pixel(1790, 602)), marginsWhite);
    // The photo reaches the top edge in both modes, so white here would mean that it was scaled
    // too small or misplaced.
    QVERIFY(!isWhite(print.pixel(897, 3)));
}

void TestPreparation::transparencyPrintsOnWhite() {
    TestEnv env;
    const QString source = env.root() + "/clip.png";
    QVERIFY(transparentphoto::write(source));
    const TPrepareSummary summary = ProcessImages({source}, QStringLiteral("Глянец"), "10x15", 0, 1, nullptr);
    QCOMPARE(summary.failed(), 0);
    const QImage print(OrderFolder() + "clip.pic", "JPG");
    QCOMPARE(print.size(), QSize(1795, 1205));
    // checkOnWhite answers with an empty string when the picture is as it should be. A print holds
    // its picture twice, in full and as an EXIF thumbnail, and the .jm file is a third rendering;
    // each has to show the transparent parts as white.
    QCOMPARE(transparentphoto::checkOnWhite(print), QString());
    QCOMPARE(transparentphoto::checkOnWhite(QImage(OrderFolder() + "clip.jm", "JPG")), QString());
    QSize pictureSize;
    const QByteArray exifThumb = ReadExifThumbnail(OrderFolder() + "clip.pic", pictureSize);
    QVERIFY(!exifThumb.isEmpty());
    QCOMPARE(transparentphoto::checkOnWhite(QImage::fromData(exifThumb, "JPG")), QString());
}

void TestPreparation::badPhotosAreReportedAndLeaveNothing() {
    TestEnv env;
    const QString dir = env.root() + "/photos/";
    const QString good1 = writePhoto(dir + "good1.jpg", 300, 200);
    const QString good2 = writePhoto(dir + "good2.jpg", 200, 300);
    QFile text(dir + "notes.jpg");
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("this is not a picture\n");
    text.close();
    const QString full = writePhoto(dir + "whole.jpg", 800, 600);
    QFile cut(dir + "truncated.jpg");
    QVERIFY(cut.open(QIODevice::WriteOnly));
    QFile whole(full);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    // Half of the bytes keep the JPEG's beginning intact, so this file starts out like a picture
    // and fails only later, unlike the text file.
    cut.write(whole.read(whole.size() / 2));
    cut.close();
    whole.close(); // Windows deletes no open file
    QVERIFY(QFile::remove(full));

    // The bad photos stand between the good ones, so the last result shows that the batch goes on
    // after a failure. missing.jpg was not written at all.
    const QStringList batch = {good1, dir + "notes.jpg", dir + "truncated.jpg", dir + "missing.jpg", good2};
    Recorder recorder;
    const TPrepareSummary summary =
        ProcessImages(batch, QStringLiteral("Глянец"), "10x15", 0, 1, &recorder, 2);
    QCOMPARE(summary.results.size(), 5);
    QCOMPARE(summary.failed(), 3);
    for (int i = 0; i < 5; ++i) {
        const TPrepareResult& r = summary.results.at(i);
        // Two workers may finish out of turn, but the summary lists the results in the order of
        // the batch.
        QCOMPARE(r.index, i);
        QCOMPARE(r.source, batch.at(i));
        const bool good = i == 0 || i == 4;
        QCOMPARE(r.ok(), good);
        QCOMPARE(r.printFile.isEmpty(), !good);
        if (!good)
            QVERIFY2(!r.error.trimmed().isEmpty(), qPrintable(r.source));
    }
    QCOMPARE(orderFiles(), QStringList({"good1.jm", "good1.jm.dpof", "good1.pic", "good2.jm", "good2.jm.dpof",
                                        "good2.pic"}));
    // A photo that fails is still handed out and still answered, so a receiver can count events to
    // follow progress.
    QCOMPARE(recorder.sequence.count('P'), 5);
    QCOMPARE(recorder.results.size(), 5);
}

void TestPreparation::sameBaseNameNeverCollides() {
    TestEnv env;
    QStringList batch;
    for (int i = 0; i < 6; ++i)
        batch << writePhoto(env.root() + QStringLiteral("/dir%1/a.jpg").arg(i), 300 + 10 * i, 200);
    const TPrepareSummary summary = ProcessImages(batch, QStringLiteral("Глянец"), "10x15", 1, 1, nullptr, 2);
    QCOMPARE(summary.failed(), 0);
    QStringList expected;
    // The first file takes the bare name, later ones a three-digit number. '.' sorts before '_',
    // so all files of "a" come ahead of those of "a_001".
    for (const QString base : {"a", "a_001", "a_002", "a_003", "a_004", "a_005"})
        expected << base + QStringLiteral(".jm") << base + QStringLiteral(".jm.dpof")
                 << base + QStringLiteral(".pic");
    QCOMPARE(orderFiles(), expected);
    QSet<QString> printFiles;
    for (const TPrepareResult& r : summary.results) {
        printFiles.insert(r.printFile);
        QCOMPARE(imageSize(r.printFile), QSize(1795, 1205));
    }
    // A set drops duplicates, so six names mean that no two photos were given the same print.
    QCOMPARE(printFiles.size(), 6);
}

void TestPreparation::workerLimit_data() {
    QTest::addColumn<int>("processors");
    QTest::addColumn<int>("workers");
    QTest::newRow("one processor") << 1 << 1;
    QTest::newRow("two processors") << 2 << 2;
    // Four processors still give two workers, so the number is capped and does not simply follow
    // the processor count.
    QTest::newRow("four processors") << 4 << 2;
}

void TestPreparation::workerLimit() {
    QFETCH(int, processors);
    QFETCH(int, workers);
    TestEnv env;
    QStringList batch;
    for (int i = 0; i < 6; ++i)
        batch << writePhoto(env.root() + QStringLiteral("/p%1.jpg").arg(i), 450, 300);
    Recorder recorder;
    const TPrepareSummary summary =
        ProcessImages(batch, QStringLiteral("Глянец"), "9x13", 0, 1, &recorder, processors);
    QCOMPARE(summary.failed(), 0);
    // A photo is handed out only when a slot is free, and a slot is freed only after the
    // worker's result was posted: photos in flight never exceed the workers allowed.
    int inFlight = 0, most = 0;
    for (const QChar c : std::as_const(recorder.sequence)) {
        inFlight += c == QLatin1Char('P') ? 1 : -1;
        QVERIFY(inFlight >= 0);
        most = std::max(most, inFlight);
    }
    QCOMPARE(inFlight, 0);
    // The peak must equal the limit, not just stay under it, so a batch that runs its photos
    // singly would fail the rows with two workers. "PPRPRR" counts 1, 2, 1, 2, 1, 0 and peaks at
    // 2.
    QCOMPARE(most, workers);
    QCOMPARE(recorder.sequence.count('P'), 6);
}

void TestPreparation::unconvertibleFormatPreparesNothing() {
    TestEnv env;
    const QString source = writePhoto(env.root() + "/p.jpg", 300, 200);
    Recorder recorder;
    // The separator is the Cyrillic letter, for which GetFormatProps throws. ProcessImages turns
    // that into formatError and stops before the first photo, so there are no results, events or
    // files.
    const TPrepareSummary summary =
        ProcessImages({source, source}, QStringLiteral("Глянец"), QStringLiteral("10х15"), 0, 1, &recorder);
    QVERIFY(!summary.formatError.isEmpty());
    QVERIFY(summary.results.isEmpty());
    QVERIFY(recorder.sequence.isEmpty());
    QVERIFY(orderFiles().isEmpty());
}

// QImage needs no GUI application, but events need the QCoreApplication that this main creates.
QTEST_GUILESS_MAIN(TestPreparation)
#include "tst_preparation.moc"
