/*
 * Runs the command-line program as a child process against a temporary order folder and judges it
 * by exit code, output lines and the files it leaves. Each test builds its own TestEnv, makes its
 * photos under env.root(), runs one or more commands and then reads the order folder back. Exit
 * code 0 stands for success, 1 for work that could not be done and 2 for a malformed command line.
 * Output rows are tab-separated, with the photo or entry first, and the helpers at the top split
 * them into lines and columns. The byte-level helpers take a valid JPEG and damage it in one
 * chosen way, so the expected refusal has one cause.
 */
#include "../imaging/ImagingFixtures.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "TestEnv.h"
#include "order/DPOFU.h"
#include "order/LowResolutionMark.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QtTest>
#include <cstdio>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both streams are already split into lines, and err lacks the low-resolution warnings. A test
// that needs the raw stderr calls RunProcess itself, as damagedJpegs does.
struct CliRun {
    int exitCode = -1;
    QStringList out; // stdout lines
    QStringList err; // stderr lines
};

// Runs the real pravix-cli in the test's environment (TestEnv's folders are in the process's
// environment, which the child inherits).
CliRun cli(const QStringList& args) {
    const ProcessRun process = RunProcess(PravixCliBin(), args);
    // Empty parts are dropped because output ends in a newline: "a\nb\n" must count as two lines,
    // not three, or the size checks in the tests would be off by one.
    const auto lines = [](const QByteArray& bytes) {
        return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    // The small fixture photos all fall short of their prints; those warnings are tested apart.
    QStringList err = lines(process.err);
    // The tab is part of the match, so a line goes only when the warning is its whole last column.
    // A message that merely ends in the same words stays.
    err.removeIf([](const QString& line) { return line.endsWith(QLatin1Char('\t') + LowResolutionWarning); });
    return {process.exitCode, lines(process.out), err};
}

// Replaces an existing file. The parent folder must exist already, because opening a file does not
// create it. An empty array is valid input and gives a file of 0 bytes. A failure ends the whole
// test program, since no later check would mean anything without the fixture.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
}

// Writes a picture of one flat colour and returns its path, so the call can stand where the path
// is needed. Missing parent folders are created. With no format given, QImage::save picks JPEG or
// PNG by the file's extension.
QString writePhoto(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(0xFF2080C0);
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, nullptr, 92))
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

// The order's files without the low-resolution marks, the source notes and the fingerprints.
QStringList orderFiles(const TestEnv& env) {
    // Without QDir::Hidden and QDir::Dirs in the filter, hidden files and subfolders are not
    // listed. A folder that does not exist gives an empty list, so "no entries" holds whether or
    // not the order folder was created.
    QStringList names = QDir(env.orderDir()).entryList(QDir::Files, QDir::Name);
    // What stays is three files for an entry: .jm, .jm.dpof and .pic. The tests that compare
    // counts rely on this, for example 9 files for three photos.
    names.removeIf([](const QString& name) {
        return name.endsWith(QLatin1String(".lowres")) || name.endsWith(QLatin1String(".source")) ||
               name.endsWith(QLatin1String(".fingerprint"));
    });
    return names;
}

// Column 1 of "a.jpg\ta.jm" is "a.jm". A line with too few columns gives an empty string rather
// than being skipped, so the result keeps one item for each line.
QStringList column(const QStringList& lines, int index) {
    QStringList result;
    for (const QString& line : lines)
        result << line.section(QLatin1Char('\t'), index, index);
    return result;
}

// Offset of the first marker 0xFF Code at or after From, -1 when there is none.
qsizetype markerAt(const QByteArray& jpeg, uchar code, qsizetype from = 2) {
    // The search starts at offset 2 by default to step over the two-byte start marker. Stopping at
    // i + 1 < size keeps the second byte of the pair in range.
    for (qsizetype i = from; i + 1 < jpeg.size(); ++i)
        if (uchar(jpeg[i]) == 0xFF && uchar(jpeg[i + 1]) == code)
            return i;
    return -1;
}

