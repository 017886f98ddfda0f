/*
 * Checks that an order recognises a photo it already holds in the same format and on the same
 * paper, and does not take a variant of it for the same photo. initTestCase writes one scene and
 * its variants once; the tests then prepare them into the order with ProcessImages and ask
 * OrderRepeats which entries repeat an earlier one. Its answer rests on fingerprint files beside
 * the entries and on an index file, so further tests remove, alter or damage these and expect the
 * same answers. All tests share one order folder, so those that use it clear it first, and those
 * that depend on the index let the files age with settle().
 */
#include "../imaging/ImagingFixtures.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "ScenePhoto.h"
#include "TestEnv.h"

#include "imaging/Fingerprint.h"
#include "order/DPOFU.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "order/ProcessImages.h"
#include "order/RepeatIndex.h"
#include "order/Repeats.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

void save(const QImage& image, const QString& path, int quality = 92) {
    if (!image.save(path, "JPG", quality))
        qFatal("cannot write %s", qPrintable(path));
}

// Lets the files just written age past the point where a change of them could hide in their
// clock's tick: only then does the order's index keep them.
void settle() {
    QThread::msleep(2100);
}

// The entry of the order made from the photo of that base name.
QString entryOf(const QString& base) {
    return OrderFolder() + base + ".jm";
}

// Every file of the order folder with its bytes.
QMap<QString, QByteArray> orderSnapshot() {
    QMap<QString, QByteArray> files;
    // Hidden files are included, so a leftover temporary file with a hidden name would show up as
    // well. Comparing two snapshots finds added, missing and altered files alike.
    for (const QString& name : QDir(OrderFolder()).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, fixtures::readFile(OrderFolder() + name));
    return files;
}

} // namespace

class TestRepeats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void samePhotoIsFlaggedVariantsAreNot_data();
    void samePhotoIsFlaggedVariantsAreNot();
    void oldEntriesAreFingerprintedFromTheirThumbnail();
    void deletingAnEntryTakesItsFingerprint();
    void staleIndexIsNeverTrusted_data();
    void staleIndexIsNeverTrusted();
    void damagedIndexIsMadeAnew_data();
    void damagedIndexIsMadeAnew();
    void onlyOneFormatAndPaperRepeat();
    void thumbnailsOfEitherWayOfAddingMatch();
    void cliWarnsAndLists();

private:
    // One environment for the whole run: what a test leaves in the order is there for the next
    // one, until that calls ClearOrder.
    TestEnv m_env;
    // Holds the source photos, which the tests copy or prepare but do not change.
    QTemporaryDir m_dir;
    QString m_original;
};

void TestRepeats::initTestCase() {
    m_original = m_dir.filePath("original.jpg");
    const QImage photo = ScenePhoto(1);
    save(photo, m_original);

    QFile::copy(m_original, m_dir.filePath("renamed copy.jpg"));
    // The variants start from the decoded JPEG, not from the drawn scene, so they carry the
    // original's compression losses, as re-saved photos do.
    const QImage decoded(m_original);
    save(decoded, m_dir.filePath("quality70.jpg"), 70);
    save(decoded.scaled(decoded.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
         m_dir.filePath("half.jpg"));
    // Stored turned a quarter to the left; the tag turns it back upright.
    save(decoded.transformed(QTransform().rotate(-90)), m_dir.filePath("turned.jpg"));
    // Orientation 6 means a quarter turn to the right for viewing, which undoes the rotation by
    // -90 above.
    QVERIFY(fixtures::setExifShort(m_dir.filePath("turned.jpg"), "Exif.Image.Orientation", 6));

    // Back to RGB32, so that the file is an ordinary colour JPEG and only its grey pixels set it
    // apart.
    save(decoded.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32),
         m_dir.filePath("bw.jpg"));
    save(decoded.mirrored(true, false), m_dir.filePath("mirror.jpg"));
    // The original is 1500 by 1000, so this cuts a centred 1200 by 800 with 150 columns and 100
    // rows lost on each side. The proportions stay 3:2, so the print is laid out in the same way
    // and only the picture differs.
    const QSize tight = decoded.size() * 0.8;
    save(decoded.copy(QRect(
             QPoint((decoded.width() - tight.width()) / 2, (decoded.height() - tight.height()) / 2), tight)),
         m_dir.filePath("tighter.jpg"));
    save(ScenePhoto(2), m_dir.filePath("another shot.jpg"));
    save(ScenePhoto(3), m_dir.filePath("third shot.jpg"));
}

