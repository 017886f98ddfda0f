/*
 * Checks the shared helpers behind the program's file handling and text: natural name order, free
 * file names, MD5, Base64, text replacement, folder scans, clearing a folder, temporary files and
 * Windows-1251 conversion. The pure text helpers are mostly driven by tables, where a slot ending
 * in _data supplies rows and its partner runs once for each row. The file helpers work on real
 * files in a QTemporaryDir made by the test itself, so these tests share no members and do not
 * depend on the order they run in. Expected values are written out as exact bytes or names.
 */
#include "TestEnv.h"
#include "common/AnsiText.h"
#include "common/Errors.h"
#include "common/Globals.h"
#include "common/RawFileNames.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <cstdio>

class TestGlobals : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data slot by name alone, so both must be renamed together.
    void natCompareOrders_data();
    void natCompareOrders();
    void natCompareSortsFileNames();
    void uniqueFilename_data();
    void uniqueFilename();
    void uniqueFilenamePassesThousand();
    void md5();
    void decodeBase64_data();
    void decodeBase64();
    void replaceString_data();
    void replaceString();
    void scanFolder();
    void scanFolderReadsWindowsNames();
    void deleteDirectoryContent();
    void deleteDirectoryContentMissingFolder();
    void foldersAndTempFiles();
    void ansiText();
    void ansiTextNeverWritesSubstitute_data();
    void ansiTextNeverWritesSubstitute();
};

// Runs of digits compare by value: 215 comes before 1155 although its first digit is larger, and
// "12a" before "123" because 12 is less than 123. With equal values the one with more leading
// zeros goes first. Blanks are left out of the comparison, so a result of 0 does not mean that two
// names are identical.
void TestGlobals::natCompareOrders_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("expected");
    QTest::newRow("2 < 10") << "IMG_2.jpg"
                            << "IMG_10.jpg" << -1;
    QTest::newRow("15 < 105") << "IMG_15.jpg"
                              << "IMG_105.jpg" << -1;
    QTest::newRow("11 < 100") << "IMG_11.jpg"
                              << "IMG_100.jpg" << -1;
    QTest::newRow("215 < 1155") << "215"
                                << "1155" << -1;
    QTest::newRow("12a < 123") << "12a"
                               << "123" << -1;
    QTest::newRow("a01 < a1") << "a01"
                              << "a1" << -1;
    QTest::newRow("a001 < a01") << "a001"
                                << "a01" << -1;
    QTest::newRow("007 < 7") << "007"
                             << "7" << -1;
    QTest::newRow("upper before lower") << "B.jpg"
                                        << "a.jpg" << -1;
    QTest::newRow("x before x1") << "x.jpg"
                                 << "x1.jpg" << -1;
    // Plain code point order would give the opposite answer, as Ф (U+0424) lies after A (U+0041).
    QTest::newRow("cyrillic before latin") << "Фото.jpg"
                                           << "A.jpg" << -1;
    QTest::newRow("empty first") << ""
                                 << "a" << -1;
    QTest::newRow("blank ignored") << "my photo.jpg"
                                   << "myphoto.jpg" << 0;
    QTest::newRow("identical") << "IMG_0001.JPG"
                               << "IMG_0001.JPG" << 0;
    QTest::newRow("10 > 9") << "IMG_10"
                            << "IMG_9" << 1;
}

void TestGlobals::natCompareOrders() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, expected);
    QCOMPARE(NatCompareStr(first, second), expected);
    // Swapping the arguments must flip the sign, otherwise a sort built on this comparison would
    // be inconsistent. Rows expecting 0 stay 0 both ways.
    QCOMPARE(NatCompareStr(second, first), -expected);
}

