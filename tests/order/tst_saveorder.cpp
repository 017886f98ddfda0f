/*
 * Checks that saving an order moves or deciphers its pictures into a dated, numbered folder, and
 * that what cannot be saved stays in the order. A save test fills the order folder through the
 * write helpers, runs SaveOrder or a command-line program, and then compares the result, the
 * recorded events and the bytes on disk. Whether a save works in customer or lab mode depends on a
 * marker file that setLabMode() makes or removes, so the mode has to be set before the save.
 * Expected cipher text comes from referenceCbc(), apart from the program's own code. The tests
 * share one environment, whose order, save folders, settings file and mode init() resets between
 * them.
 */
#include "DayWatch.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "TestEnv.h"
#include "app/Startup.h"
#include "common/AppValues.h"
#include "common/Errors.h"
#include "common/FolderName.h"
#include "common/Globals.h"
#include "common/RawFileNames.h"
#include "order/BigFile.h"
#include "order/DPOFU.h"
#include "order/HistoryAttempt.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "order/SaveOrder.h"

#include <QDirIterator>
#include <QStorageInfo>
#include <QStringEncoder>
#include <QtTest>
#include <botan/block_cipher.h>
#include <botan/hash.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// A fixed day makes the target folder predictable: it appears as 20260305 in the paths. The
// command-line tests cannot pass it in and work with the current day through DayWatch.
const QDate SaveDay(2026, 3, 5);

// Blowfish-CBC of the lab's ".big" files, computed here with Botan's raw block cipher and
// nothing of the program: key SHA-1 of the pass phrase in Windows-1251, initial chaining value
// the enciphered zero block, a short last block XORed with the enciphered chaining value.
QByteArray referenceCbc(const QByteArray& data, bool encrypting,
                        const QString& passPhrase = App::SavePassPhrase()) {
    QStringEncoder cp1251("windows-1251");
    const QByteArray phrase = cp1251.encode(passPhrase);
    auto sha1 = Botan::HashFunction::create_or_throw("SHA-1");
    sha1->update(reinterpret_cast<const uint8_t*>(phrase.constData()), size_t(phrase.size()));
    const auto key = sha1->final();
    auto blowfish = Botan::BlockCipher::create_or_throw("Blowfish");
    blowfish->set_key(key);
    uint8_t chain[8] = {};
    blowfish->encrypt(chain);
    QByteArray out = data;
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    // Length of the part made of full 8-byte blocks. For 29 bytes it is 24, which leaves 5 for the
    // tail step; for 7 bytes it is 0, the loop does not run and the tail step handles all 7.
    const qsizetype whole = out.size() / 8 * 8;
    for (qsizetype pos = 0; pos < whole; pos += 8) {
        uint8_t* block = bytes + pos;
        // The chain needs the cipher text in both directions. Decrypting overwrites the block in
        // place, so the cipher text is copied out before that; when encrypting it exists only
        // after the cipher call.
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
    // One tail step serves both directions: chain holds the last cipher block either way, and XOR
    // with the same bytes undoes itself. When the length is a multiple of 8 the loop below does
    // nothing.
    blowfish->encrypt(chain);
    for (qsizetype i = whole; i < out.size(); ++i)
        bytes[i] ^= chain[i - whole];
    return out;
}

// Bytes that differ from block to block, so a wrong chaining shows; they start as a JPEG file
// does (as far as size allows), as every picture the lab enciphers.
QByteArray pictureBytes(int size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    // From one block to the next a byte grows by 8 * 31 + 1 = 249, modulo 256, so neighbouring
    // blocks differ and the pattern repeats only after 2048 bytes. With seed 1, byte 8 is 248 + 7
    // + 1 = 256, stored as 0. The seed shifts the whole pattern, so two test pictures can be told
    // apart.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + i / 8) & 0xFF);
    const QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
    // Overwrites in place, so the length stays as asked: size 1 gives just 0xFF, size 0 an empty
    // array.
    bytes.replace(0, std::min<qsizetype>(size, jpeg.size()), jpeg.left(size));
    return bytes;
}

// A small file system of its own for a test, mounted on a fresh folder while the test runs.
class SmallFileSystem {
public:
    // Failure to mount is no error here: mounted() stays false and why() gives the reason, which
    // the test hands to QSKIP. The argument 256 becomes the mount option "size=256k".
    explicit SmallFileSystem(int kilobytes) {
        if (::geteuid() != 0) {
            m_why = "mounting a small file system needs root";
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) !=
            0)
            m_why = QByteArray("cannot mount a tmpfs: ") + std::strerror(errno);
        else
            m_mounted = true;
    }
    ~SmallFileSystem() {
        // The destructor body runs before m_dir is destroyed, so the folder is unmounted before
        // QTemporaryDir removes it. MNT_DETACH lets the unmount go through even if a file on it is
        // still open.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    // The pointer goes into m_why, so it is valid only while this object lives.
    const char* why() const { return m_why.constData(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QByteArray m_why;
};

// A file under raw name bytes (a Windows-1251 name on a UTF-8 system).
void writeRawFile(const QByteArray& path, const QByteArray& bytes) {
    // The path goes to the system as bytes, with no QString in between that would have to decode
    // the name.
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

// A file that cannot be opened gives the text "<missing>" and not an empty array, so a comparison
// tells it from an empty file.
QByteArray readRawFile(const QByteArray& path) {
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

// Every name in a folder as raw bytes, sorted.
QList<QByteArray> rawNames(const QString& folder) {
    QList<QByteArray> names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    // A folder that cannot be opened gives the same empty list as an empty one.
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir))
        if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
            names.append(e->d_name);
    ::closedir(dir);
    // readdir() promises no order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // Missing parent folders are made first, so a test can write "extra/note.txt" directly. An
    // existing file is replaced, which tests use to swap one file of an entry after the entry is
    // written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failing check in a helper marks the test as failed but returns only from the helper; the
    // calling test runs on.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The lab save builds a picture's folder from these fields. "Как есть", "Глянец", "10x15", 2 and
// true lead to RED_EYE/Как есть/Глянец/10x15--2/; without red eye the first folder is absent.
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
    // The contents carry the entry's own path, so each file is distinct and a mix-up during a move
    // shows. After the move the text still names the order folder, which is why the expected
    // values are built from it.
    writeFile(base + ".jm", "thumbnail of " + base.toUtf8());
    writeFile(base + ".pic", "print file of " + base.toUtf8());
    record.SaveToFile(base + ".jm.dpof");
}

// A lab order entry: the listed picture, its record and its ".big" file enciphered from plain.
void writeLabEntry(const QString& name, const TDPOF& record, const QByteArray& plain) {
    // Here name includes its extension: "a.jpg" gives a.jpg, a.jpg.dpof and a.jpg.big, three files
    // that a lab save removes together or leaves together.
    const QString base = OrderFolder() + name;
    writeFile(base, "thumbnail");
    record.SaveToFile(base + ".dpof");
    writeFile(base + ".big", referenceCbc(plain, true));
}

// Every file below folder, relative to it, sorted.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    // Hidden files are listed so that a leftover temporary file, whose name starts with a dot,
    // shows up. Folders are not reported, so an empty one goes unseen here.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // Sorted by character code: names with a leading dot first, then capitals ("IMG_0001.jm")
    // before small letters ("auth.db"), and Latin before Cyrillic. Expected lists have to be
    // written in that order.
    files.sort();
    return files;
}

// Records the start and the end of every save.
struct RecordingUi : SaveOrderUi {
    // Events in the order they came, for example "started lab TARGET 2" and then "finished 2/0"
    // for saved and stayed. An empty list proves that a save was refused before it started.
    QStringList events;
    void saveStarted(TSaveMode mode, const QString& target, int items) override {
        events << QStringLiteral("started %1 %2 %3")
                      .arg(mode == TSaveMode::Lab ? "lab" : "customer", target)
                      .arg(items);
    }
    void saveFinished(const TSaveResult& result) override {
        events << QStringLiteral("finished %1/%2").arg(result.saved.size()).arg(result.stayed.size());
    }
};

} // namespace

// QtTest runs the private slots in the order declared here. A slot ending in _data fills a table,
// and the slot of the same name then runs once for each row, with init() before each run.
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
    void customerMoveToAFullDiskKeepsEveryPicture();
    void saveNamesItsFolderInTheHistoryAtOnce();
    void partialFilesNeverStayInSavedFolders();
    void namesNotInTheSystemEncodingAreSaved_data();
    void namesNotInTheSystemEncodingAreSaved();
    void labModeKeepsPicturesOfAnotherKey();
    void labModeKeepsEntriesAddedMeanwhile();
    void relativeSavePathIsRefused();
    void passPhraseOutsideWindows1251IsRefused();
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

    TestEnv m_env;
};