void TestRepeats::samePhotoIsFlaggedVariantsAreNot_data() {
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("cropMode");
    QTest::addColumn<bool>("flagged");
    // Both modes are tried because they put different pixels on the print: the 3:2 photo is a
    // little wider than the 1795 by 1205 sheet, so fitting leaves narrow white strips above and
    // below, while cropping trims the sides.
    for (int cropMode : {1, 0}) {
        const QByteArray mode = cropMode ? " (crop)" : " (fit)";
        QTest::newRow("same file twice" + mode) << "original.jpg" << cropMode << true;
        QTest::newRow("re-encoded at quality 70" + mode) << "quality70.jpg" << cropMode << true;
        QTest::newRow("half size" + mode) << "half.jpg" << cropMode << true;
        QTest::newRow("turned by EXIF" + mode) << "turned.jpg" << cropMode << true;
        QTest::newRow("renamed copy" + mode) << "renamed copy.jpg" << cropMode << true;
        QTest::newRow("black and white" + mode) << "bw.jpg" << cropMode << false;
        QTest::newRow("mirror image" + mode) << "mirror.jpg" << cropMode << false;
        QTest::newRow("20 % tighter crop" + mode) << "tighter.jpg" << cropMode << false;
        QTest::newRow("another shot" + mode) << "another shot.jpg" << cropMode << false;
        QTest::newRow("a third shot" + mode) << "third shot.jpg" << cropMode << false;
    }
}

void TestRepeats::samePhotoIsFlaggedVariantsAreNot() {
    QFETCH(QString, second);
    QFETCH(int, cropMode);
    QFETCH(bool, flagged);
    ClearOrder(OrderFolder());
    const QString secondPath = m_dir.filePath(second);
    const TPrepareSummary first = ProcessImages({m_original}, "Глянец", "10x15", cropMode, 1, nullptr, 1);
    // A separate batch, so the second photo meets an order that already holds the first. The row
    // with the same file twice also needs a new base name here.
    const TPrepareSummary then = ProcessImages({secondPath}, "Глянец", "10x15", cropMode, 1, nullptr, 1);
    QCOMPARE(first.failed() + then.failed(), 0);
    const QString a = first.results.first().thumbnail;
    const QString b = then.results.first().thumbnail;

    const TFingerprint fa = EntryFingerprint(a);
    const TFingerprint fb = EntryFingerprint(b);
    QVERIFY(fa.valid && fb.valid);
    // Logged for passing rows too: when a limit for a match is changed, these numbers show how
    // much room each variant leaves.
    qInfo("%s: hash distance %d, colour %d vs %d", QTest::currentDataTag(), FingerprintDistance(fa, fb),
          fa.colour, fb.colour);
    // The photo's pixel size is noted beside its picture.
    QCOMPARE(fa.photo, QSize(1500, 1000));

    const QList<TRepeat> repeats = OrderRepeats(ListOrder(OrderFolder()));
    QCOMPARE(repeats.size(), flagged ? 1 : 0);
    if (flagged) {
        // Which of the two counts as the earlier follows the listing of the order, not the time of
        // adding, so the pair is compared as a set.
        QCOMPARE(QSet<QString>({repeats.first().entry, repeats.first().earlier}), QSet<QString>({a, b}));
        // Only the side file holds it: the record the lab reads is the same for both entries.
        QCOMPARE(fixtures::readFile(a + ".dpof"), fixtures::readFile(b + ".dpof"));
    }
}