// The JPEG with its frame header claiming width x height.
QByteArray claiming(QByteArray jpeg, int width, int height) {
    // 0xC0 heads a baseline frame and 0xC2 a progressive one. The JPEG passed in must contain one
    // of them, since the offsets below count from it.
    qsizetype sof = markerAt(jpeg, 0xC0);
    if (sof < 0)
        sof = markerAt(jpeg, 0xC2);
    // After the marker come two bytes of segment length and one of sample precision, so the height
    // starts at offset 5 and the width at 7, high byte first. A height of 2250 is 0x08CA and is
    // stored as 08 CA. Sixteen bits limit either side to 65535.
    jpeg[sof + 5] = char(height >> 8), jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8), jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

// Where the entropy-coded data of the first scan begins.
qsizetype scanData(const QByteArray& jpeg) {
    const qsizetype sos = markerAt(jpeg, 0xDA);
    // The segment length counts its own two bytes but not the marker, hence the extra 2. For three
    // components the length is 12, so the data begins 14 bytes after the marker.
    return sos + 2 + (uchar(jpeg[sos + 2]) << 8 | uchar(jpeg[sos + 3]));
}

// A photo-like picture with detail everywhere, so every part of the scan carries data.
QImage detailed(int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    // The mask with 255 wraps each channel into 0..255, also where the value is negative: at x =
    // 10, y = 0 the blue term is -10, which becomes 246.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, qRgb((x * 5 + y) & 255, (x * y / 7) & 255, (y * 3 - x) & 255));
    return img;
}

} // namespace

// Qt Test runs a slot whose name ends in _data first and then calls its partner once for each row.
// The file lists expected below hold only if the order is empty when a test starts, which is why
// no test shares its TestEnv with another.
class TestCliOrder : public QObject {
    Q_OBJECT

private slots:
    void damagedJpegs_data();
    void damagedJpegs();
    void refusalsSayWhy_data();
    void refusalsSayWhy();
    void addListQtyDeleteClear();
    void badPhotosAmongGoodOnes();
    void unconvertibleFormat();
    void windowsNamedPhotos();
    void usageErrors_data();
    void usageErrors();
    void missingEntries_data();
    void missingEntries();
};

// Broken JPEGs through the bulk add: each is refused with its reason and leaves no entry, or, when
// only the end marker is missing, printed exactly as the intact file is. None costs the process
// much memory, whatever its header claims.
void TestCliOrder::damagedJpegs_data() {
    QTest::addColumn<QByteArray>("intact");
    QTest::addColumn<QByteArray>("broken");
    QTest::addColumn<QString>("reasonPart"); // empty: printed
    // The folder disappears when this function returns, so the rows carry the bytes themselves and
    // not paths. The one file is overwritten for each variant after its bytes have been read.
    const QTemporaryDir dir;
    const QString file = dir.filePath("photo.jpg");
    QVERIFY(fixtures::writeJpeg(file, detailed(600, 400), 90));
    const QByteArray baseline = fixtures::readFile(file);
    QVERIFY(fixtures::writeJpeg(file, detailed(600, 400), 90, {}, true));
    const QByteArray progressive = fixtures::readFile(file);
    QVERIFY(fixtures::writeJpeg(file, detailed(400, 300), 90, {}, true, true));
    const QByteArray progressive444 = fixtures::readFile(file);

    // The scan still holds 400 rows of data while the header promises 2250. The next row does the
    // same with the width, 1800 instead of 600.
    QTest::newRow("lying height") << baseline << claiming(baseline, 600, 2250) << "данные снимка повреждены";
    QTest::newRow("lying width") << baseline << claiming(baseline, 1800, 400) << "данные снимка повреждены";
    // Halfway between the start of the scan data and the end of the file. Inside a scan a data
    // byte 0xFF is followed by a stuffed 0x00, and inserting between the two would break that pair
    // as well. The check on the byte before makes sure the end marker inserted below is the only
    // damage.
    const qsizetype middle = (scanData(baseline) + baseline.size()) / 2;
    QVERIFY(uchar(baseline[middle - 1]) != 0xFF);
    QTest::newRow("marker mid-scan") << baseline << QByteArray(baseline).insert(middle, "\xFF\xD9", 2)
                                     << "данные снимка повреждены";
    // The search for the next scan header starts in the first scan's data, so the first header is
    // passed over. The kept part ends just before the second scan, with the first one complete.
    QTest::newRow("progressive cut between scans")
        << progressive << progressive.left(markerAt(progressive, 0xDA, scanData(progressive)))
        << "файл обрезан";
    // The end marker is the last two bytes, so chopping them loses no picture data. The empty
    // reason tells damagedJpegs to expect a print.
    QTest::newRow("no end marker") << baseline << baseline.chopped(2) << "";
    QTest::newRow("progressive, no end marker") << progressive << progressive.chopped(2) << "";
    // This is 240 million pixels, below the 250 megapixels named in the refusal that
    // refusalsSayWhy expects, so the size limit does not answer first and the memory reason is
    // what shows.
    QTest::newRow("16000x15000 progressive header")
        << progressive444 << claiming(progressive444, 16000, 15000) << "больше памяти";
}