// Removing pravix.ini keeps a save path stored by one test from reaching the next, and the mode
// goes back to customer, so a lab test has to call setLabMode(true) itself. Other folders that
// tests make under the root, such as "lengths", are not cleared.
void TestSaveOrder::init() {
    QDir(OrderFolder()).removeRecursively();
    QDir(m_env.root() + "/home/Documents/save").removeRecursively();
    QDir(m_env.root() + "/lab").removeRecursively();
    QFile::remove(m_env.dataDir() + "pravix.ini");
    setLabMode(false);
}

TSaveSettings TestSaveOrder::settings() const {
    // The documents folder carries its trailing slash and the lab save path does not; customer
    // saves go to "save/20260305/" below the first, lab saves to "20260305/" below the second.
    // Tests that need another place change their own copy of the settings.
    return TSaveSettings{OrderFolder(), m_env.systemDir(), m_env.root() + "/lab",
                         m_env.root() + "/home/Documents/", SaveDay};
}

// An empty marker is enough, because its presence alone switches the mode. As it lies on disk, it
// also reaches DecideStartup() and the programs that the tests start as separate processes.
void TestSaveOrder::setLabMode(bool on) {
    const QString marker = m_env.systemDir() + "/smaillib32.dll";
    if (on)
        writeFile(marker, "");
    else
        QFile::remove(marker);
}

