/*
 * Saves orders in both modes and compares the resulting folders, file contents, messages and
 * recorded events with expected ones. Customer mode moves the order below the documents folder;
 * lab mode deciphers the ".big" file of a listed picture into folders named after its record. The
 * tests share one temporary tree, which init() partly clears, and a marker file on disk selects
 * the mode, so programs started as separate processes see it too. Cipher results are checked
 * against referenceCbc(), never only against the program's own inverse. Further tests cover folder
 * name cleaning, the stored save path and the two command line programs.
 */
#include "DayWatch.h"
#include "ProcessRun.h"
#include "TestEnv.h"
#include "app/Startup.h"
#include "common/AppValues.h"
#include "common/Errors.h"
#include "common/FolderName.h"
#include "common/Globals.h"
#include "order/DPOFU.h"
#include "order/OrderFolder.h"
#include "server/BigFile.h"
#include "server/SaveOrder.h"

#include <QDirIterator>
#include <QStorageInfo>
#include <QStringEncoder>
#include <QtTest>
#include <botan/block_cipher.h>
#include <botan/hash.h>

namespace {

// A fixed day makes the dated folder "20260305" predictable in the tests that call SaveOrder()
// directly. The tests that start the CLI cannot use it and work out the day from the program's
// output.
const QDate SaveDay(2026, 3, 5);

// Blowfish-CBC of the lab's ".big" files, computed here with Botan's raw block cipher and
// nothing of the program: key SHA-1 of the pass phrase in Windows-1251, initial chaining value
// the enciphered zero block, a short last block XORed with the enciphered chaining value.
QByteArray referenceCbc(const QByteArray& data, bool encrypting) {
    QStringEncoder cp1251("windows-1251");
    const QByteArray phrase = cp1251.encode(App::SavePassPhrase());
    auto sha1 = Botan::HashFunction::create_or_throw("SHA-1");
    sha1->update(reinterpret_cast<const uint8_t*>(phrase.constData()), size_t(phrase.size()));
    const auto key = sha1->final();
    auto blowfish = Botan::BlockCipher::create_or_throw("Blowfish");
    blowfish->set_key(key);
    // Enciphering eight zero bytes in place turns them into the initial chaining value, which is
    // why the key has to be set first.
    uint8_t chain[8] = {};
    blowfish->encrypt(chain);
    QByteArray out = data;
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    // Integer division rounds down to whole blocks: 8203 bytes give 8200 here, and the last 3
    // bytes are left for the loop at the end.
    const qsizetype whole = out.size() / 8 * 8;
    for (qsizetype pos = 0; pos < whole; pos += 8) {
        uint8_t* block = bytes + pos;
        // The next block is chained to this block's cipher text in both directions. When
        // deciphering, the block is overwritten in place, so the cipher text has to be copied out
        // before decrypt() runs.
        uint8_t cipherText[8];
        if (encrypting) {
            for (int i = 0; i < 8; ++i)
                block[i] ^= chain[i];
            blowfish->encrypt(block);
            std::copy(block, block + 8, cipherText);
        } else {
            std::copy(block, block + 8, cipherText);
            blowfish->decrypt(block);
            for (int i = 0; i < 8; ++i)
                block[i] ^= chain[i];
        }
        std::copy(cipherText, cipherText + 8, chain);
    }
    // The chain now holds the last cipher block, or still the initial value if the data is shorter
    // than 8 bytes. Enciphering it once more gives the mask for the tail. XOR undoes itself, so
    // the tail needs no separate branch for deciphering, and with no tail the loop does nothing.
    blowfish->encrypt(chain);
    for (qsizetype i = whole; i < out.size(); ++i)
        bytes[i] ^= chain[i - whole];
    return out;
}

// Bytes that differ from block to block, so a wrong chaining shows.
QByteArray pictureBytes(int size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    // Eight places further on, i * 31 grows by 248 and i / 8 by 1, so each byte is 249 higher
    // modulo 256 than the one a block before. As 249 is odd, a block comes back only after 256
    // blocks, that is 2048 bytes. The seed shifts the whole pattern, so two pictures with
    // different small seeds do not match.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + i / 8) & 0xFF);
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // The order folder is removed before each test, so the parent folders are made again here. A
    // failed check below returns from this helper only; the calling test is marked as failed but
    // runs on.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // The text for a file that cannot be opened keeps an absent file apart from an empty one,
    // which matters for the row of 0 bytes and for any comparison with empty contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TDPOF makeRecord(const QString& crop, const QString& paper, const QString& format, int qty, bool redEye) {
    TDPOF record;
    record.setCrop(crop);
    record.setPaperTexture(paper);
    record.setPaperFormat(format);
    record.setQty(qty);
    record.setRedEye(redEye);
    return record;
}

// One order entry as the preparation leaves it: thumbnail, print file, record.
void writeEntry(const QString& base,
                const TDPOF& record = makeRecord("Как есть", "Глянец", "10x15", 1, false)) {
    // Each text holds the full path of its entry, so after a move the contents still tell which
    // order file they came from. An entry is three files: two entries and auth.db therefore make
    // the 7 files that the customer test expects.
    writeFile(base + ".jm", "thumbnail of " + base.toUtf8());
    writeFile(base + ".pic", "print file of " + base.toUtf8());
    record.SaveToFile(base + ".jm.dpof");
}

// A lab order entry: the listed picture, its record and its ".big" file enciphered from plain.
void writeLabEntry(const QString& name, const TDPOF& record, const QByteArray& plain) {
    // OrderFolder() ends with a slash, so names are appended directly. The suffixes go after the
    // whole file name: "red.jpg" gets "red.jpg.dpof" and "red.jpg.big".
    const QString base = OrderFolder() + name;
    writeFile(base, "thumbnail");
    record.SaveToFile(base + ".dpof");
    writeFile(base + ".big", referenceCbc(plain, true));
}

// Every file below folder, relative to it, sorted.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    // Hidden and system files are included so that a stray leftover cannot go unnoticed. Only
    // files are listed: an empty sub-folder does not show, and a folder that does not exist gives
    // an empty list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The directory order is not defined, so the list is sorted by character code. Capitals come
    // before small letters and Cyrillic after both, which is why "IMG_0001.jm" stands before
    // "auth.db" in the expected lists.
    files.sort();
    return files;
}