// A broken photo is refused without decoding what its header claims: 100 MiB at most, where a
// decode of the oversized header's claim takes gigabytes. AddressSanitizer's shadow memory and
// quarantine add about as much again to every run.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 PeakLimitKib = 200 * 1024;
#else
constexpr qint64 PeakLimitKib = 100 * 1024;
#endif

void TestCliOrder::damagedJpegs() {
    QFETCH(QByteArray, intact);
    QFETCH(QByteArray, broken);
    QFETCH(QString, reasonPart);
    TestEnv env;
    const QString dir = env.root() + "/in/";
    QDir().mkpath(dir);
    writeBytes(dir + "intact.jpg", intact);
    writeBytes(dir + "broken.jpg", broken);
    const QString rss = env.root() + "/rss.txt";
    // GNU time writes the peak resident size in KiB to its own file, which keeps stderr for the
    // program's messages, and it passes on the program's exit code. The broken photo comes first,
    // so the intact one also shows that a refusal does not stop the rest.
    const ProcessRun run =
        RunProcess("/usr/bin/time", {"-f", "%M", "-o", rss, PravixCliBin(), "add", "--format", "10x15",
                                     "--paper", "P", dir + "broken.jpg", dir + "intact.jpg"});
    const QString err = QString::fromUtf8(run.err);
    QCOMPARE(run.exitCode, reasonPart.isEmpty() ? 0 : 1);
    QFile rssFile(rss);
    QVERIFY(rssFile.open(QIODevice::ReadOnly));
    // time notes a failing exit on a line of its own before the figure.
    const qint64 peakKib = rssFile.readAll().trimmed().split('\n').last().toLongLong();
    // Text that is not a number converts to 0, so the lower bound catches a missing figure that
    // would otherwise pass as a very small one. The peak covers the whole run, the intact photo's
    // print included.
    QVERIFY2(peakKib > 0 && peakKib < PeakLimitKib, qPrintable(QString::number(peakKib)));
    if (reasonPart.isEmpty()) {
        QCOMPARE(orderFiles(env), QStringList({"broken.jm", "broken.jm.dpof", "broken.pic", "intact.jm",
                                               "intact.jm.dpof", "intact.pic"}));
        // Compared byte for byte: a decoder that filled in even a few pixels differently for the
        // missing marker would show here.
        QCOMPARE(fixtures::readFile(env.orderDir() + "broken.pic"),
                 fixtures::readFile(env.orderDir() + "intact.pic"));
    } else {
        // Everything after the first tab is the reason. Low-resolution warnings have the same
        // path, tab, text shape and are left out, so that exactly one line per refused photo can
        // be required.
        QStringList reasons;
        for (const QString& line : err.split(QLatin1Char('\n')))
            if (line.startsWith(dir + "broken.jpg\t") && !line.endsWith(LowResolutionWarning))
                reasons << line.section(QLatin1Char('\t'), 1);
        QCOMPARE(reasons.size(), 1);
        QVERIFY2(reasons.first().contains(reasonPart), qPrintable(err));
        QCOMPARE(orderFiles(env), QStringList({"intact.jm", "intact.jm.dpof", "intact.pic"}));
    }
}