// The rows fix the rules for a folder name made from free text: separators and control characters
// go, pairs of dots go, a single inner dot stays, outer dots and blanks are cut off, and a name
// with nothing left becomes "_" so that a path never gets an empty part.
void TestSaveOrder::cleanFolderName_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain Cyrillic") << "Иванов"
                                    << "Иванов";
    QTest::newRow("inner blanks and dots stay") << "Как есть 2.0"
                                                << "Как есть 2.0";
    QTest::newRow("climbing surname") << "../../x"
                                      << "x";
    QTest::newRow("climbing paper") << "a/../../b"
                                    << "ab";
    QTest::newRow("backslashes") << "..\\..\\Windows"
                                 << "Windows";
    // Without the slash the text is "a....b"; both pairs of dots have to go, or the name would
    // hold a "..".
    QTest::newRow("dots that meet after removal") << "a../..b"
                                                  << "ab";
    // Without the slash the text is "a...b"; one pair goes and a single dot is left.
    QTest::newRow("three dots keep one") << "a.../b"
                                         << "a.b";
    // One pair goes, the dot that is left is an outer one and is cut off too, and the empty rest
    // becomes "_".
    QTest::newRow("only dots") << "..."
                               << "_";
    QTest::newRow("parent alone") << ".."
                                  << "_";
    QTest::newRow("leading and trailing dots and blanks") << " .hidden. "
                                                          << "hidden";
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
    // Covers an empty file, less than one block (1, 7), exactly one (8), 3 blocks and 5 bytes
    // (29), and long files with and without a tail: 8192 is 1024 blocks, 8203 is 1025 blocks and 3
    // bytes. The rows share one folder that init() leaves alone, so 0 and 1, which expect no
    // photo.jpg, have to stay ahead of the rows that create it.
    for (int length : {0, 1, 7, 8, 29, 8192, 8203, 20000})
        QTest::addRow("%d bytes", length) << length;
}

void TestSaveOrder::bigFileLengths() {
    QFETCH(int, length);
    const QByteArray plain = pictureBytes(length, length);
    const QString dir = m_env.root() + "/lengths/";
    writeFile(dir + "photo.big", referenceCbc(plain, true));
    if (length < 3) { // too short to start as any picture
        QVERIFY_THROWS_EXCEPTION(PravixError, BigFile::Decipher(dir + "photo.big", dir + "photo.jpg"));
        QVERIFY(!QFileInfo::exists(dir + "photo.jpg"));
    } else {
        BigFile::Decipher(dir + "photo.big", dir + "photo.jpg");
        QCOMPARE(readFile(dir + "photo.jpg"), plain);
    }
    // rawNames() also shows hidden names, so a temporary ".part" file left by either outcome above
    // is found.
    const QList<QByteArray> left = rawNames(dir);
    QVERIFY(std::none_of(left.begin(), left.end(), [](const QByteArray& n) { return n.endsWith(".part"); }));
    writeFile(dir + "plain.jpg", plain);
    // The other direction is compared with the reference cipher text and not by a round trip,
    // which would also pass if both directions shared the same mistake.
    BigFile::Encipher(dir + "plain.jpg", dir + "made.big");
    QCOMPARE(readFile(dir + "made.big"), referenceCbc(plain, true));
}

void TestSaveOrder::customerModeMovesTheOrderIntoNumberedFolders() {
    const QString order = OrderFolder();
    writeEntry(order + "IMG_0001");
    writeEntry(order + "IMG_0002");
    writeFile(order + "IMG_0001.jm.jpg", "a copy the customer's save drops");
    // Taken before the save. If the target has this identity afterwards, the folder was renamed as
    // a whole and its files were not copied one by one.
    const QString orderIdentity = FolderIdentity(order);
    RecordingUi ui;
    const TSaveResult first = SaveOrder(settings(), "Иванов", ui);
    // One file system: the order folder itself became the saved folder, and a new one was started.
    QCOMPARE(FolderIdentity(first.target), orderIdentity);
    QVERIFY(QFileInfo(order).isDir());
    QVERIFY(FolderIdentity(order) != orderIdentity);

    const QString day = m_env.root() + "/home/Documents/save/20260305/";
    QCOMPARE(first.mode, TSaveMode::Customer);
    QCOMPARE(first.target, day + "Иванов1/");
    QVERIFY(first.complete());
    QCOMPARE(first.message(), QStringLiteral("Заказ сохранен!"));
    // Seven files: three for each entry plus auth.db, which the save itself adds. IMG_0001.jm.jpg
    // is in neither folder afterwards.
    QCOMPARE(filesBelow(first.target),
             (QStringList{"IMG_0001.jm", "IMG_0001.jm.dpof", "IMG_0001.pic", "IMG_0002.jm",
                          "IMG_0002.jm.dpof", "IMG_0002.pic", "auth.db"}));
    QCOMPARE(readFile(first.target + "auth.db"), QByteArray(4, '\0'));
    QCOMPARE(readFile(first.target + "IMG_0002.pic"),
             QByteArray("print file of " + (order + "IMG_0002").toUtf8()));
    QVERIFY(filesBelow(order).isEmpty());
    // The count announced at the start is already the final one: it includes auth.db and leaves
    // out the dropped copy.
    QCOMPARE(ui.events, (QStringList{"started customer " + first.target + " 7", "finished 7/0"}));

    // The same surname on the same day: the next number.
    writeEntry(order + "IMG_0003");
    const TSaveResult second = SaveOrder(settings(), "Иванов", ui);
    QCOMPARE(second.target, day + "Иванов2/");
    QCOMPARE(filesBelow(second.target),
             (QStringList{"IMG_0003.jm", "IMG_0003.jm.dpof", "IMG_0003.pic", "auth.db"}));
    // The second save must not add to or take from the first one's folder.
    QCOMPARE(filesBelow(first.target).size(), 7);
}