// Records the start and the end of every save.
struct RecordingUi : SaveOrderUi {
    // Holds one line for each call, in call order, such as "started lab TARGET 2" and "finished
    // 2/0". Comparing the whole list also shows a call that is missing, doubled or out of order.
    QStringList events;
    void saveStarted(TSaveMode mode, const QString& target, int items) override {
        events << QStringLiteral("started %1 %2 %3")
                      .arg(mode == TSaveMode::Lab ? "lab" : "customer", target)
                      .arg(items);
    }
    void saveFinished(const TSaveResult& result) override {
        // The two numbers are the entries saved and the entries that stayed behind, so "finished
        // 4/1" is an incomplete save.
        events << QStringLiteral("finished %1/%2").arg(result.saved.size()).arg(result.stayed.size());
    }
};

} // namespace

class TestSaveOrder : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanFolderName_data();
    void cleanFolderName();
    void bigFileLengths_data();
    void bigFileLengths();
    void customerModeMovesTheOrderIntoNumberedFolders();
    void customerMoveAcrossFileSystems();
    void customerMoveThatFailsKeepsEveryFile();
    void emptySurnameDoesNothing();
    void labModeSortsPicturesByRecord();
    void labModePathsStayInsideTheDatedFolder();
    void labModeKeepsWhatCouldNotBeSaved();
    void savePathRoundTrips_data();
    void savePathRoundTrips();
    void savePathFileKeepsItsOtherLines();
    void cliSaveAndSavePath();
    void adminEnciphersFilesAndOrders();

private:
    TSaveSettings settings() const;
    void setLabMode(bool on);

    // One tree serves the whole run of this class. Whatever a test leaves outside the places
    // cleared by init() is still there for the next one.
    TestEnv m_env;
};

// Qt Test calls this before each test function and again before each data row. Folder numbers
// depend on what already exists, so without the clearing a second run for the same surname would
// end in 2 instead of 1.
void TestSaveOrder::init() {
    QDir(OrderFolder()).removeRecursively();
    QDir(m_env.root() + "/home/Documents/save").removeRecursively();
    QDir(m_env.root() + "/lab").removeRecursively();
    QFile::remove(m_env.dataDir() + "pravix.ini");
    // Tests start in customer mode; a lab test has to switch the mode on itself.
    setLabMode(false);
}

