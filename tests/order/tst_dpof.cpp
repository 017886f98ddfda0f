/*
 * Tests the TDPOF print record, the IsImageFile filter and the reservation of file names in the
 * order folder. Record tests set properties, serialize with SaveToBytes, compare the result with
 * hand-written bytes and read it back through LoadFromBytes, so writer and reader are checked
 * against a fixed layout as well as against each other. Tests that touch the disk build a TestEnv
 * before asking for OrderFolder(). Rows from a _data slot feed the slot of the same name through
 * QFETCH.
 */
#include "TestEnv.h"
#include "order/DPOFU.h"
#include "order/OrderFolder.h"

#include <QFile>
#include <QtTest>
#include <thread>

namespace {

// The record of a default photo, byte for byte as the lab's tools write it.
QByteArray defaultRecordBytes() {
    // Each name and string carries its length in front, and a type byte comes before each value:
    // 02 an 8-bit integer, 06 a short string, 08 false. Literals are split after an escape such as
    // \x05 because the following "1" or "C" would be read as another hex digit. Zero bytes are
    // added as QByteArray(n, 0), since construction from a plain literal stops at the first zero.
    return QByteArray("TPF0") + QByteArray("\x05TDPOF", 6) + QByteArray(1, 0) +
           QByteArray("\x03Qty\x02\x01", 6) +
           QByteArray("\x0BPaperFormat\x06\x05"
                      "10x15") +
           QByteArray("\x0CPaperTexture\x06\x06\xC3\xEB\xFF\xED\xE5\xF6") +
           QByteArray("\x04"
                      "Crop\x06\x08\xCA\xE0\xEA\x20\xE5\xF1\xF2\xFC") +
           QByteArray("\x06RedEye\x08") + QByteArray("\x0BInscription\x08") +
           QByteArray("\x09ImageType\x06\x04JPEG") + QByteArray(2, 0);
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a _data slot once before its test,
// which then runs once per row.
class TestDpof : public QObject {
    Q_OBJECT

private slots:
    void defaultRecordBytes();
    void integerTypes_data();
    void integerTypes();
    void longStrings();
    void commentAndPath();
    void readerAcceptsEveryEncoding();
    void brokenRecords_data();
    void brokenRecords();
    void fileRoundTripIsAtomic();
    void isImageFile_data();
    void isImageFile();
    void reserveNames();
    void reserveNamesConcurrently();
};

void TestDpof::defaultRecordBytes() {
    // A record nobody has changed still writes its default values, but SrcFile and MiniFile are
    // absent from the expected bytes.
    const QByteArray bytes = TDPOF().SaveToBytes();
    QCOMPARE(bytes.size(), 111);
    // The :: is needed because the slot of the same name hides the free function here. Comparing
    // hex text makes a mismatch readable.
    QCOMPARE(bytes.toHex(' '), ::defaultRecordBytes().toHex(' '));
    QCOMPARE(TDPOF::LoadFromBytes(bytes), TDPOF());
}

void TestDpof::integerTypes_data() {
    QTest::addColumn<int>("qty");
    QTest::addColumn<QByteArray>("encoded");
    // The writer picks the narrowest type that holds the value, and the rows sit at or beyond the
    // limits: 127 and -128 still fit one byte, while -129 needs two. Multi-byte values are
    // little-endian, so 300 = 0x012C becomes 2c 01 after type byte 03.
    QTest::newRow("8-bit") << 127 << QByteArray::fromHex("027f");
    QTest::newRow("8-bit negative") << -128 << QByteArray::fromHex("0280");
    QTest::newRow("16-bit") << 300 << QByteArray::fromHex("032c01");
    QTest::newRow("16-bit low") << -129 << QByteArray::fromHex("037fff");
    QTest::newRow("32-bit") << 70000 << QByteArray::fromHex("0470110100");
}

void TestDpof::integerTypes() {
    QFETCH(int, qty);
    QFETCH(QByteArray, encoded);
    TDPOF rec;
    rec.setQty(qty);
    const QByteArray bytes = rec.SaveToBytes();
    // Including the next property's name proves that the value ends where expected and that
    // PaperFormat directly follows Qty.
    QVERIFY(bytes.contains(QByteArray("\x03Qty") + encoded + QByteArray("\x0BPaperFormat")));
    QCOMPARE(TDPOF::LoadFromBytes(bytes).Qty(), qty);
}

void TestDpof::longStrings() {
    TDPOF rec;
    rec.setSrcFile(QString(300, QChar(u'ф')));
    const QByteArray bytes = rec.SaveToBytes();
    // 300 does not fit a one-byte length, so type 0C with a four-byte little-endian length is
    // used: 2C 01 00 00. The length counts one byte per Cyrillic letter, not two as in UTF-8. The
    // explicit 13 keeps the zero bytes in the pattern.
    QVERIFY(bytes.contains(QByteArray("\x07SrcFile\x0C\x2C\x01\x00\x00", 13)));
    QCOMPARE(TDPOF::LoadFromBytes(bytes).SrcFile(), rec.SrcFile());

    // 255 is the longest string that still takes the short form, with length byte FF.
    rec.setSrcFile(QString(255, QChar(u'a')));
    QVERIFY(rec.SaveToBytes().contains(QByteArray("\x07SrcFile\x06\xFF")));
}

void TestDpof::commentAndPath() {
    TDPOF rec;
    QCOMPARE(rec.GetComment(), QStringLiteral("Как есть; Глянец; 10x15; 1 шт."));
    QCOMPARE(rec.GetPath(), QStringLiteral("Как есть/Глянец/10x15--1"));
    rec.setRedEye(true);
    rec.setInscription(true);
    rec.setQty(2);
    QCOMPARE(rec.GetComment(), QStringLiteral("Как есть; Глянец; 10x15; 2 шт. + КрГ + Надпись"));
    // Red eye adds a leading folder and the quantity ends the path after "--", but the inscription
    // shows up only in the comment.
    QCOMPARE(rec.GetPath(), QStringLiteral("RED_EYE/Как есть/Глянец/10x15--2"));
    QCOMPARE(rec.GetWinPath(), QStringLiteral("RED_EYE\\Как есть\\Глянец\\10x15--2"));

    TDPOF copy;
    copy.setMiniFile("keep.jm");
    rec.setMiniFile("other.jm");
    // AssignTo copies the print settings but leaves the target's own MiniFile alone.
    rec.AssignTo(copy);
    QCOMPARE(copy.GetComment(), rec.GetComment());
    QCOMPARE(copy.MiniFile(), QStringLiteral("keep.jm"));
}

void TestDpof::readerAcceptsEveryEncoding() {
    // Qty as a 32-bit integer, the paper as a long string, absent properties keep defaults.
    QByteArray bytes = QByteArray("TPF0\x05TDPOF", 10) + QByteArray(1, 0) +
                       QByteArray("\x03Qty\x04\x05\x00\x00\x00", 9) +
                       QByteArray("\x0CPaperTexture\x0C\x05\x00\x00\x00\xCC\xE0\xF2\xEE\xE2", 23) +
                       QByteArray("\x06RedEye\x09") + QByteArray(2, 0);
    // The writer would store 5 in one byte and this five-letter string in short form, so the
    // reader must go by the type byte and not by the width it would have chosen itself. Type 09 is
    // true.
    const TDPOF rec = TDPOF::LoadFromBytes(bytes);
    QCOMPARE(rec.Qty(), 5);
    QCOMPARE(rec.PaperTexture(), QStringLiteral("Матов"));
    QVERIFY(rec.RedEye());
    QCOMPARE(rec.PaperFormat(), QStringLiteral("10x15"));
    QCOMPARE(rec.ImageType(), QStringLiteral("JPEG"));
}

void TestDpof::brokenRecords_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Rows either damage this valid record or append one bad property to a valid head, so that
    // each fails for a single reason.
    const QByteArray good = TDPOF().SaveToBytes();
    const QByteArray head = QByteArray("TPF0\x05TDPOF", 10) + QByteArray(1, 0);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("wrong signature") << QByteArray("TPF1") + good.mid(4);
    QTest::newRow("other class") << QByteArray("TPF0\x05TXPOF", 10) + good.mid(10);
    QTest::newRow("unknown property") << head +
                                             QByteArray("\x05"
                                                        "Color\x02\x01") +
                                             QByteArray(2, 0);
    QTest::newRow("read-only property") << head +
                                               QByteArray("\x07"
                                                          "Comment\x06\x01x") +
                                               QByteArray(2, 0);
    // The cut at 60 falls inside the property name Crop, which starts at offset 57.
    QTest::newRow("truncated") << good.left(60);
    // The full record has 111 bytes, so this drops just the two closing zeros.
    QTest::newRow("no end markers") << good.left(109);
    // The length byte promises 240 characters and three follow.
    QTest::newRow("length byte past end") << head + QByteArray("\x04"
                                                               "Crop\x06\xF0"
                                                               "abc");
    // Read as a signed 32-bit length this is -1; the next row holds the largest positive one,
    // 2147483647. Both must be rejected as read errors.
    QTest::newRow("negative long string") << head +
                                                 QByteArray("\x04"
                                                            "Crop\x0C\xFF\xFF\xFF\xFF",
                                                            10) +
                                                 QByteArray(2, 0);
    QTest::newRow("huge long string") << head +
                                             QByteArray("\x04"
                                                        "Crop\x0C\xFF\xFF\xFF\x7F",
                                                        10) +
                                             QByteArray(2, 0);
    QTest::newRow("string for Qty") << head +
                                           QByteArray("\x03Qty\x06\x01"
                                                      "5") +
                                           QByteArray(2, 0);
    QTest::newRow("integer for RedEye") << head + QByteArray("\x06RedEye\x02\x01") + QByteArray(2, 0);
}

void TestDpof::brokenRecords() {
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(EReadError, TDPOF::LoadFromBytes(bytes));
}

void TestDpof::fileRoundTripIsAtomic() {
    TestEnv env;
    const QString path = OrderFolder() + "a.jm.dpof";
    TDPOF rec;
    rec.setQty(3);
    rec.setSrcFile("/photos/Отпуск/a.jpg");
    rec.SaveToFile(path);
    QCOMPARE(TDPOF::LoadFromFile(path), rec);

    // A rewrite leaves no temporary files beside the record.
    rec.setQty(4);
    rec.SaveToFile(path);
    // The listing must match exactly, so any other visible file in the folder fails the test too.
    QCOMPARE(QDir(OrderFolder()).entryList(QDir::Files), QStringList{"a.jm.dpof"});
    QCOMPARE(TDPOF::LoadFromFile(path).Qty(), 4);

    QVERIFY_THROWS_EXCEPTION(PravixError, TDPOF::LoadFromFile(OrderFolder() + "missing.jm.dpof"));
    // Saving does not create missing parent folders; it throws.
    QVERIFY_THROWS_EXCEPTION(PravixError, rec.SaveToFile(env.root() + "/no/such/folder/x.dpof"));
}

void TestDpof::isImageFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("image");
    QTest::newRow("PHOTO.Jpeg") << "PHOTO.Jpeg" << true;
    QTest::newRow("x.tif") << "/a.b/x.tif" << true;
    QTest::newRow("x.JPE") << "x.JPE" << true;
    QTest::newRow("x.png") << "x.png" << true;
    QTest::newRow("x.bmp") << "x.bmp" << true;
    // Matching ignores case but is by exact extension: tif passes, tiff does not.
    QTest::newRow("x.tiff") << "x.tiff" << false;
    QTest::newRow("x.gif") << "x.gif" << false;
    // Only the file name counts, so a dot in a folder name must not supply the extension.
    QTest::newRow("no extension") << "/photos.jpg/README" << false;
    QTest::newRow("cyrillic name") << "Фото.JPG" << true;
}