void TestGlobals::natCompareSortsFileNames() {
    // The folders are chosen to disagree with the file names: sorting by whole path would put
    // /a/IMG_2.jpg first, while the name alone puts IMG_1 first.
    QStringList paths = {"/z/IMG_10.jpg", "/a/IMG_2.jpg", "/m/IMG_1.jpg"};
    // The two numbers are indexes into the list: entry 0 (IMG_10) sorts after entry 1 (IMG_2),
    // hence 1.
    QCOMPARE(NaturalFilenamesCompare(paths, 0, 1), 1);
    SortNaturally(paths);
    QCOMPARE(paths, QStringList({"/m/IMG_1.jpg", "/a/IMG_2.jpg", "/z/IMG_10.jpg"}));
}

void TestGlobals::uniqueFilename_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    // A number is added even when the base name is free, so the result is never the name that was
    // passed in.
    QTest::newRow("base itself free") << "photo.jpg" << QStringList{} << "photo_001.jpg";
    QTest::newRow("skips taken") << "photo.jpg" << QStringList{"photo_001.jpg", "photo_002.jpg"}
                                 << "photo_003.jpg";
    QTest::newRow("no extension") << "photo" << QStringList{"photo_001"} << "photo_002";
    // Only a dot in the file name starts an extension. Searching the whole path for the last dot
    // would split it inside "dir.d" and put the number into the folder name.
    QTest::newRow("dot in folder only") << "dir.d/photo" << QStringList{} << "dir.d/photo_001";
    QTest::newRow("last dot") << "a.b.pic" << QStringList{} << "a.b_001.pic";
}

void TestGlobals::uniqueFilename() {
    QFETCH(QString, base);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("dir.d"));
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    for (const QString& name : existing)
        QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
    QCOMPARE(GetUniqueFilename(dir.filePath(base)), dir.filePath(expected));
}

// Three digits are a minimum width, not a limit: with a_001 to a_999 taken, the search goes on to
// a_1000.
void TestGlobals::uniqueFilenamePassesThousand() {
    QTemporaryDir dir;
    for (int n = 1; n <= 999; ++n)
        QVERIFY(QFile(dir.filePath(QStringLiteral("a_%1.pic").arg(n, 3, 10, QLatin1Char('0'))))
                    .open(QIODevice::WriteOnly));
    QCOMPARE(GetUniqueFilename(dir.filePath("a.pic")), dir.filePath("a_1000.pic"));
}