// What add and save tell when they cannot do their work: each in Russian, with its true reason,
// and the run fails. %1 in a line stands for the folder of the row's photos.
void TestCliOrder::refusalsSayWhy_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("lines"); // each a part of stderr
    // The options are complete and valid in each add row, so a failure can come only from the
    // photo or the disk.
    const QStringList add{"add", "--format", "10x15", "--paper", "P"};
    // The parts are searched for separately, so the wording between them is free to change.
    QTest::newRow("full disk") << "full disk" << add + QStringList{"%1big.jpg"}
                               << QStringList{"%1big.jpg\t", "на диске нет места"};
    QTest::newRow("truncated JPEG") << "truncated" << add + QStringList{"%1cut.jpg"}
                                    << QStringList{"%1cut.jpg\t",
                                                   "JPEG: файл обрезан, снимок записан не до конца"};
    QTest::newRow("empty file") << "empty" << add + QStringList{"%1empty.jpg"}
                                << QStringList{"%1empty.jpg\tНе удалось прочитать снимок: файл пуст"};
    QTest::newRow("above 250 megapixels")
        << "huge" << add + QStringList{"%1huge.jpg"}
        << QStringList{"%1huge.jpg\t", "снимок 60000x60000 пикселей больше предела в 250 мегапикселей"};
    QTest::newRow("named pipe") << "fifo" << add + QStringList{"%1pipe.jpg"}
                                << QStringList{
                                       "%1pipe.jpg\tэто не файл снимка, а канал, сокет или устройство"};
    QTest::newRow("folder named like a photo")
        << "folder" << add + QStringList{"%1x.jpg"}
        << QStringList{"В папке %1x.jpg снимков не найдено", "Снимков для добавления не найдено"};
    QTest::newRow("links in a loop") << "loop" << add + QStringList{"%1loop"}
                                     << QStringList{"%1loop/a.jpg\tссылки на файл замкнуты в петлю"};
    // An empty setup matches no branch in refusalsSayWhy: the order has no entries and only the
    // unused good.jpg exists.
    QTest::newRow("saving an empty order")
        << "" << QStringList{"save", "--surname", "Иванов"} << QStringList{"Нет фотографий для сохранения!"};
}

void TestCliOrder::refusalsSayWhy() {
    QFETCH(QString, setup);
    QFETCH(QStringList, args);
    QFETCH(QStringList, lines);
    TestEnv env;
    const QString dir = env.root() + "/in/";
    QDir().mkpath(dir);
    QVERIFY(fixtures::writeJpeg(dir + "good.jpg", detailed(600, 400), 90));
    const QByteArray good = fixtures::readFile(dir + "good.jpg");
    bool mounted = false;
    // The order folder must exist before a file system can be mounted over it. Its 48 KiB are
    // meant to be too few for the print of a 2400x1600 photo. Without root the row is skipped, and
    // mount is then not even tried.
    if (setup == "full disk") {
        QVERIFY(fixtures::writeJpeg(dir + "big.jpg", detailed(2400, 1600), 90));
        QDir().mkpath(env.orderDir());
        if (::geteuid() != 0 ||
            ::mount("tmpfs", QFile::encodeName(env.orderDir()).constData(), "tmpfs", 0, "size=48k") != 0)
            QSKIP("cannot mount a small file system (needs root)");
        mounted = true;
    } else if (setup == "truncated") {
        writeBytes(dir + "cut.jpg", good.left(good.size() / 2));
    } else if (setup == "empty") {
        writeBytes(dir + "empty.jpg", QByteArray());
    } else if (setup == "huge") {
        writeBytes(dir + "huge.jpg", claiming(good, 60000, 60000));
    } else if (setup == "fifo") {
        // Opening a pipe for reading blocks until somebody writes to it, so a program that simply
        // opened the photo would hang here instead of giving a reason.
        QCOMPARE(::mkfifo(QFile::encodeName(dir + "pipe.jpg").constData(), 0644), 0);
    } else if (setup == "folder") {
        QVERIFY(QDir().mkpath(dir + "x.jpg"));
    } else if (setup == "loop") {
        QVERIFY(QDir().mkpath(dir + "loop"));
        // The link's target is its own path, so following it never reaches a file and the system
        // reports a loop.
        QVERIFY(QFile::link(dir + "loop/a.jpg", dir + "loop/a.jpg"));
    }
    // A failed check returns from the function at once, so the unmount has to hang on scope exit.
    // The guard is declared after env and therefore runs before env is destroyed. MNT_DETACH lets
    // go of the mount even if something still uses it.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(QFile::encodeName(env.orderDir()).constData(), MNT_DETACH);
    });
    for (QString& arg : args)
        arg.replace("%1", dir);
    const ProcessRun run = RunProcess(PravixCliBin(), args);
    const QString err = QString::fromUtf8(run.err);
    QCOMPARE(run.exitCode, 1);
    for (const QString& line : lines)
        QVERIFY2(err.contains(QString(line).replace("%1", dir)), qPrintable(err));
    QCOMPARE(orderFiles(env), QStringList());
    // The row that saves an empty order must not leave a save folder behind either.
    QVERIFY(!QFileInfo::exists(env.root() + "/home/Documents/save"));
}