void TestDpof::isImageFile() {
    QFETCH(QString, name);
    QFETCH(bool, image);
    QCOMPARE(IsImageFile(name), image);
}

void TestDpof::reserveNames() {
    TestEnv env;
    const QString dir = OrderFolder();
    QStringList bases;
    for (const char* src : {"/p/a.jpg", "/p/a.jpg", "/q/a.png", "/p/IMG.0001.JPG"}) {
        const OrderEntryNames names = ReserveOrderEntry(dir, src);
        // The .pic file must already exist on return; that is how a name is seen to be taken by
        // the next call.
        QVERIFY(QFileInfo::exists(names.pic));
        bases << QFileInfo(names.pic).fileName();
        // chopped(4) removes ".pic", so the three names of an entry share one base.
        QCOMPARE(names.jm, names.pic.chopped(4) + ".jm");
        QCOMPARE(names.dpof, names.pic.chopped(4) + ".jm.dpof");
        QCOMPARE(EntryForThumbnail(names.jm).pic, names.pic);
    }
    // The counter depends on the base name alone: /q/a.png collides with /p/a.jpg despite its
    // other folder and extension. Only the last extension is dropped, so IMG.0001 keeps its inner
    // dot.
    QCOMPARE(bases, QStringList({"a.pic", "a_001.pic", "a_002.pic", "IMG.0001.pic"}));
}

void TestDpof::reserveNamesConcurrently() {
    TestEnv env;
    const QString dir = OrderFolder();
    // Four threads race for the same base name; every one must get names of its own.
    QStringList pics[4];
    std::vector<std::thread> threads;
    // Each thread appends to its own list, so the lists need no lock and the reservation itself is
    // the only thing contended.
    for (QStringList& out : pics)
        threads.emplace_back([&dir, &out] {
            for (int i = 0; i < 16; ++i)
                out << ReserveOrderEntry(dir, "/p/same.jpg").pic;
        });
    // All threads must finish before the lists are read and before the captured locals go away.
    for (std::thread& t : threads)
        t.join();
    QSet<QString> all;
    for (const QStringList& out : pics)
        all.unite(QSet<QString>(out.begin(), out.end()));
    // Four threads times 16 calls give 64 names; a name handed out twice would collapse in the set
    // and lower the count.
    QCOMPARE(all.size(), 64);
}

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include after it is
// required because a Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestDpof)
#include "tst_dpof.moc"