TSaveSettings TestSaveOrder::settings() const {
    // The values are given by position, so a change in the member order of TSaveSettings has to be
    // repeated here. The third is the root for lab saves, the fourth the documents folder with its
    // closing slash.
    return TSaveSettings{OrderFolder(), m_env.systemDir(), m_env.root() + "/lab",
                         m_env.root() + "/home/Documents/", SaveDay};
}

void TestSaveOrder::setLabMode(bool on) {
    // The presence of this file alone selects lab mode, so empty contents are enough. Switching
    // off when it is already absent only makes remove() return false, which is ignored.
    const QString marker = m_env.systemDir() + "/smaillib32.dll";
    if (on)
        writeFile(marker, "");
    else
        QFile::remove(marker);
}

void TestSaveOrder::cleanFolderName_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain Cyrillic") << "Иванов"
                                    << "Иванов";
    // A single dot and blanks inside a name are kept, as crop names such as "Как есть" become
    // folder names unchanged.
    QTest::newRow("inner blanks and dots stay") << "Как есть 2.0"
                                                << "Как есть 2.0";
    QTest::newRow("climbing surname") << "../../x"
                                      << "x";
    // Without the slashes this reads "a....b"; the dots then go in pairs and "ab" is left. Nothing
    // of the climbing path survives as a separate folder level.
    QTest::newRow("climbing paper") << "a/../../b"
                                    << "ab";
    QTest::newRow("backslashes") << "..\\..\\Windows"
                                 << "Windows";
    QTest::newRow("dots that meet after removal") << "a../..b"
                                                  << "ab";
    // Three dots lose one pair and keep the third, so "a...b" becomes "a.b" and not "ab".
    QTest::newRow("three dots keep one") << "a.../b"
                                         << "a.b";
    // One dot is left over after the pair, and a dot at the edge of a name goes too. An empty
    // result would drop a folder level from the path, so "_" takes its place.
    QTest::newRow("only dots") << "..."
                               << "_";
    QTest::newRow("parent alone") << ".."
                                  << "_";
    QTest::newRow("leading and trailing dots and blanks") << " .hidden. "
                                                          << "hidden";
    // Tab, line feed and the character with code 1 are removed without a substitute, so the
    // letters around them close up.
    QTest::newRow("control characters") << QString("Pe\ttrov\n\x01") << "Petrov";
    QTest::newRow("empty") << ""
                           << "_";
}

void TestSaveOrder::cleanFolderName() {
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(CleanFolderName(text), name);
}

void TestSaveOrder::bigFileLengths_data() {
    QTest::addColumn<int>("length");
    // The lengths cover the ways a file can end: empty, shorter than one block (1 and 7), exactly
    // one block (8), and whole blocks with a tail, such as 29 = 3 * 8 + 5 and 8203 = 1025 * 8 + 3.
    // The values 8192 and 20000 are long files without a tail.
    for (int length : {0, 1, 7, 8, 29, 8192, 8203, 20000})
        QTest::addRow("%d bytes", length) << length;
}

void TestSaveOrder::bigFileLengths() {
    QFETCH(int, length);
    const QByteArray plain = pictureBytes(length, length);
    // init() does not clear this folder; each data row writes the same four files again.
    const QString dir = m_env.root() + "/lengths/";
    writeFile(dir + "photo.big", referenceCbc(plain, true));
    BigFile::Decipher(dir + "photo.big", dir + "photo.jpg");
    QCOMPARE(readFile(dir + "photo.jpg"), plain);
    writeFile(dir + "plain.jpg", plain);
    // Each direction is compared with the reference separately. A round trip through the program
    // alone would also pass if both directions shared the same mistake.
    BigFile::Encipher(dir + "plain.jpg", dir + "made.big");
    QCOMPARE(readFile(dir + "made.big"), referenceCbc(plain, true));
}