void TestGlobals::md5() {
    QCOMPARE(MD5(QByteArray()), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    QCOMPARE(MD5(QByteArray("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    // Text is hashed as its Windows-1251 bytes, as the lab computes it.
    QCOMPARE(MD5(QStringLiteral("Глянец")), MD5(QByteArray("\xC3\xEB\xFF\xED\xE5\xF6")));
}

void TestGlobals::decodeBase64_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("full group") << QByteArray("TWFu") << QByteArray("Man");
    QTest::newRow("two pads one byte") << QByteArray("TQ==") << QByteArray("M");
    QTest::newRow("one pad two bytes") << QByteArray("TWE=") << QByteArray("Ma");
    QTest::newRow("stops at first pad") << QByteArray("TQ==TWFu") << QByteArray("M");
    // The trailing "TW" carries 12 bits, enough for one byte, but without its padding the group is
    // incomplete and gives nothing.
    QTest::newRow("incomplete group dropped") << QByteArray("TWFuTW") << QByteArray("Man");
    QTest::newRow("line breaks skipped") << QByteArray("TW\r\nFu\n") << QByteArray("Man");
    // The characters stand for 63, 63, 59 and 61, which join into FF FE FD; all three bytes have
    // the top bit set.
    QTest::newRow("high bytes") << QByteArray("//79") << QByteArray("\xFF\xFE\xFD");
}

void TestGlobals::decodeBase64() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(DecodeBase64(input), expected);
}

void TestGlobals::replaceString_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("with");
    QTest::addColumn<QString>("expected");
    // Inserted text is not searched again: each of the two "a" becomes "aa" once. Rescanning the
    // replacement would never end.
    QTest::newRow("replacement holds the text") << "aba"
                                                << "a"
                                                << "aa"
                                                << "aabaa";
    QTest::newRow("remove ignoring case") << "xABab"
                                          << "ab"
                                          << ""
                                          << "x";
    QTest::newRow("cyrillic case") << "ЦенаЦЕНА"
                                   << "цена"
                                   << "x"
                                   << "xx";
    QTest::newRow("decimal separator") << "1,5"
                                       << ","
                                       << "."
                                       << "1.5";
    // An empty pattern matches nothing and leaves the source unchanged.
    QTest::newRow("empty pattern") << "abc"
                                   << ""
                                   << "z"
                                   << "abc";
}

void TestGlobals::replaceString() {
    QFETCH(QString, source);
    QFETCH(QString, what);
    QFETCH(QString, with);
    QFETCH(QString, expected);
    QCOMPARE(ReplaceString(source, what, with), expected);
}

void TestGlobals::scanFolder() {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("sub/deeper"));
    for (const char* name : {"a.jpg", "b.txt", "sub/c.jpg", "sub/deeper/d.JPG"})
        QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));

    QStringList bare;
    // With the last flag off, only the top folder is read and the entries are bare names. The list
    // is sorted before comparing, so the order of the scan does not matter here.
    ScanFolderEX(dir.path(), "*.*", bare, false, false);
    bare.sort();
    QCOMPARE(bare, QStringList({"a.jpg", "b.txt"}));

    // Links back up the tree: each real folder is still scanned once.
    QVERIFY(QFile::link("..", dir.filePath("sub/up")));
    // A relative link target is resolved from the link's own folder, so this one leads to the top
    // folder, as sub/up does, while "self" leads to its own folder.
    QVERIFY(QFile::link("../..", dir.filePath("sub/deeper/top")));
    QVERIFY(QFile::link(".", dir.filePath("sub/deeper/self")));
    QStringList deep{"kept"};
    ScanFolderEX(dir.path(), "*.*", deep, false, true,
                 [](const QString& path) { return path.endsWith(".jpg", Qt::CaseInsensitive); });
    // The entry already in the list plus a.jpg, c.jpg and d.JPG; b.txt is turned down by the
    // filter. A folder scanned twice through a link would raise the count.
    QCOMPARE(deep.size(), 4);
    QCOMPARE(deep.last(), QStringLiteral("kept"));
    // Full paths go to the front; sub-folders are searched first, so the top folder's own
    // file was found last and stands first.
    QCOMPARE(deep.first(), dir.filePath("a.jpg"));
    QVERIFY(deep.contains(dir.filePath("sub/deeper/d.JPG")));
}

void TestGlobals::scanFolderReadsWindowsNames() {
#ifdef Q_OS_WIN
    QSKIP("Windows names files in UTF-16: no name is undecodable there");
#endif
    TestEnv env;
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    // "Отпуск.jpg" in Windows-1251: not valid UTF-8, so Qt's own listing skips it.
    const QByteArray raw = folder + "/\xCE\xF2\xEF\xF3\xF1\xEA.jpg";
    // The file is made through the C library because QFile takes a QString and encodes it itself,
    // which cannot produce these raw bytes.
    FILE* f = std::fopen(raw.constData(), "wb");
    QVERIFY(f);
    std::fputs("photo", f);
    std::fclose(f);
    QVERIFY(QFile(dir.filePath("plain.jpg")).open(QIODevice::WriteOnly));

    QStringList files;
    ScanFolderEX(dir.path(), "*.*", files, true, true);
    QCOMPARE(files.size(), 2);
    // Removing the ordinary path also shows that it was listed unchanged, and leaves the alias as
    // the only entry.
    QVERIFY(files.removeOne(dir.filePath("plain.jpg")));
    const QString alias = files.first();
    QCOMPARE(QFileInfo(alias).fileName(), QStringLiteral("Отпуск.jpg"));
    // The alias must work as a normal path in Qt and lead to the content of the raw-named file.
    QFile opened(alias);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    QCOMPARE(opened.readAll(), QByteArray("photo"));
    // The same file asked again gets the same alias.
    QCOMPARE(PathForRawName(raw), alias);
}