void TestSaveOrder::customerMoveAcrossFileSystems() {
    // Documents on another file system than the order: nothing can be renamed across, every
    // file (and a sub-folder's) is copied and then deleted.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/tst_saveorder-XXXXXX"));
    // Only different devices force the copying, as a rename cannot cross file systems. Where
    // /dev/shm is missing or shares the order's device, the test would prove nothing and is
    // skipped.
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
    // Asks for folders as well as files: filesBelow() would not notice an emptied "extra" folder
    // left in the order.
    QVERIFY(QDir(order).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

void TestSaveOrder::customerMoveToAFullDiskKeepsEveryPicture() {
    // Documents on a nearly full disk of their own: one picture's print file does not fit. It
    // stays whole in the order with its thumbnail and record, and nothing short is left behind.
    SmallFileSystem disk(256);
    if (!disk.mounted())
        QSKIP(disk.why());
    const QString order = OrderFolder();
    writeEntry(order + "IMG_0001");
    writeEntry(order + "IMG_0002");
    // 614400 bytes against a disk of 256 KB, so this file cannot fit whatever is copied first,
    // while the small files of IMG_0001 can.
    const QByteArray big = pictureBytes(600 * 1024, 9);
    writeFile(order + "IMG_0002.pic", big);
    TSaveSettings s = settings();
    s.documentsDir = disk.path() + "/";
    RecordingUi ui;
    const TSaveResult result = SaveOrder(s, "Петров", ui);

    QVERIFY(!result.complete());
    // Only the .pic is too big, yet all three files of the entry stay, each with the lack of space
    // as its reason. An entry is never split between the order and the saved folder.
    QCOMPARE(result.stayed.size(), 3);
    for (const QString& line : result.stayed) {
        QVERIFY2(line.startsWith("IMG_0002."), qPrintable(line));
        QVERIFY2(line.contains("на диске нет места"), qPrintable(line));
    }
    QCOMPARE(filesBelow(order), (QStringList{"IMG_0002.jm", "IMG_0002.jm.dpof", "IMG_0002.pic"}));
    QCOMPARE(readFile(order + "IMG_0002.pic"), big);
    QCOMPARE(readFile(order + "IMG_0002.jm"), QByteArray("thumbnail of " + (order + "IMG_0002").toUtf8()));
    // Hidden names included: no temporary or short file in the saved folder.
    QCOMPARE(filesBelow(result.target),
             (QStringList{"IMG_0001.jm", "IMG_0001.jm.dpof", "IMG_0001.pic", "auth.db"}));
    QCOMPARE(readFile(result.target + "IMG_0001.pic"),
             QByteArray("print file of " + (order + "IMG_0001").toUtf8()));
    // The 4 moved files are the three of IMG_0001 and auth.db; the 3 that stayed are listed below
    // the first line, each on its own line.
    QVERIFY(result.message().startsWith(
        "Заказ сохранен не полностью. Перенесено файлов: 4. Остались в папке заказа (3):\nIMG_0002."));
    QCOMPARE(ui.events.last(), QStringLiteral("finished 4/3"));
    QList<THistoryRecord> history;
    QString error;
    QStringList notes;
    QVERIFY(LoadHistory(history, error, notes));
    // A partly done save counts as failed in the history, but its record still names the folder
    // where the moved files are.
    QCOMPARE(history.first().result, THistoryResult::Failed);
    QCOMPARE(history.first().detail, result.target);
}

void TestSaveOrder::saveNamesItsFolderInTheHistoryAtOnce() {
    writeEntry(OrderFolder() + "IMG_0001");
    // What the history holds while the save runs: a save killed there still tells where it went.
    struct Peek : SaveOrderUi {
        THistoryRecord seen;
        // Called from inside SaveOrder(), so it reads the history as it is on disk at that moment.
        // The save's record has to be written before this call, or seen stays without this save's
        // folder.
        void saveStarted(TSaveMode, const QString&, int) override {
            QList<THistoryRecord> records;
            QString error;
            QStringList notes;
            LoadHistory(records, error, notes);
            if (!records.isEmpty())
                seen = records.first();
        }
    } peek;
    const TSaveResult result = SaveOrder(settings(), "Быстров", peek);
    QCOMPARE(peek.seen.kind, THistoryKind::Save);
    // A record that has no outcome yet reads as interrupted. Comparing the detail with the target
    // shows that it is this save's record and not an older one.
    QCOMPARE(peek.seen.result, THistoryResult::Interrupted);
    QCOMPARE(peek.seen.detail, result.target);
}

void TestSaveOrder::partialFilesNeverStayInSavedFolders() {
    // A save killed while it copied onto a stick: its folder holds the partial copy under the
    // temporary name, and the history shows the save as interrupted.
    const QString killed = m_env.root() + "/home/Documents/save/20260304/Петров1/";
    writeFile(killed + "IMG_0001.pic", "whole");
    // The temporary names here are a dot, the final name, a short tag and ".part". ".hidden.part"
    // below has no tag, so it must survive the clean-up, while the one in "sub" must go although
    // it lies a level deeper.
    writeFile(killed + ".IMG_0002.pic.k3x9.part", "half of a pic");
    writeFile(killed + "sub/.IMG_0003.jm.0.part", "half");
    writeFile(killed + ".hidden.part", "not a temporary file of ours");
    THistoryAttempt cut(THistoryKind::Save);
    // The folder is put into the record before begin(), since it is how the next save learns where
    // to clean up. No outcome is set before that save runs, so the attempt stands for one that was
    // killed.
    cut.record().detail = killed;
    cut.begin();
    // A temporary file in the order folder itself (an add killed there) is no picture either.
    const QString order = OrderFolder();
    writeEntry(order + "IMG_0004");
    writeFile(order + ".IMG_0005.pic.zz.part", "half");

    RecordingUi ui;
    const TSaveResult result = SaveOrder(settings(), "Иванов", ui);
    QVERIFY2(result.complete(), qPrintable(result.message()));
    QCOMPARE(filesBelow(result.target),
             (QStringList{"IMG_0004.jm", "IMG_0004.jm.dpof", "IMG_0004.pic", "auth.db"}));
    // The whole file of the killed save stays: only temporary copies are removed, never the
    // pictures that had already arrived.
    QCOMPARE(filesBelow(killed), (QStringList{".hidden.part", "IMG_0001.pic"}));
}

// The three rows take different paths through the save: renaming the whole folder, copying and
// deleting file by file, and deciphering. Each has to carry the raw name bytes through.
void TestSaveOrder::namesNotInTheSystemEncodingAreSaved_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("customer, one file system") << "customer";
    QTest::newRow("customer, across file systems") << "across";
    QTest::newRow("lab") << "lab";
}

void TestSaveOrder::namesNotInTheSystemEncodingAreSaved() {
    QFETCH(QString, how);
    // "Фото" in Windows-1251: not valid UTF-8, so Qt's own listings never show it.
    const QByteArray name = "\xD4\xEE\xF2\xEE";
    const QByteArray order = QFile::encodeName(OrderFolder());
    const QByteArray photo = pictureBytes(3000, 7);
    TSaveSettings s = settings();
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/tst_saveorder-XXXXXX"));
    if (how == "across") {
        if (!elsewhere.isValid() ||
            QStorageInfo(elsewhere.path()).device() == QStorageInfo(OrderFolder()).device())
            QSKIP("no second file system to move to");
        s.documentsDir = elsewhere.path() + "/";
    }
    if (how == "lab") {
        setLabMode(true);
        writeRawFile(order + name + ".jpg", "thumbnail");
        // SaveToFile() takes a QString, which cannot carry these name bytes. The record is
        // therefore saved under a plain name and then renamed with the raw bytes.
        makeRecord("Как есть", "Глянец", "10x15", 1, false).SaveToFile(OrderFolder() + "tmp.dpof");
        QCOMPARE(::rename((order + "tmp.dpof").constData(), (order + name + ".jpg.dpof").constData()), 0);
        writeRawFile(order + name + ".jpg.big", referenceCbc(photo, true));
    } else {
        writeRawFile(order + name + ".jm", "thumbnail");
        writeRawFile(order + name + ".pic", photo);
        writeRawFile(order + name + ".txt", "a note");
    }
    RecordingUi ui;
    const TSaveResult result = SaveOrder(s, "Лебедев", ui);
    // Qt's own removal cannot see such names: the test takes them away itself.
    const auto cleanup = qScopeGuard([&] {
        // Runs when the test ends, also after a failed check, and before the temporary folder
        // above is destroyed. The list covers lab and customer saves together; unlink() on a path
        // the current row did not make simply fails.
        const QByteArray target = QFile::encodeName(result.target);
        for (const QByteArray& path : {target + "Как есть/Глянец/10x15--1/" + name + ".jpg",
                                       target + name + ".pic", target + name + ".jm", target + name + ".txt"})
            ::unlink(path.constData());
    });

    QVERIFY2(result.complete(), qPrintable(result.message()));
    const QByteArray target = QFile::encodeName(result.target);
    if (how == "lab") {
        // The result gives the name in readable form, while the file on disk keeps its original
        // bytes, as the next check shows.
        QCOMPARE(result.saved, QStringList{"Фото.jpg"});
        QCOMPARE(readRawFile(target + "Как есть/Глянец/10x15--1/" + name + ".jpg"), photo);
    } else {
        QVERIFY(result.saved.contains("Фото.jm"));
        QVERIFY(result.saved.contains("Фото.pic"));
        QVERIFY(result.saved.contains("Фото.txt"));
        QCOMPARE(readRawFile(target + name + ".pic"), photo);
        QCOMPARE(readRawFile(target + name + ".jm"), QByteArray("thumbnail"));
        QCOMPARE(readRawFile(target + name + ".txt"), QByteArray("a note"));
    }
    // Needs the raw listing: filesBelow() would report an empty folder even if these files were
    // still there.
    QCOMPARE(rawNames(OrderFolder()), QList<QByteArray>());
}

void TestSaveOrder::labModeKeepsPicturesOfAnotherKey() {
    setLabMode(true);
    const QByteArray photo = pictureBytes(5000, 8);
    const TDPOF record = makeRecord("Как есть", "Глянец", "10x15", 1, false);
    writeLabEntry("good.jpg", record, photo);
    // Made by a lab tool with another pass phrase (enciphered here, independently of the program).
    const QByteArray foreign =
        referenceCbc(photo, true, QStringLiteral("Чужая ключевая фраза другой лаборатории"));
    // Writes a complete entry first, then replaces just its .big file, so the key is the one thing
    // that differs from good.jpg.
    writeLabEntry("other.jpg", record, photo);
    writeFile(OrderFolder() + "other.jpg.big", foreign);
    RecordingUi ui;
    const TSaveResult result = SaveOrder(settings(), "Зайцев", ui);

    QCOMPARE(result.saved, QStringList{"good.jpg"});
    QCOMPARE(result.stayed, QStringList{"other.jpg: неверный ключ"});
    QCOMPARE(filesBelow(result.target), QStringList{"Как есть/Глянец/10x15--1/good.jpg"});
    QCOMPARE(filesBelow(OrderFolder()), (QStringList{"other.jpg", "other.jpg.big", "other.jpg.dpof"}));
    // The file that could not be deciphered must stay byte for byte, as it can still be read with
    // its own key.
    QCOMPARE(readFile(OrderFolder() + "other.jpg.big"), foreign);
}

void TestSaveOrder::labModeKeepsEntriesAddedMeanwhile() {
    setLabMode(true);
    const QByteArray photo = pictureBytes(4000, 10);
    const TDPOF record = makeRecord("Как есть", "Глянец", "10x15", 1, false);
    writeLabEntry("a.jpg", record, photo);
    writeLabEntry("b.jpg", record, photo);
    writeFile(OrderFolder() + "auth.db", QByteArray(4, '\0'));
    // Another program adds a picture while the save is between its pictures.
    struct AddsMeanwhile : SaveOrderUi {
        std::function<void()> add;
        // One picture is done and one is still to come, so the new entry appears in the middle of
        // the run.
        void saveProgress(int done, const QString&) override {
            if (done == 1)
                add();
        }
    } ui;
    ui.add = [&] { writeLabEntry("late.jpg", record, photo); };
    const TSaveResult result = SaveOrder(settings(), "Морозов", ui);

    // Complete refers to the pictures found when the save began. late.jpg is not among them, so it
    // is neither saved nor counted as stayed, and its three files must outlive the clearing of the
    // order, which does take away auth.db.
    QVERIFY(result.complete());
    QCOMPARE(result.saved, (QStringList{"a.jpg", "b.jpg"}));
    QCOMPARE(filesBelow(OrderFolder()), (QStringList{"late.jpg", "late.jpg.big", "late.jpg.dpof"}));
    QCOMPARE(filesBelow(result.target),
             (QStringList{"Как есть/Глянец/10x15--1/a.jpg", "Как есть/Глянец/10x15--1/b.jpg"}));
}

void TestSaveOrder::relativeSavePathIsRefused() {
    setLabMode(true);
    writeLabEntry("a.jpg", makeRecord("Как есть", "Глянец", "10x15", 1, false), pictureBytes(100, 11));
    TSaveSettings s = settings();
    // A Windows path has no leading slash here, so it counts as relative and would name a folder
    // inside the current directory.
    s.savePath = "D:\\orders";
    const QDir work(m_env.root() + "/work");
    QVERIFY(work.mkpath("."));
    const QString before = QDir::currentPath();
    // The current directory becomes an empty folder of the test's own, so any folder made from the
    // relative path would show there. It applies to the whole process, so it is put back before
    // the checks below, each of which can leave the function.
    QDir::setCurrent(work.path());
    RecordingUi ui;
    QString message;
    try {
        SaveOrder(s, "Орлов", ui);
    } catch (const PravixError& e) {
        message = e.message();
    }
    QDir::setCurrent(before);
    QVERIFY2(message.contains("\"D:\\orders\""), qPrintable(message));
    QVERIFY2(message.contains("savepath"), qPrintable(message));
    QVERIFY(work.isEmpty());
    QCOMPARE(filesBelow(OrderFolder()), (QStringList{"a.jpg", "a.jpg.big", "a.jpg.dpof"}));
    // Refused before saveStarted(), with the order untouched.
    QVERIFY(ui.events.isEmpty());
}

void TestSaveOrder::passPhraseOutsideWindows1251IsRefused() {
    // Windows-1251 has no Chinese letters and no emoji: such a phrase would key as "?".
    QVERIFY_THROWS_EXCEPTION(PravixError, BigFile::KeyOf(QStringLiteral("ключ 中文")));
    QVERIFY_THROWS_EXCEPTION(PravixError, BigFile::KeyOf(QStringLiteral("ключ 😀")));
    auto sha1 = Botan::HashFunction::create_or_throw("SHA-1");
    // The euro sign is neither Latin nor Cyrillic but has the code 0x88 in Windows-1251, so this
    // phrase is accepted. What counts is whether a character can be encoded, not its alphabet.
    const QByteArray bytes("\xEA\xEB\xFE\xF7 \x88", 6); // "ключ €" in Windows-1251
    sha1->update(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    const auto digest = sha1->final();
    QCOMPARE(BigFile::KeyOf(QStringLiteral("ключ €")),
             QByteArray(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size())));
}

void TestSaveOrder::emptySurnameDoesNothing() {
    writeEntry(OrderFolder() + "IMG_0001");
    setLabMode(true);
    RecordingUi ui;
    const TSaveResult result = SaveOrder(settings(), QString(), ui);
    // An empty surname is a cancelled save, not an error: nothing is thrown, no event comes and
    // neither mode's folder is made.
    QVERIFY(result.cancelled);
    QVERIFY(ui.events.isEmpty());
    QCOMPARE(filesBelow(OrderFolder()).size(), 3);
    QVERIFY(!QFileInfo::exists(m_env.root() + "/lab"));
    QVERIFY(!QFileInfo::exists(m_env.root() + "/home/Documents/save"));
}

void TestSaveOrder::labModeSortsPicturesByRecord() {
    setLabMode(true);
    const QByteArray redEyePhoto = pictureBytes(8203, 1); // a short last block
    const QByteArray plainPhoto = pictureBytes(4096, 2);
    writeLabEntry("red.jpg", makeRecord("Как есть", "Глянец", "10x15", 2, true), redEyePhoto);
    writeLabEntry("plain.jpg", makeRecord("Заполнить", "Матовая", "15x21", 1, false), plainPhoto);
    writeFile(OrderFolder() + "auth.db", QByteArray(4, '\0'));
    RecordingUi ui;
    const TSaveResult result = SaveOrder(settings(), "Сидоров", ui);

    QCOMPARE(result.mode, TSaveMode::Lab);
    QCOMPARE(result.target, m_env.root() + "/lab/20260305/Сидоров1/");
    QCOMPARE(result.message(), QStringLiteral("Заказ сохранен!"));
    // Folders follow the record: crop, paper, then format and quantity joined by "--", with
    // RED_EYE in front when the record asks for it. The saved file is the deciphered .big, not the
    // thumbnail listed in the order.
    QCOMPARE(filesBelow(result.target), (QStringList{"RED_EYE/Как есть/Глянец/10x15--2/red.jpg",
                                                     "Заполнить/Матовая/15x21--1/plain.jpg"}));
    QCOMPARE(readFile(result.target + "RED_EYE/Как есть/Глянец/10x15--2/red.jpg"), redEyePhoto);
    QCOMPARE(readFile(result.target + "Заполнить/Матовая/15x21--1/plain.jpg"), plainPhoto);
    QVERIFY(filesBelow(OrderFolder()).isEmpty());
    // Lab mode counts pictures, 2 here, where customer mode counts files.
    QCOMPARE(ui.events, (QStringList{"started lab " + result.target + " 2", "finished 2/0"}));
}

void TestSaveOrder::labModePathsStayInsideTheDatedFolder() {
    setLabMode(true);
    const QByteArray photo = pictureBytes(100, 3);
    // Record fields can hold any text, so each is cleaned by itself: "../.." becomes "_",
    // "a/../../b" becomes "ab" and "..\..\10x15" becomes "10x15". The surname "../../x" becomes
    // "x" and gets its number.
    writeLabEntry("escape.jpg", makeRecord("../..", "a/../../b", "..\\..\\10x15", 1, false), photo);
    RecordingUi ui;
    const TSaveResult result = SaveOrder(settings(), "../../x", ui);

    QCOMPARE(result.target, m_env.root() + "/lab/20260305/x1/");
    QVERIFY(result.complete());
    QCOMPARE(filesBelow(m_env.root() + "/lab"), QStringList{"20260305/x1/_/ab/10x15--1/escape.jpg"});
    QCOMPARE(readFile(result.target + "_/ab/10x15--1/escape.jpg"), photo);
    // Looks through the whole test root, so a picture written beside or above the lab folder is
    // found as well.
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
    // b has no .big file and c has a good one but an unreadable record; a is whole. One entry's
    // failure must not keep the others from being saved.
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
    QCOMPARE(filesBelow(result.target), QStringList{"Как есть/Глянец/10x15--1/a.jpg"});
    // The entry that was saved is gone with all its files, while the other two keep exactly what
    // they had.
    QCOMPARE(filesBelow(OrderFolder()),
             (QStringList{"b.jpg", "b.jpg.dpof", "c.jpg", "c.jpg.big", "c.jpg.dpof"}));
    QCOMPARE(ui.events.last(), QStringLiteral("finished 1/2"));
}

void TestSaveOrder::savePathRoundTrips_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("comma") << "/srv/lab/orders, 2026";
    QTest::newRow("backslashes") << "D:\\Заказы\\save";
    QTest::newRow("quotes") << "/srv/\"best\" prints/\"";
    // The folder's own outer quotes must survive, although the file may put a pair around a stored
    // value and the reader takes that pair off again.
    QTest::newRow("enclosing quotes") << "\"/srv/quoted\"";
    QTest::newRow("Cyrillic and semicolon") << "/home/лаборатория/заказы;архив";
    // An unquoted value is read without its outer blanks, so the writer has to protect these.
    QTest::newRow("leading and trailing blanks") << "  /srv/blank ";
    QTest::newRow("equals and hash") << "/srv/a=b #c [main]";
}