void TestRepeats::oldEntriesAreFingerprintedFromTheirThumbnail() {
    ClearOrder(OrderFolder());
    QCOMPARE(ProcessImages({m_original, m_dir.filePath("mirror.jpg"), m_dir.filePath("quality70.jpg")},
                           "Глянец", "10x15", 1, 1, nullptr, 2)
                 .failed(),
             0);
    const QStringList entries = ListOrder(OrderFolder());
    QCOMPARE(entries.size(), 3);
    QList<TFingerprint> prepared;
    for (const QString& entry : entries) {
        prepared << ReadEntryFingerprint(entry);
        // Without its side file an entry looks like one made before fingerprints were stored. The
        // values read just before serve for comparison below.
        QVERIFY(QFile::remove(EntryFingerprintPath(entry)));
    }
    // Must come before OrderRepeats: the index leaves out files that are too fresh, and the later
    // look is meant to find them recorded.
    settle();
    const QList<TRepeat> repeats = OrderRepeats(entries);
    QCOMPARE(repeats.size(), 1);
    QCOMPARE(LowResolutionEntryName(repeats.first().entry), QStringLiteral("quality70"));
    QCOMPARE(LowResolutionEntryName(repeats.first().earlier), QStringLiteral("original"));
    // Fingerprinted once: each entry has its side file again, of the picture the preparation
    // fingerprinted, and later looks read them rather than the thumbnails.
    for (int i = 0; i < entries.size(); ++i)
        QVERIFY(SamePicture(ReadEntryFingerprint(entries.at(i)), prepared.at(i)));
    // An empty thumbnail cannot be fingerprinted, so the repeat can still be found only if the
    // stored fingerprints are used.
    for (const QString& entry : entries)
        QVERIFY(QFile::resize(entry, 0));
    QCOMPARE(OrderRepeats(entries).size(), 1);
}

void TestRepeats::deletingAnEntryTakesItsFingerprint() {
    ClearOrder(OrderFolder());
    QCOMPARE(ProcessImages({m_original}, "Глянец", "10x15", 1, 1, nullptr, 1).failed(), 0);
    const QStringList entries = ListOrder(OrderFolder());
    QCOMPARE(entries.size(), 1);
    QVERIFY(QFileInfo::exists(EntryFingerprintPath(entries.first())));
    // The returned list is empty when all went well. The folder must then be empty too, so the
    // print, the record and the fingerprint have to go along with the thumbnail.
    QCOMPARE(DeletePictures(entries), QStringList());
    QVERIFY(QDir(OrderFolder()).isEmpty());
}

void TestRepeats::staleIndexIsNeverTrusted_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("repeating");
    // The order: the photo's mirror image, the photo, a re-encode of it (in the grid's order);
    // the re-encode repeats the photo. Once the mirror entry holds the photo, it is the earliest.
    const QStringList onMirror = {"original>mirror", "quality70>mirror"};
    QTest::newRow("side file replaced by the photo's") << "side replaced" << onMirror;
    QTest::newRow("side file rewritten in place") << "side in place" << onMirror;
    // With another paper the re-encode no longer matches the photo, and the mirror image matched
    // neither, so no repeat is left.
    QTest::newRow("record replaced: another paper") << "record replaced" << QStringList{};
    QTest::newRow("record rewritten in place: another paper") << "record in place" << QStringList{};
    QTest::newRow("entry deleted, the photo added under its name") << "made again" << onMirror;
}

void TestRepeats::staleIndexIsNeverTrusted() {
    QFETCH(QString, change);
    QFETCH(QStringList, repeating);
    ClearOrder(OrderFolder());
    QCOMPARE(ProcessImages({m_original, m_dir.filePath("mirror.jpg"), m_dir.filePath("quality70.jpg")},
                           "Глянец", "10x15", 1, 1, nullptr, 1)
                 .failed(),
             0);
    // Lets the index accept the entries. If it left them out as too fresh, the look below would
    // store nothing that could go stale, and the test would prove nothing.
    settle();
    const QStringList entries = ListOrder(OrderFolder());
    // This look writes the index. Its one repeat is the re-encode of the original, which the
    // change below has to alter.
    QCOMPARE(OrderRepeats(entries).size(), 1);
    QVERIFY(QFileInfo(RepeatIndexPath(OrderFolder())).size() > 0);

    const QString mirror = entryOf("mirror");
    const QString quality70 = entryOf("quality70");
    const QByteArray photoSide = fixtures::readFile(EntryFingerprintPath(entryOf("original")));
    // Truncates and refills the existing file instead of putting a new one in its place, so the
    // file's identity stays the same and gives no hint of the change.
    const auto overwrite = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    };
    TDPOF matt = TDPOF::LoadFromFile(quality70 + ".dpof");
    matt.setPaperTexture("Матовая");
    if (change == "side replaced") {
        WriteEntryFingerprint(mirror, EntryFingerprint(entryOf("original")));
    } else if (change == "side in place") {
        overwrite(EntryFingerprintPath(mirror), photoSide);
    } else if (change == "record replaced") {
        matt.SaveToFile(quality70 + ".dpof");
    } else if (change == "record in place") {
        overwrite(quality70 + ".dpof", matt.SaveToBytes());
    } else {
        // The entry's name has to be free before the photo is added from a file called mirror.jpg,
        // otherwise the new entry would get a numbered name.
        QCOMPARE(DeletePictures({mirror}), QStringList());
        QDir().mkpath(m_dir.filePath("again"));
        QVERIFY(QFile::copy(m_original, m_dir.filePath("again/mirror.jpg")));
        QCOMPARE(
            ProcessImages({m_dir.filePath("again/mirror.jpg")}, "Глянец", "10x15", 1, 1, nullptr, 1).failed(),
            0);
    }
    // Same paths in the same order as before the change, so the names cannot give it away. There
    // is no settle() here either: the change must be noticed while it is fresh.
    QCOMPARE(ListOrder(OrderFolder()), entries);
    QStringList found;
    // Written as "repeat>earlier". Once the mirror entry carries the photo's fingerprint, it comes
    // first in the listing, so both others point to it and not to each other.
    for (const TRepeat& r : OrderRepeats(entries))
        found << LowResolutionEntryName(r.entry) + ">" + LowResolutionEntryName(r.earlier);
    QCOMPARE(found, repeating);
}