void TestSaveOrder::customerModeMovesTheOrderIntoNumberedFolders() {
    const QString order = OrderFolder();
    writeEntry(order + "IMG_0001");
    writeEntry(order + "IMG_0002");
    // This file appears neither in the target list nor in the order folder afterwards, and the
    // count of 7 leaves it out.
    writeFile(order + "IMG_0001.jm.jpg", "a copy the customer's save drops");
    RecordingUi ui;
    const TSaveResult first = SaveOrder(settings(), "Иванов", ui);

    const QString day = m_env.root() + "/home/Documents/save/20260305/";
    QCOMPARE(first.mode, TSaveMode::Customer);
    QCOMPARE(first.target, day + "Иванов1/");
    QVERIFY(first.complete());
    QCOMPARE(first.message(), QStringLiteral("Заказ сохранен!"));
    QCOMPARE(filesBelow(first.target),
             (QStringList{"IMG_0001.jm", "IMG_0001.jm.dpof", "IMG_0001.pic", "IMG_0002.jm",
                          "IMG_0002.jm.dpof", "IMG_0002.pic", "auth.db"}));
    // The order held no auth.db: the save itself adds it, four zero bytes long.
    QCOMPARE(readFile(first.target + "auth.db"), QByteArray(4, '\0'));
    QCOMPARE(readFile(first.target + "IMG_0002.pic"),
             QByteArray("print file of " + (order + "IMG_0002").toUtf8()));
    QVERIFY(filesBelow(order).isEmpty());
    QCOMPARE(ui.events, (QStringList{"started customer " + first.target + " 7", "finished 7/0"}));

    // The same surname on the same day: the next number, and an empty order still brings auth.db.
    const TSaveResult second = SaveOrder(settings(), "Иванов", ui);
    // "Иванов1" exists by now, so the number goes up instead of files being mixed into the earlier
    // folder. The size check below confirms that the first save was left alone.
    QCOMPARE(second.target, day + "Иванов2/");
    QCOMPARE(filesBelow(second.target), QStringList{"auth.db"});
    QCOMPARE(filesBelow(first.target).size(), 7);
}