void TestSaveOrder::savePathRoundTrips() {
    QFETCH(QString, folder);
    WriteSavePath(m_env.dataDir(), folder);
    // The second argument comes back only when nothing usable is stored, so getting the folder
    // proves that it was read from the file.
    QCOMPARE(ReadSavePath(m_env.dataDir(), "default"), folder);
    // Start-up reads it in lab mode only.
    QCOMPARE(DecideStartup({}).SavePath, m_env.root() + "/home/Documents/save");
    setLabMode(true);
    QCOMPARE(DecideStartup({}).SavePath, folder);
}

void TestSaveOrder::savePathFileKeepsItsOtherLines() {
    const QString ini = m_env.dataDir() + "pravix.ini";
    QCOMPARE(ReadSavePath(m_env.dataDir(), "default"), QStringLiteral("default"));
    // As the Windows program left it: CR LF, unquoted value, other keys and sections.
    writeFile(ini, "[other]\r\nsavepath=elsewhere\r\n[Main]\r\nSavePath = D:\\orders, old \r\nkeep=1\r\n");
    // The key is found whatever its capitals, and in the main section only, not under [other].
    // Blanks around the value and the CR go, and the comma stays part of the path.
    QCOMPARE(ReadSavePath(m_env.dataDir(), "default"), QStringLiteral("D:\\orders, old"));
    WriteSavePath(m_env.dataDir(), "/srv/new, folder");
    // Only the one line is replaced, in its place; the other section, the heading "[Main]" and the
    // key after it stay. Line ends become LF throughout.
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
    const QString cli = PravixCliBin();
    writeEntry(OrderFolder() + "IMG_0001");
    // The program uses the current day, which may change while it runs. The watch is started
    // before the run, and pick() gives the target folder that matches the printed line, or an
    // empty string if no day fits.
    const DayWatch day;
    const ProcessRun save = RunProcess(cli, {"save", "--surname", "Орлов"});
    QCOMPARE(save.exitCode, 0);
    const QString target = day.pick(
        "yyyyMMdd", [&](const QString& d) { return m_env.root() + "/home/Documents/save/" + d + "/Орлов1/"; },
        [&](const QString& t) { return QString::fromUtf8(save.out) == t + "\n"; });
    QVERIFY2(!target.isEmpty(), save.out.constData());
    // The three files of the entry and auth.db.
    QCOMPARE(filesBelow(target).size(), 4);
    // Exit code 2 stands for a wrong call, here a missing surname; 1, further down, for a correct
    // call that failed.
    QCOMPARE(RunProcess(cli, {"save"}).exitCode, 2);

    const QString folder = m_env.root() + "/lab, orders";
    QVERIFY(QDir().mkpath(folder));
    const ProcessRun set = RunProcess(cli, {"savepath", folder});
    QCOMPARE(set.exitCode, 0);
    QCOMPARE(ReadSavePath(m_env.dataDir(), "default"), folder);
    QCOMPARE(RunProcess(cli, {"savepath", m_env.root() + "/missing"}).exitCode, 1);
    setLabMode(true);
    // Without an argument the command prints the folder in use. Lab mode is switched on first
    // because the stored path applies only there.
    QCOMPARE(QString::fromUtf8(RunProcess(cli, {"savepath"}).out), folder + "\n");

    // Lab mode through the CLI: the ".big" file deciphered into the saved folder.
    const QByteArray photo = pictureBytes(777, 5);
    writeLabEntry("lab.jpg", makeRecord("Как есть", "Глянец", "10x15", 3, false), photo);
    const DayWatch labDay;
    const ProcessRun labSave = RunProcess(cli, {"save", "--surname", "Орлов"});
    QCOMPARE(labSave.exitCode, 0);
    // The number is 1 again although this surname was saved above: numbering looks at the folder
    // of the day below the current save path, and this path is a new one.
    const QString labTarget = labDay.pick(
        "yyyyMMdd", [&](const QString& d) { return folder + "/" + d + "/Орлов1/"; },
        [&](const QString& t) { return QString::fromUtf8(labSave.out) == t + "\n"; });
    QVERIFY2(!labTarget.isEmpty(), labSave.out.constData());
    QCOMPARE(readFile(labTarget + "Как есть/Глянец/10x15--3/lab.jpg"), photo);

    // A picture that stays makes the save fail, with the message on stderr.
    writeLabEntry("gone.jpg", makeRecord("Как есть", "Глянец", "10x15", 1, false), photo);
    // Without its .big file the picture cannot be saved, so the program has to report it and exit
    // with 1.
    QVERIFY(QFile::remove(OrderFolder() + "gone.jpg.big"));
    const ProcessRun partial = RunProcess(cli, {"save", "--surname", "Орлов"});
    QCOMPARE(partial.exitCode, 1);
    QVERIFY(QString::fromUtf8(partial.err).contains("\ngone.jpg: "));
}