void TestRepeats::damagedIndexIsMadeAnew_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("cut short") << "half";
    QTest::newRow("last byte missing") << "chop";
    QTest::newRow("a byte changed") << "byte";
    QTest::newRow("empty") << "empty";
    QTest::newRow("not an index") << "text";
    QTest::newRow("a folder in its place, nothing can be written") << "folder";
}

void TestRepeats::damagedIndexIsMadeAnew() {
    QFETCH(QString, damage);
    ClearOrder(OrderFolder());
    const QString index = RepeatIndexPath(OrderFolder());
    // A file or a folder may be lying here from an earlier row. Each of these two calls removes
    // only its own kind and leaves the other alone.
    QFile::remove(index);
    QDir(index).removeRecursively();
    QCOMPARE(ProcessImages({m_original, m_dir.filePath("mirror.jpg"), m_dir.filePath("quality70.jpg")},
                           "Глянец", "10x15", 1, 1, nullptr, 1)
                 .failed(),
             0);
    settle();
    const QStringList entries = ListOrder(OrderFolder());
    QCOMPARE(OrderRepeats(entries).size(), 1);
    const QByteArray whole = fixtures::readFile(index);
    QVERIFY(!whole.isEmpty());
    // Taken while the index is whole and compared after it was damaged, even replaced by a folder.
    // The comparison can hold only because the index is not one of the order folder's files.
    const QMap<QString, QByteArray> order = orderSnapshot();

    QByteArray damaged = whole;
    if (damage == "half")
        damaged.truncate(whole.size() / 2);
    else if (damage == "chop")
        damaged.chop(1);
    else if (damage == "byte")
        damaged[whole.size() / 2] = char(damaged.at(whole.size() / 2) ^ 0xFF);
    else if (damage == "empty")
        damaged.clear();
    else if (damage == "text")
        damaged = "dhash=0123456789abcdef\ncolour=1\n";
    // The file has to go first, since mkpath cannot make a folder where a file stands. In the
    // folder row the contents prepared above are not used.
    QVERIFY(QFile::remove(index));
    if (damage == "folder") {
        QVERIFY(QDir().mkpath(index));
    } else {
        QFile file(index);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(damaged), damaged.size());
    }

    // The first look meets the damaged index, the second whatever the first one left in its place.
    // Both must give the right answer.
    for (int look = 0; look < 2; ++look) {
        const QList<TRepeat> repeats = OrderRepeats(entries);
        QCOMPARE(repeats.size(), 1);
        QCOMPARE(LowResolutionEntryName(repeats.first().entry), QStringLiteral("quality70"));
        QCOMPARE(LowResolutionEntryName(repeats.first().earlier), QStringLiteral("original"));
    }
    // The order is as it was, and the index whole again where it could be written.
    QCOMPARE(orderSnapshot(), order);
    if (damage == "folder")
        QVERIFY(QFileInfo(index).isDir());
    else
        QCOMPARE(QFileInfo(index).size(), whole.size());
    // Clears away the folder so that later tests can write an index again; for the other rows,
    // where a file stands here, it does nothing.
    QDir(index).removeRecursively();
}