void TestGlobals::deleteDirectoryContent() {
    QTemporaryDir dir;
    const QString top = dir.filePath("order");
    QDir().mkpath(top + "/a/b/c");
    for (const char* name : {"/x.pic", "/a/y.jm", "/a/b/c/z.jm.dpof"}) {
        QFile f(top + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner);
    }
    // This must follow the loop, which still creates files below this folder. On Unix, removing an
    // entry needs write permission on the folder holding it, so "c" can go only once that
    // permission is given back.
    QFile::setPermissions(top + "/a/b", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    DeleteDirectoryContent(top);
    QVERIFY(QDir(top).exists());
    // Hidden entries count too, so a leftover dot file would fail the test.
    QVERIFY(QDir(top).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestGlobals::deleteDirectoryContentMissingFolder() {
    QTemporaryDir dir;
    // A missing folder is accepted quietly and is not created.
    DeleteDirectoryContent(dir.filePath("missing"));
    QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
}

void TestGlobals::foldersAndTempFiles() {
    TestEnv env;
    QCOMPARE(GetLocalAppData(), env.dataDir());
    QVERIFY(QDir(env.dataDir()).exists());
    QVERIFY(GetMyDocuments().endsWith('/'));
    QVERIFY(QDir(GetMyDocuments()).exists());

    // Each call creates its file, which keeps the second call from returning the same name; the
    // caller has to delete them.
    const QString a = GetTmpFilename(), b = GetTmpFilename();
    QVERIFY(QFileInfo(a).fileName().startsWith("stm"));
    QVERIFY(a.endsWith(".tmp"));
    QVERIFY(QFileInfo::exists(a) && QFileInfo::exists(b) && a != b);
    QFile::remove(a);
    QFile::remove(b);
}

void TestGlobals::ansiText() {
    QCOMPARE(AnsiText::toAnsi(QStringLiteral("Глянец")), QByteArray("\xC3\xEB\xFF\xED\xE5\xF6"));
    QCOMPARE(AnsiText::fromAnsi("\xCA\xE0\xEA \xE5\xF1\xF2\xFC"), QStringLiteral("Как есть"));
    // Ё and № lie outside the unbroken А to я range of Windows-1251, so they need mappings of
    // their own.
    QCOMPARE(AnsiText::fromAnsi(AnsiText::toAnsi(QStringLiteral("Ёжик №5"))), QStringLiteral("Ёжик №5"));
    // The distance from ё to Ё differs from that of the other Cyrillic letters, so shifting by one
    // fixed offset would get it wrong.
    QCOMPARE(AnsiText::upper(QStringLiteral("ёжик.jpg")), QStringLiteral("ЁЖИК.JPG"));
}

void TestGlobals::ansiTextNeverWritesSubstitute_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // What Windows-1251 cannot spell is "?"; the byte 0x1A would make two file names one at the lab.
    QTest::newRow("Chinese") << QStringLiteral("фото_日本") << QByteArray("\xF4\xEE\xF2\xEE_??");
    QTest::newRow("Latin with accent") << QStringLiteral("Café") << QByteArray("Caf?");
    // This character takes two UTF-16 units in a QString but must give a single "?". The literal
    // is split because the "b" would otherwise be read as part of the hex escape before it.
    QTest::newRow("beyond the basic plane") << QString::fromUtf8("a\xF0\x9F\x98\x80"
                                                                 "b")
                                            << QByteArray("a?b");
    // SUB has a Windows-1251 byte of its own, yet it is replaced as well, so 0x1A cannot come
    // through from the input either.
    QTest::newRow("the control character SUB") << QStringLiteral("a\x1A") << QByteArray("a?");
}

void TestGlobals::ansiTextNeverWritesSubstitute() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(AnsiText::toAnsi(text), bytes);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestGlobals)
#include "tst_globals.moc"