void TestSaveOrder::customerMoveAcrossFileSystems() {
    // Documents on another file system than the order: nothing can be renamed across, every
    // file (and a sub-folder's) is copied and then deleted.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/tst_saveorder-XXXXXX"));
    // The test means something only if the two folders lie on different devices. Where /dev/shm is
    // absent, not writable or on the same device, it is skipped rather than passed.
    if (!elsewhere.isValid() ||
        QStorageInfo(elsewhere.path()).device() == QStorageInfo(OrderFolder()).device())
        QSKIP("no second file system to move to");
    const QString order = OrderFolder();
    writeEntry(order + "IMG_0001");
    writeFile(order + "extra/note.txt", "a sub-folder comes along");
    TSaveSettings s = settings();
    s.documentsDir = elsewhere.path() + "/";
    RecordingUi ui;
    const TSaveResult result = SaveOrder(s, "Волков", ui);

    QVERIFY(result.complete());
    QCOMPARE(result.target, elsewhere.path() + "/save/20260305/Волков1/");
    QCOMPARE(filesBelow(result.target),
             (QStringList{"IMG_0001.jm", "IMG_0001.jm.dpof", "IMG_0001.pic", "auth.db", "extra/note.txt"}));
    QCOMPARE(readFile(result.target + "extra/note.txt"), QByteArray("a sub-folder comes along"));
    QCOMPARE(readFile(result.target + "IMG_0001.pic"),
             QByteArray("print file of " + (order + "IMG_0001").toUtf8()));
    // Sub-folders are counted here as well. filesBelow() would miss an empty "extra" folder left
    // behind after its file had been copied and deleted.
    QVERIFY(QDir(order).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

void TestSaveOrder::customerMoveThatFailsKeepsEveryFile() {
    // A documents folder so deep that a long file name no longer fits below it: that one file
    // cannot be moved, whatever rights the test has.
    QString documents = m_env.root() + "/deep";
    // Each step adds 201 characters, so the loop ends between 3650 and 3850. The last folder name
    // then has 49 to 249 characters and brings the path to exactly 3900, while no single name
    // passes the 255 bytes that Linux file systems usually allow.
    while (documents.size() < 3650)
        documents += "/" + QString(200, QLatin1Char('d'));
    documents += "/" + QString(3900 - documents.size() - 1, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(documents));
    const QString order = OrderFolder();
    writeEntry(order + "IMG_0001");
    // The target folder adds 29 bytes to the 3900, "/save/20260305/Петров1/" in UTF-8. With this
    // name of 203 bytes the path has 4132 and passes the Linux limit of 4096, while
    // "IMG_0001.jm.dpof" ends at 3945 and still fits. In the order folder the long name can be
    // created without trouble.
    const QString longName = QString(200, QLatin1Char('n')) + ".jm";
    writeFile(order + longName, "a picture with a long name");
    TSaveSettings s = settings();
    s.documentsDir = documents + "/";
    RecordingUi ui;
    // This has to be set before the save. It keeps the expected error out of the log, and the test
    // fails if the message never comes.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("File name too long"));
    const TSaveResult result = SaveOrder(s, "Петров", ui);

    QVERIFY(!result.complete());
    QCOMPARE(result.stayed.size(), 1);
    // An entry that stayed reads "NAME: reason", and the same text is repeated in the message for
    // the user.
    QVERIFY2(result.stayed.first().startsWith(longName + ": "), qPrintable(result.stayed.first()));
    QCOMPARE(filesBelow(order), QStringList{longName});
    QCOMPARE(readFile(order + longName), QByteArray("a picture with a long name"));
    // One failure does not stop the move: the three files of the other entry and auth.db still
    // reach the target, which gives the 4 in the message.
    QCOMPARE(filesBelow(result.target),
             (QStringList{"IMG_0001.jm", "IMG_0001.jm.dpof", "IMG_0001.pic", "auth.db"}));
    QVERIFY(result.message().startsWith("Заказ сохранен не полностью. Перенесено файлов: 4. Остались в папке "
                                        "заказа (1):\n" +
                                        longName + ": "));
    QCOMPARE(ui.events.last(), QStringLiteral("finished 4/1"));
}

void TestSaveOrder::emptySurnameDoesNothing() {
    writeEntry(OrderFolder() + "IMG_0001");
    // Lab mode is on, yet neither the lab root nor the customer's save folder may appear. init()
    // removed both, so a folder found below could only come from this call.
    setLabMode(true);
    RecordingUi ui;
    const TSaveResult result = SaveOrder(settings(), QString(), ui);
    QVERIFY(result.cancelled);
    QVERIFY(ui.events.isEmpty());
    QCOMPARE(filesBelow(OrderFolder()).size(), 3);
    QVERIFY(!QFileInfo::exists(m_env.root() + "/lab"));
    QVERIFY(!QFileInfo::exists(m_env.root() + "/home/Documents/save"));
}

void TestSaveOrder::labModeSortsPicturesByRecord() {
    setLabMode(true);
    const QByteArray redEyePhoto = pictureBytes(8203, 1); // a short last block
    // 4096 bytes are 512 whole blocks, so the two pictures cover a file with a tail and one
    // without.
    const QByteArray plainPhoto = pictureBytes(4096, 2);
    writeLabEntry("red.jpg", makeRecord("Как есть", "Глянец", "10x15", 2, true), redEyePhoto);
    writeLabEntry("plain.jpg", makeRecord("Заполнить", "Матовая", "15x21", 1, false), plainPhoto);
    // auth.db is not a listed picture: it is neither counted nor copied to the target, but it is
    // gone from the order after a complete save.
    writeFile(OrderFolder() + "auth.db", QByteArray(4, '\0'));
    RecordingUi ui;
    const TSaveResult result = SaveOrder(settings(), "Сидоров", ui);

    QCOMPARE(result.mode, TSaveMode::Lab);
    QCOMPARE(result.target, m_env.root() + "/lab/20260305/Сидоров1/");
    QCOMPARE(result.message(), QStringLiteral("Заказ сохранен!"));
    // The path is built from the record as crop, paper, then format and quantity joined by "--". A
    // record with red eye set gets "RED_EYE" in front, so 2 prints of 10x15 land in "RED_EYE/Как
    // есть/Глянец/10x15--2".
    QCOMPARE(filesBelow(result.target), (QStringList{"RED_EYE/Как есть/Глянец/10x15--2/red.jpg",
                                                     "Заполнить/Матовая/15x21--1/plain.jpg"}));
    QCOMPARE(readFile(result.target + "RED_EYE/Как есть/Глянец/10x15--2/red.jpg"), redEyePhoto);
    QCOMPARE(readFile(result.target + "Заполнить/Матовая/15x21--1/plain.jpg"), plainPhoto);
    QVERIFY(filesBelow(OrderFolder()).isEmpty());
    // In lab mode the count is of pictures, not files: 2, although the order folder held 7 files.
    QCOMPARE(ui.events, (QStringList{"started lab " + result.target + " 2", "finished 2/0"}));
}

void TestSaveOrder::labModePathsStayInsideTheDatedFolder() {
    setLabMode(true);
    const QByteArray photo = pictureBytes(100, 3);
    // Each text that becomes a folder name tries to climb. The crop "../.." has nothing left and
    // becomes "_", the paper becomes "ab", and the format keeps "10x15" before "--1" is added.
    writeLabEntry("escape.jpg", makeRecord("../..", "a/../../b", "..\\..\\10x15", 1, false), photo);
    RecordingUi ui;
    const TSaveResult result = SaveOrder(settings(), "../../x", ui);

    QCOMPARE(result.target, m_env.root() + "/lab/20260305/x1/");
    QVERIFY(result.complete());
    QCOMPARE(filesBelow(m_env.root() + "/lab"), QStringList{"20260305/x1/_/ab/10x15--1/escape.jpg"});
    QCOMPARE(readFile(result.target + "_/ab/10x15--1/escape.jpg"), photo);
    // The whole temporary tree is searched, not just the lab folder, so a copy written elsewhere
    // in it would also be found.
    for (const QString& path : filesBelow(m_env.root()))
        QVERIFY2(!path.endsWith("escape.jpg") || path == "lab/20260305/x1/_/ab/10x15--1/escape.jpg",
                 qPrintable(path));
}

void TestSaveOrder::labModeKeepsWhatCouldNotBeSaved() {
    setLabMode(true);
    const QByteArray photo = pictureBytes(5000, 4);
    const TDPOF record = makeRecord("Как есть", "Глянец", "10x15", 1, false);
    writeLabEntry("a.jpg", record, photo);
    writeLabEntry("b.jpg", record, photo);
    // Two different causes are tested: b.jpg has a good record but no ".big" file, while c.jpg has
    // a good ".big" file but an unreadable record.
    QVERIFY(QFile::remove(OrderFolder() + "b.jpg.big"));
    writeFile(OrderFolder() + "c.jpg", "a picture whose record is broken");
    writeFile(OrderFolder() + "c.jpg.dpof", "not a record");
    writeFile(OrderFolder() + "c.jpg.big", referenceCbc(photo, true));
    RecordingUi ui;
    const TSaveResult result = SaveOrder(settings(), "Кузнецов", ui);

    QCOMPARE(result.saved, QStringList{"a.jpg"});
    QCOMPARE(result.stayed.size(), 2);
    QVERIFY(result.stayed.at(0).startsWith("b.jpg: "));
    QVERIFY(result.stayed.at(1).startsWith("c.jpg: "));
    QVERIFY(result.message().startsWith(
        "Заказ сохранен не полностью. Сохранено снимков: 1. Остались в заказе (2):\nb.jpg: "));
    QVERIFY(result.message().contains("\nc.jpg: "));
    // Only the finished picture is in the target: no partial file remains there for the two that
    // failed.
    QCOMPARE(filesBelow(result.target), QStringList{"Как есть/Глянец/10x15--1/a.jpg"});
    // A picture that failed keeps its files in the order, while the three files of a.jpg are gone.
    // b.jpg.big is absent because the test itself removed it.
    QCOMPARE(filesBelow(OrderFolder()),
             (QStringList{"b.jpg", "b.jpg.dpof", "c.jpg", "c.jpg.big", "c.jpg.dpof"}));
    QCOMPARE(ui.events.last(), QStringLiteral("finished 1/2"));
}

void TestSaveOrder::savePathRoundTrips_data() {
    QTest::addColumn<QString>("folder");
    // The rows use characters that have a meaning in INI files: separators, escapes, quotes,
    // comment signs and brackets. The folder has to come back character for character.
    QTest::newRow("comma") << "/srv/lab/orders, 2026";
    QTest::newRow("backslashes") << "D:\\Заказы\\save";
    QTest::newRow("quotes") << "/srv/\"best\" prints/\"";
    // These quotes belong to the folder name. A reader that strips one pair too many would return
    // it without them.
    QTest::newRow("enclosing quotes") << "\"/srv/quoted\"";
    QTest::newRow("Cyrillic and semicolon") << "/home/лаборатория/заказы;архив";
    // An unquoted value is read without its outer blanks, as the next test shows, so this name
    // survives only because it is written in quotes.
    QTest::newRow("leading and trailing blanks") << "  /srv/blank ";
    QTest::newRow("equals and hash") << "/srv/a=b #c [main]";
}

void TestSaveOrder::savePathRoundTrips() {
    QFETCH(QString, folder);
    WriteSavePath(m_env.dataDir(), folder);
    QCOMPARE(ReadSavePath(m_env.dataDir(), "default"), folder);
    // Start-up reads it in lab mode only.
    QCOMPARE(DecideStartup({}).SavePath, m_env.root() + "/home/Documents/save");
    // The stored path is the same as before; only the marker changes, and DecideStartup() looks at
    // it anew on each call.
    setLabMode(true);
    QCOMPARE(DecideStartup({}).SavePath, folder);
}

void TestSaveOrder::savePathFileKeepsItsOtherLines() {
    const QString ini = m_env.dataDir() + "pravix.ini";
    QCOMPARE(ReadSavePath(m_env.dataDir(), "default"), QStringLiteral("default"));
    // As the Windows program left it: CR LF, unquoted value, other keys and sections.
    writeFile(ini, "[other]\r\nsavepath=elsewhere\r\n[Main]\r\nSavePath = D:\\orders, old \r\nkeep=1\r\n");
    // Section and key are found whatever their case, the blanks around the value are dropped, and
    // the comma does not cut it short. The key of the same name in "[other]" is ignored.
    QCOMPARE(ReadSavePath(m_env.dataDir(), "default"), QStringLiteral("D:\\orders, old"));
    WriteSavePath(m_env.dataDir(), "/srv/new, folder");
    // The line is replaced where it stood, with a small-letter key and a quoted value. The other
    // lines keep their text and order, but CR LF becomes LF.
    QCOMPARE(readFile(ini),
             QByteArray("[other]\nsavepath=elsewhere\n[Main]\nsavepath=\"/srv/new, folder\"\nkeep=1\n"));
    QCOMPARE(ReadSavePath(m_env.dataDir(), "default"), QStringLiteral("/srv/new, folder"));
    // An empty value would save to the top of the file system: the default takes its place.
    writeFile(ini, "[main]\nsavepath=\n");
    QCOMPARE(ReadSavePath(m_env.dataDir(), "default"), QStringLiteral("default"));
    // A folder name with a line break cannot be stored on one line: refused, the file unchanged.
    QVERIFY_THROWS_EXCEPTION(PravixError, WriteSavePath(m_env.dataDir(), "/srv/two\nlines"));
    QCOMPARE(readFile(ini), QByteArray("[main]\nsavepath=\n"));
}

void TestSaveOrder::cliSaveAndSavePath() {
    const QString cli = QStringLiteral(PRAVIX_CLI_BIN);
    writeEntry(OrderFolder() + "IMG_0001");
    // The program takes the day by itself, so the expected path is not known beforehand and
    // SaveDay does not apply.
    const DayWatch day;
    const ProcessRun save = RunProcess(cli, {"save", "--surname", "Орлов"});
    QCOMPARE(save.exitCode, 0);
    // The first function builds the path for a candidate day, the second accepts it if it is
    // exactly what the program printed. An empty target means that no candidate day fitted the
    // output.
    const QString target = day.pick(
        "yyyyMMdd", [&](const QString& d) { return m_env.root() + "/home/Documents/save/" + d + "/Орлов1/"; },
        [&](const QString& t) { return QString::fromUtf8(save.out) == t + "\n"; });
    QVERIFY2(!target.isEmpty(), save.out.constData());
    QCOMPARE(filesBelow(target).size(), 4);
    // Exit code 2 stands for a wrong command line, here the absent surname. Code 1 is for a
    // correct command that could not be carried out.
    QCOMPARE(RunProcess(cli, {"save"}).exitCode, 2);

    const QString folder = m_env.root() + "/lab, orders";
    QVERIFY(QDir().mkpath(folder));
    const ProcessRun set = RunProcess(cli, {"savepath", folder});
    QCOMPARE(set.exitCode, 0);
    QCOMPARE(ReadSavePath(m_env.dataDir(), "default"), folder);
    // A folder that does not exist is refused, and the path stored before stays, as the output
    // checked below shows.
    QCOMPARE(RunProcess(cli, {"savepath", m_env.root() + "/missing"}).exitCode, 1);
    setLabMode(true);
    QCOMPARE(QString::fromUtf8(RunProcess(cli, {"savepath"}).out), folder + "\n");

    // Lab mode through the CLI: the ".big" file deciphered into the saved folder.
    const QByteArray photo = pictureBytes(777, 5);
    writeLabEntry("lab.jpg", makeRecord("Как есть", "Глянец", "10x15", 3, false), photo);
    const DayWatch labDay;
    const ProcessRun labSave = RunProcess(cli, {"save", "--surname", "Орлов"});
    QCOMPARE(labSave.exitCode, 0);
    // The number starts at 1 again, although "Орлов1" was saved above, because the lab root is a
    // different folder.
    const QString labTarget = labDay.pick(
        "yyyyMMdd", [&](const QString& d) { return folder + "/" + d + "/Орлов1/"; },
        [&](const QString& t) { return QString::fromUtf8(labSave.out) == t + "\n"; });
    QVERIFY2(!labTarget.isEmpty(), labSave.out.constData());
    QCOMPARE(readFile(labTarget + "Как есть/Глянец/10x15--3/lab.jpg"), photo);

    // A picture that stays makes the save fail, with the message on stderr.
    writeLabEntry("gone.jpg", makeRecord("Как есть", "Глянец", "10x15", 1, false), photo);
    QVERIFY(QFile::remove(OrderFolder() + "gone.jpg.big"));
    const ProcessRun partial = RunProcess(cli, {"save", "--surname", "Орлов"});
    QCOMPARE(partial.exitCode, 1);
    QVERIFY(QString::fromUtf8(partial.err).contains("\ngone.jpg: "));
}

void TestSaveOrder::adminEnciphersFilesAndOrders() {
    const QString admin = QStringLiteral(PRAVIX_ADMIN_BIN);
    const QString dir = m_env.root() + "/admin/";
    const QByteArray photo = pictureBytes(1234, 6);
    writeFile(dir + "photo.jpg", photo);
    QCOMPARE(RunProcess(admin, {"big", "--in", dir + "photo.jpg", "-o", dir + "photo.big"}).exitCode, 0);
    QCOMPARE(readFile(dir + "photo.big"), referenceCbc(photo, true));

    // An order folder: NAME.big beside every listed picture, from its print file.
    const QString order = OrderFolder();
    // The listed picture is IMG_0001.jm, but the contents for its ".big" file come from
    // IMG_0001.pic. scan.jpg has no print file beside it, so its own bytes are enciphered.
    writeEntry(order + "IMG_0001");
    writeFile(order + "scan.jpg", photo);
    const ProcessRun run = RunProcess(admin, {"big", order});
    QCOMPARE(run.exitCode, 0);
    // The result is deciphered with the reference, so a mistake shared by the program's two
    // directions would still show.
    QCOMPARE(referenceCbc(readFile(order + "IMG_0001.jm.big"), false),
             QByteArray("print file of " + (order + "IMG_0001").toUtf8()));
    QCOMPARE(referenceCbc(readFile(order + "scan.jpg.big"), false), photo);
    QCOMPARE(RunProcess(admin, {"big", "--in", dir + "photo.jpg"}).exitCode, 2);
}

// This main makes no GUI application, so the test runs without a display. The class with Q_OBJECT
// is defined in this source file, which is why its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestSaveOrder)
#include "tst_saveorder.moc"