void TestRepeats::onlyOneFormatAndPaperRepeat() {
    TFingerprint same;
    same.hash = 0x0123456789abcdefULL;
    same.colour = 40;
    same.contrast = 60;
    same.valid = true;
    TFingerprint other = same;
    // All 64 bits differ, the greatest distance two hashes can have.
    other.hash = ~same.hash;
    // Left unfilled, like an entry whose picture could not be fingerprinted. Two of them are equal
    // field by field and still must not count as one photo.
    TFingerprint unknown;
    // An even colour has nothing to recognise it by: two blank sheets are not taken for one photo.
    TFingerprint blank = same;
    blank.hash = 0;
    blank.contrast = 1;
    const QList<TRepeatCandidate> entries = {
        {"10x15", "Глянец", same},    {"15x21", "Глянец", same},    {"10x15", "Матовая", same},
        {"10x15", "Глянец", other},   {"10x15", "Глянец", same},    {"15x21", "Глянец", same},
        {"10x15", "Глянец", unknown}, {"10x15", "Глянец", unknown}, {"10x15", "Глянец", blank},
        {"10x15", "Глянец", blank},   {"10x15", "Глянец", same}};
    // One number for each entry: the position of the first entry it repeats, or -1. Entry 4
    // repeats 0 and entry 5 repeats 1, each within its own format. The last entry matches both 0
    // and 4 and is given 0, so repeats point to the first of their group and not to one another.
    QCOMPARE(FindRepeats(entries), QList<int>({-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 0}));
}

void TestRepeats::thumbnailsOfEitherWayOfAddingMatch() {
    // The crop dialog makes its thumbnail by dropping rows and columns of the print, the bulk
    // preparation by averaging them: one photo must be known again either way.
    ClearOrder(OrderFolder());
    const TPrepareSummary bulk = ProcessImages({m_original}, "Глянец", "10x15", 1, 1, nullptr, 1);
    QCOMPARE(bulk.failed(), 0);
    const QImage print(bulk.results.first().printFile, "JPEG");
    QVERIFY(!print.isNull());
    // 1795 by 1205 shrinks to 200 by 134. FastTransformation picks single pixels instead of
    // averaging, which is the dialog's way.
    const QImage dropped = print.scaled(print.size().scaled(200, 200, Qt::KeepAspectRatio),
                                        Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const TFingerprint byDialog = PictureFingerprint(dropped);
    QVERIFY(SamePicture(EntryFingerprint(bulk.results.first().thumbnail), byDialog));
    // The counter-check: a comparison loose enough to accept anything would pass the line above
    // but fail here.
    QVERIFY(!SamePicture(PictureFingerprint(dropped.mirrored(true, false)), byDialog));
}

void TestRepeats::cliWarnsAndLists() {
    ClearOrder(OrderFolder());
    const QStringList add = {"add", "--format", "10x15", "--paper", "Глянец"};
    // The program runs as a process of its own and must find the same order folder that this
    // process has just cleared.
    QCOMPARE(RunProcess(PravixCliBin(), add + QStringList{m_original, m_dir.filePath("mirror.jpg")}).exitCode,
             0);
    const ProcessRun again = RunProcess(
        PravixCliBin(), add + QStringList{m_dir.filePath("quality70.jpg"), m_dir.filePath("bw.jpg")});
    // A repeat is a warning only: the photo is added all the same and the exit code stays 0.
    QCOMPARE(again.exitCode, 0);
    // Written out here, not built by the program's own function: the line names both photos.
    QCOMPARE(QString::fromUtf8(again.err),
             m_dir.filePath("quality70.jpg") +
                 QStringLiteral(
                     "\tТот же снимок уже есть в заказе в том же формате и на той же бумаге: original\n"));

    const ProcessRun list = RunProcess(PravixCliBin(), {"list"});
    QCOMPARE(list.exitCode, 0);
    QStringList repeated;
    for (const QString& line : QString::fromUtf8(list.out).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        // Only a line that notes a repeat has more than two fields; its last field names the
        // earlier entry. Comparing the whole list afterwards also shows that the mirror image and
        // the black and white copy carry no such note.
        if (fields.size() > 2)
            repeated << fields.first() + " " + fields.last();
    }
    QCOMPARE(repeated, QStringList{QStringLiteral("quality70.jm повтор original.jm")});
}

QTEST_GUILESS_MAIN(TestRepeats)
#include "tst_repeats.moc"