void TestSaveOrder::adminEnciphersFilesAndOrders() {
    const QString admin = PravixAdminBin();
    const QString dir = m_env.root() + "/admin/";
    const QByteArray photo = pictureBytes(1234, 6);
    writeFile(dir + "photo.jpg", photo);
    QCOMPARE(RunProcess(admin, {"big", "--in", dir + "photo.jpg", "-o", dir + "photo.big"}).exitCode, 0);
    QCOMPARE(readFile(dir + "photo.big"), referenceCbc(photo, true));

    // An order folder: NAME.big beside every listed picture, from its print file.
    const QString order = OrderFolder();
    writeEntry(order + "IMG_0001");
    writeFile(order + "scan.jpg", photo);
    const ProcessRun run = RunProcess(admin, {"big", order});
    QCOMPARE(run.exitCode, 0);
    // The .big content comes from IMG_0001.pic, not from the listed thumbnail. scan.jpg has no
    // print file beside it, so its own bytes are enciphered.
    QCOMPARE(referenceCbc(readFile(order + "IMG_0001.jm.big"), false),
             QByteArray("print file of " + (order + "IMG_0001").toUtf8()));
    QCOMPARE(referenceCbc(readFile(order + "scan.jpg.big"), false), photo);
    // An input file without an output name is a wrong call.
    QCOMPARE(RunProcess(admin, {"big", "--in", dir + "photo.jpg"}).exitCode, 2);
}

// Runs without a GUI, so no display is needed. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSaveOrder)
#include "tst_saveorder.moc"