void TestCliOrder::addListQtyDeleteClear() {
    TestEnv env;
    const QString photos = env.root() + "/photos";
    writePhoto(photos + "/IMG_10.jpg", 600, 400);
    writePhoto(photos + "/sub/IMG_2.JPEG", 400, 600);
    // The folder is added as a whole, and files with these extensions are passed over without a
    // word: the checks below want three entries and an empty stderr.
    writeBytes(photos + "/skipped.gif", "GIF89a");
    writeBytes(photos + "/skipped.tiff", "II*");
    const QString single = writePhoto(env.root() + "/single.png", 300, 300);

    const CliRun add = cli({"add", "--format", "10x15", "--paper", QStringLiteral("Глянец"), "--qty", "2",
                            "--fit", photos, single});
    QCOMPARE(add.exitCode, 0);
    QVERIFY2(add.err.isEmpty(), qPrintable(add.err.join('\n')));
    QCOMPARE(add.out.size(), 3);
    const QStringList entries = column(add.out, 1);
    // Compared as sets, so the order in which the folder is walked does not matter.
    QCOMPARE(QSet<QString>(entries.begin(), entries.end()),
             QSet<QString>({"IMG_10.jm", "IMG_2.jm", "single.jm"}));
    QVERIFY(add.out.contains(single + "\tsingle.jm"));
    QCOMPARE(orderFiles(env).size(), 9);
    // A square photo fitted keeps the canvas as the format names it.
    QCOMPARE(QImageReader(env.orderDir() + "single.pic", "JPG").size(), QSize(1205, 1795));

    // Every photo here falls short of 10x15, so each entry carries the mark.
    const QString caption = QStringLiteral("Как есть; Глянец; 10x15; 2 шт.\t") + LowResolutionListMark;
    CliRun list = cli({"list"});
    QCOMPARE(list.exitCode, 0);
    // The listing sorts numbers by value, IMG_2 before IMG_10, where a plain name sort puts IMG_10
    // first. The indices of qty and delete count in this order: 0 is IMG_2, 1 is IMG_10, 2 is
    // single.
    QCOMPARE(list.out,
             QStringList({"IMG_2.jm\t" + caption, "IMG_10.jm\t" + caption, "single.jm\t" + caption}));

    QCOMPARE(cli({"qty", "1", "5"}).exitCode, 0);
    QCOMPARE(TDPOF::LoadFromFile(env.orderDir() + "IMG_10.jm.dpof").Qty(), 5);
    QCOMPARE(TDPOF::LoadFromFile(env.orderDir() + "IMG_2.jm.dpof").Qty(), 2);

    // By the listing above, 2 is single and 0 is IMG_2, so IMG_10 with its new count of 5 is what
    // remains.
    QCOMPARE(cli({"delete", "2", "0"}).exitCode, 0);
    QCOMPARE(orderFiles(env), QStringList({"IMG_10.jm", "IMG_10.jm.dpof", "IMG_10.pic"}));
    list = cli({"list"});
    QCOMPARE(list.out, QStringList({QStringLiteral("IMG_10.jm\tКак есть; Глянец; 10x15; 5 шт.\t") +
                                    LowResolutionListMark}));

    // Adding the same photo again gets the next free name.
    const CliRun again = cli({"add", "--format", "10x15", "--paper", "X", photos + "/IMG_10.jpg"});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, QStringList({photos + "/IMG_10.jpg\tIMG_10_001.jm"}));

    // A nested folder that belongs to no entry: clear has to empty the order folder completely yet
    // keep the folder itself.
    QDir().mkpath(env.orderDir() + "leftover/deeper");
    QCOMPARE(cli({"clear"}).exitCode, 0);
    QVERIFY(QFileInfo(env.orderDir()).isDir());
    // The filter counts subfolders as well as files. orderFiles would not notice a folder left
    // behind.
    QVERIFY(QDir(env.orderDir()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    list = cli({"list"});
    QCOMPARE(list.exitCode, 0);
    QVERIFY(list.out.isEmpty());
}

void TestCliOrder::badPhotosAmongGoodOnes() {
    TestEnv env;
    const QString dir = env.root() + "/in/";
    const QString good = writePhoto(dir + "good.jpg", 500, 300);
    const QString whole = writePhoto(env.root() + "/whole.jpg", 900, 600);
    QFile wholeFile(whole);
    QVERIFY(wholeFile.open(QIODevice::ReadOnly));
    writeBytes(dir + "cut.jpg", wholeFile.read(wholeFile.size() / 2));
    writeBytes(dir + "text.jpg", "plain text, not a picture");
    const QString other = writePhoto(dir + "other.jpg", 300, 500);

    // The bad photos stand between two good ones, so the second good entry proves that the run
    // goes on after a failure. The exit code is still 1, because one refused photo is enough.
    const CliRun add = cli({"add", "--format", "13x18", "--paper", QStringLiteral("Матовая"), good,
                            dir + "cut.jpg", dir + "missing.jpg", dir + "text.jpg", other});
    QCOMPARE(add.exitCode, 1);
    QCOMPARE(add.out, QStringList({good + "\tgood.jm", other + "\tother.jm"}));
    // This works only because cli() has removed the low-resolution warnings; otherwise the good
    // photos would appear in this column too.
    QCOMPARE(column(add.err, 0), QStringList({dir + "cut.jpg", dir + "missing.jpg", dir + "text.jpg"}));
    for (const QString& reason : column(add.err, 1))
        QVERIFY2(!reason.trimmed().isEmpty(), qPrintable(add.err.join('\n')));
    QCOMPARE(orderFiles(env),
             QStringList({"good.jm", "good.jm.dpof", "good.pic", "other.jm", "other.jm.dpof", "other.pic"}));
}

void TestCliOrder::unconvertibleFormat() {
    TestEnv env;
    const QString photo = writePhoto(env.root() + "/p.jpg", 300, 200);
    // The letter between the numbers is the Cyrillic one that looks like a Latin x. Retyping it in
    // Latin gives the ordinary 10x15 the other tests add with, and the test would lose its point.
    // The command line itself is well formed, hence exit code 1 and not 2.
    const CliRun add = cli({"add", "--format", QStringLiteral("10х15"), "--paper", "P", photo});
    QCOMPARE(add.exitCode, 1);
    QVERIFY(add.out.isEmpty());
    QCOMPARE(add.err.size(), 1);
    QVERIFY2(add.err.first().contains(QStringLiteral("10х15")), qPrintable(add.err.first()));
    QVERIFY(orderFiles(env).isEmpty());
}

void TestCliOrder::windowsNamedPhotos() {
    TestEnv env;
    const QString photo = writePhoto(env.root() + "/in/p.jpg", 300, 200);
    // "Фото.jpg" in Windows-1251: a name Qt can neither list nor pass as an argument.
    const QByteArray folder = QFile::encodeName(env.root() + "/in");
    // The system's rename is called directly because QFile encodes names from Unicode and could
    // not produce these bytes.
    QVERIFY(::rename(QFile::encodeName(photo).constData(), (folder + "/\xD4\xEE\xF2\xEE.jpg").constData()) ==
            0);
    QVERIFY(QDir().mkpath(env.root() + "/named"));
    const QByteArray named = QFile::encodeName(env.root()) + "/\xC0\xEB\xFC\xE1\xEE\xEC";
    QVERIFY(::rename(QFile::encodeName(env.root() + "/named").constData(), named.constData()) == 0);
    // Written under an ordinary name and then moved, since writePhoto takes a QString and cannot
    // address the renamed folder.
    writePhoto(env.root() + "/other.jpg", 200, 300);
    QVERIFY(::rename(QFile::encodeName(env.root() + "/other.jpg").constData(),
                     (named + "/x.jpg").constData()) == 0);

    // The shell hands the raw bytes over, as a file manager or a script does.
    QProcess process;
    // The first argument is a plain folder holding a photo with a raw-byte name, the second a
    // raw-byte folder holding a plainly named photo. The shell's printf builds that folder's name
    // from octal escapes that equal the hex bytes above: \300 is 0xC0, \353 is 0xEB. Changing one
    // spelling means changing the other.
    process.start("sh", {"-c",
                         "exec \"$0\" add --format 10x15 --paper P \"$1\" \"$(printf "
                         "'%s/\\300\\353\\374\\341\\356\\354' \"$2\")\"",
                         PravixCliBin(), QFile::decodeName(folder), env.root()});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QStringList out =
        QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(column(out, 1), QStringList({QStringLiteral("Фото.jm"), QStringLiteral("x.jm")}));
    QCOMPARE(orderFiles(env).size(), 6);
}

void TestCliOrder::usageErrors_data() {
    // Each row is wrong in its form alone, whatever the order holds.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no command") << QStringList();
    QTest::newRow("add without paper") << QStringList({"add", "--format", "10x15", "p.jpg"});
    QTest::newRow("add without format") << QStringList({"add", "--paper", "P", "p.jpg"});
    QTest::newRow("add without photos") << QStringList({"add", "--format", "10x15", "--paper", "P"});
    QTest::newRow("add fit and fill")
        << QStringList({"add", "--format", "10x15", "--paper", "P", "--fit", "--fill", "p.jpg"});
    // 0 here and 1000 in the next row are both refused as counts.
    QTest::newRow("add qty 0") << QStringList(
        {"add", "--format", "10x15", "--paper", "P", "--qty", "0", "p.jpg"});
    // There is no photo called p. A missing photo gives exit code 1, so the expected 2 shows that
    // the options were judged first.
    QTest::newRow("add qty 1000") << QStringList(
        {"add", "--format", "10x15", "--paper", "P", "--qty", "1000", "p"});
    QTest::newRow("add unknown option")
        << QStringList({"add", "--format", "10x15", "--paper", "P", "--fast", "p"});
    QTest::newRow("list with argument") << QStringList({"list", "x"});
    QTest::newRow("qty without count") << QStringList({"qty", "0"});
    QTest::newRow("qty not a number") << QStringList({"qty", "first", "2"});
    QTest::newRow("qty 0 prints") << QStringList({"qty", "0", "0"});
    QTest::newRow("delete nothing") << QStringList({"delete"});
    QTest::newRow("delete not a number") << QStringList({"delete", "1", "two"});
    QTest::newRow("clear with argument") << QStringList({"clear", "now"});
}

void TestCliOrder::usageErrors() {
    QFETCH(QStringList, args);
    TestEnv env;
    const QString photo = writePhoto(env.root() + "/p.jpg", 60, 40);
    // The rows name p.jpg without a folder. Making env.root() the current folder lets that name
    // reach a real photo, so the usage is the only thing wrong. The change outlasts this test, and
    // the other tests are unaffected because they build their paths from env.root().
    QVERIFY(QDir::setCurrent(env.root()));
    const CliRun run = cli(args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(!run.err.isEmpty());
    QVERIFY(orderFiles(env).isEmpty());
}

void TestCliOrder::missingEntries_data() {
    QTest::addColumn<QStringList>("args");
    // missingEntries adds one photo, so 0 is the only valid index.
    QTest::newRow("qty beyond the last") << QStringList({"qty", "1", "3"});
    // The minus sign must not be taken for an option: exit code 1 means it was read as an index
    // that does not exist, where a usage error would give 2.
    QTest::newRow("qty negative index") << QStringList({"qty", "-1", "3"});
    // Index 0 is valid and comes first, so a delete that acted before checking the whole list
    // would already have removed the entry.
    QTest::newRow("delete one beyond the last") << QStringList({"delete", "0", "1"});
}

void TestCliOrder::missingEntries() {
    QFETCH(QStringList, args);
    TestEnv env;
    const QString photo = writePhoto(env.root() + "/p.jpg", 60, 40);
    QCOMPARE(cli({"add", "--format", "9x13", "--paper", "P", photo}).exitCode, 0);
    const CliRun run = cli(args);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!run.err.isEmpty());
    // Nothing changes when any index is wrong.
    QCOMPARE(orderFiles(env), QStringList({"p.jm", "p.jm.dpof", "p.pic"}));
    // The photo was added without --qty, which gives one print; a count of 3 would mean that a
    // refused qty was stored all the same.
    QCOMPARE(TDPOF::LoadFromFile(env.orderDir() + "p.jm.dpof").Qty(), 1);
}

// This main creates an application object without a GUI, so the tests run with no display. The
// .moc include after it is needed because a class with Q_OBJECT is defined in this source file
// rather than in a header.
QTEST_GUILESS_MAIN(TestCliOrder)
#include "tst_cli_order.moc"
