#include "LabServer.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "SmallDisk.h"
#include "TestEnv.h"
#include "lab/SettingsStore.h"
#include "order/BatchJournal.h"
#include "order/DPOFU.h"
#include "order/EntryStaging.h"
#include "order/LowResolutionMark.h"
#include "order/OrderLock.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <csignal>

namespace {

// The watch's prints: 10x15, so the small photos of these tests are marked low-resolution.
const QStringList PrintOptions = {"--format", "10x15", "--paper", "P", "--fill"};

// A running pravix-cli watch whose output the test follows line by line.
class WatchRun {
public:
    explicit WatchRun(const QString& folder, const QStringList& more = {}) {
        m_process.start(PravixCliBin(), QStringList{"watch"} + PrintOptions + more + QStringList{folder});
        m_process.waitForStarted();
    }
    ~WatchRun() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Waits until stdout has n lines (a line per photo taken); false if the watch ended first.
    bool waitForOut(int n) {
        return waitFor([&] { return out().size() >= n; });
    }
    // Waits until a stderr line contains text.
    bool waitForErr(const QString& text) {
        return waitFor([&] { return err().join('\n').contains(text); });
    }
    // Photo lines on stdout: source TAB entry.
    QStringList out() const { return lines(m_out); }
    // Stderr lines but the low-resolution warnings every photo here gets.
    QStringList err() const {
        QStringList result = lines(m_err);
        result.removeIf([](const QString& line) { return line.endsWith('\t' + LowResolutionWarning); });
        return result;
    }
    // Sends SIGTERM and gives the exit code, -1 when the watch did not end by itself.
    int terminate() {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(60000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        collect();
        return m_process.exitCode();
    }

    // Kills the watch outright, as a crash or a power cut would end it.
    void killOutright() {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(60000);
        collect();
    }

    // Takes in what the watch has printed so far.
    void collect() {
        m_out += m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
    }

private:
    static QStringList lines(const QByteArray& bytes) {
        return QString::fromUtf8(bytes).split('\n', Qt::SkipEmptyParts);
    }
    template <typename Done> bool waitFor(Done done) {
        return QTest::qWaitFor(
                   [&] {
                       collect();
                       return done() || m_process.state() == QProcess::NotRunning;
                   },
                   60000) &&
               done();
    }

    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// A JPEG, red above and blue below, so a print made from half of it shows.
QByteArray photoBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(220, 30, 30));
    for (int y = height / 2; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(30, 30, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 92);
    return bytes;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
}

QString writePhoto(const QString& path, int width = 400, int height = 600) {
    writeBytes(path, photoBytes(width, height));
    return path;
}

QStringList column(const QStringList& lines, int index) {
    QStringList result;
    for (const QString& line : lines)
        result << line.section('\t', index, index);
    return result;
}

QSet<QString> asSet(const QStringList& list) {
    return QSet<QString>(list.begin(), list.end());
}

// The order's entries and every other file but the side notes beside them.
QStringList orderFiles(const TestEnv& env) {
    QStringList names = QDir(env.orderDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // The side notes beside an entry are not what the watch is judged on; anything else, a
    // half-written file among them, is.
    names.removeIf([](const QString& name) {
        return name.endsWith(QLatin1String(".lowres")) || name.endsWith(QLatin1String(".source")) ||
               name.endsWith(QLatin1String(".fingerprint"));
    });
    return names;
}

// What is wrong with the entries the grid lists (a thumbnail, its whole print and its record);
// empty when nothing is.
QString brokenEntries(const TestEnv& env) {
    QStringList broken;
    const QDir order(env.orderDir());
    for (const QString& thumbnail : order.entryList({"*.jm"}, QDir::Files)) {
        const QString stem = order.filePath(thumbnail.chopped(3));
        QImageReader print(stem + ".pic", "JPG");
        if (print.read().isNull() || QFileInfo(stem + ".jm.dpof").size() <= 0 ||
            QImageReader(stem + ".jm", "JPG").read().isNull())
            broken << thumbnail;
    }
    return broken.join(' ');
}

// Every file under the data folder with its size, and the journal and lock files' contents: what
// a run that did not finish left behind.
QString dataFolderState(const TestEnv& env) {
    QStringList lines;
    QDirIterator it(env.dataDir(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        lines << QStringLiteral("%1 %2").arg(info.filePath()).arg(info.isDir() ? -1 : info.size());
        if (info.isFile() && (info.fileName().endsWith(".lock") || info.fileName().contains("journal")) &&
            info.size() < 4096) {
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                lines << QString::fromUtf8(file.readAll()).replace('\n', " | ");
        }
    }
    lines.sort();
    return lines.join('\n');
}

// Photos named p01.jpg ... in folder, 1600 x 2400 unless told.
QStringList writePhotos(const QString& folder, int count, QSize size = QSize(1600, 2400)) {
    const QByteArray bytes = photoBytes(size.width(), size.height());
    QStringList names;
    for (int i = 1; i <= count; ++i) {
        names << QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'));
        writeBytes(folder + names.last() + ".jpg", bytes);
    }
    return names;
}

// Photos of noise, whose prints take megabytes, named n01.jpg ... in folder.
QStringList writeNoisePhotos(const QString& folder, int count) {
    QRandomGenerator random(count);
    QStringList names;
    for (int i = 1; i <= count; ++i) {
        QImage image(1200, 1800, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), image.width());
        names << QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0'));
        if (!image.save(folder + names.last() + ".jpg", "JPG", 92))
            qFatal("cannot write fixture %s", qPrintable(folder + names.last()));
    }
    return names;
}

// What the kills' random moments start from: PRAVIX_KILL_SEED, to repeat a run, else a fixed value.
quint32 killSeed() {
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("PRAVIX_KILL_SEED").toUInt(&ok);
    return ok ? seed : 3709u;
}

} // namespace

class TestCliWatch : public QObject {
    Q_OBJECT

private slots:
    void slowlyWrittenFileIsTakenOnceWhole();
    void stalledCopyIsTakenWhenComplete();
    void renamedInFileIsTaken();
    void completeFileIsTakenWithoutRest_data();
    void completeFileIsTakenWithoutRest();
    void restartTakesWhatArrivedWhileStopped();
    void corruptFileIsSkipped();
    void terminateFinishesThePhotoInHand();
    void twoWatchesTakeEachPhotoOnce();
    void sendBesideAWatchLosesNothing();
    void killedAtAnyMomentLeavesEachPhotoOnceWhole_data();
    void killedAtAnyMomentLeavesEachPhotoOnceWhole();
    void commandBesideABigDropGetsTheOrder();
    void photosThatFoundTheDiskFullAreTakenWhenSpaceReturns();
};

void TestCliWatch::slowlyWrittenFileIsTakenOnceWhole() {
    TestEnv env;
    const QString in = env.root() + "/in/";
    QVERIFY(QDir().mkpath(in));
    // A minute's rest, so that no pause between two pieces, however loaded the machine, passes
    // for the end of the copy; the file is taken once it is closed.
    WatchRun watch(in, {"--settle", "60"});
    QVERIFY(watch.waitForErr(QStringLiteral("Наблюдение за папкой")));

    // Written in five pieces over a second, as a slow copy does.
    const QByteArray bytes = photoBytes(800, 1200);
    QFile file(in + "slow.jpg");
    QVERIFY(file.open(QIODevice::WriteOnly));
    const qsizetype piece = bytes.size() / 5 + 1;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        QCOMPARE(file.write(bytes.mid(at, piece)), qMin(piece, bytes.size() - at));
        QVERIFY(file.flush());
        QTest::qWait(250);
    }
    file.close();
    QVERIFY(watch.waitForOut(1));
    // A later photo shows that the slow one was not taken again meanwhile.
    writePhoto(in + "later.jpg");
    QVERIFY(watch.waitForOut(2));
    QCOMPARE(watch.terminate(), 0);
    QCOMPARE(watch.out(), QStringList({in + "slow.jpg\tslow.jm", in + "later.jpg\tlater.jm"}));
    QVERIFY2(!watch.err().join('\n').contains(in + "slow.jpg\t"), qPrintable(watch.err().join('\n')));

    // Filled into 10x15, the print's bottom comes from the photo's blue bottom half.
    const QImage print = QImageReader(env.orderDir() + "slow.pic", "JPG").read();
    QVERIFY(!print.isNull());
    const QColor bottom = print.pixelColor(print.width() / 2, print.height() - 5);
    QVERIFY2(bottom.blue() > 150 && bottom.red() < 100, qPrintable(bottom.name()));
}

void TestCliWatch::stalledCopyIsTakenWhenComplete() {
    TestEnv env;
    const QString in = env.root() + "/in/";
    QVERIFY(QDir().mkpath(in));
    WatchRun watch(in);
    QVERIFY(watch.waitForErr(QStringLiteral("Наблюдение за папкой")));
    // A copy that stops half-way for longer than the file must rest: the half is reported as bad.
    const QByteArray bytes = photoBytes(800, 1200);
    QFile file(in + "stalled.jpg");
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes.left(bytes.size() / 2)), bytes.size() / 2);
    QVERIFY(file.flush());
    QVERIFY(watch.waitForErr(in + "stalled.jpg\t"));
    QVERIFY(watch.out().isEmpty());
    // When the copy goes on to the end, the whole photo is taken.
    QCOMPARE(file.write(bytes.mid(bytes.size() / 2)), bytes.size() - bytes.size() / 2);
    file.close();
    QVERIFY(watch.waitForOut(1));
    QCOMPARE(watch.terminate(), 0);
    QCOMPARE(watch.out(), QStringList({in + "stalled.jpg\tstalled.jm"}));
    QCOMPARE(orderFiles(env), QStringList({"stalled.jm", "stalled.jm.dpof", "stalled.pic"}));
}

void TestCliWatch::renamedInFileIsTaken() {
    TestEnv env;
    const QString in = env.root() + "/in/";
    QVERIFY(QDir().mkpath(in));
    const QString outside = writePhoto(env.root() + "/export.tmp");
    WatchRun watch(in);
    QVERIFY(watch.waitForErr(QStringLiteral("Наблюдение за папкой")));
    QVERIFY(QFile::rename(outside, in + "Renamed.JPG"));
    QVERIFY(watch.waitForOut(1));
    QCOMPARE(watch.terminate(), 0);
    QCOMPARE(watch.out(), QStringList({in + "Renamed.JPG\tRenamed.jm"}));
    QCOMPARE(orderFiles(env), QStringList({"Renamed.jm", "Renamed.jm.dpof", "Renamed.pic"}));
}

void TestCliWatch::completeFileIsTakenWithoutRest_data() {
    QTest::addColumn<bool>("renamed");
    QTest::newRow("written and closed") << false;
    QTest::newRow("renamed in") << true;
}

void TestCliWatch::completeFileIsTakenWithoutRest() {
#ifndef Q_OS_LINUX
    QSKIP("only Linux tells when a file is closed after writing");
#endif
    QFETCH(bool, renamed);
    TestEnv env;
    const QString in = env.root() + "/in/";
    QVERIFY(QDir().mkpath(in));
    // An hour's rest: only the system's word that the file is complete lets it in.
    WatchRun watch(in, {"--settle", "3600"});
    QVERIFY(watch.waitForErr(QStringLiteral("Наблюдение за папкой")));
    if (renamed)
        QVERIFY(QFile::rename(writePhoto(env.root() + "/export.tmp"), in + "a.jpg"));
    else
        writePhoto(in + "a.jpg");
    QVERIFY(watch.waitForOut(1));
    QCOMPARE(watch.terminate(), 0);
    QCOMPARE(watch.out(), QStringList({in + "a.jpg\ta.jm"}));
    QVERIFY(!QImageReader(env.orderDir() + "a.pic", "JPG").read().isNull());
}

void TestCliWatch::restartTakesWhatArrivedWhileStopped() {
    TestEnv env;
    const QString in = env.root() + "/in/";
    QVERIFY(QDir().mkpath(in + "sub"));
    writePhoto(in + "a.jpg");
    writePhoto(in + "sub/deep.jpg");
    {
        // The photo already there is taken; without --recursive the sub-folder is not looked into.
        WatchRun watch(in);
        QVERIFY(watch.waitForOut(1));
        QCOMPARE(watch.terminate(), 0);
        QCOMPARE(watch.out(), QStringList({in + "a.jpg\ta.jm"}));
    }
    writePhoto(in + "b.jpg");
    writePhoto(in + "c.png");
    {
        WatchRun watch(in, {"--recursive"});
        QVERIFY(watch.waitForOut(3));
        // A photo dropped afterwards comes after all that were waiting: a.jpg did not come back.
        writePhoto(in + "d.jpg");
        QVERIFY(watch.waitForOut(4));
        QCOMPARE(watch.terminate(), 0);
        const QStringList out = watch.out();
        QCOMPARE(asSet(column(out.mid(0, 3), 0)),
                 QSet<QString>({in + "b.jpg", in + "c.png", in + "sub/deep.jpg"}));
        QCOMPARE(out.last(), in + "d.jpg\td.jm");
    }
    writePhoto(in + "e.jpg");
    {
        // --new-only passes over what arrived while stopped.
        WatchRun watch(in, {"--new-only"});
        QVERIFY(watch.waitForErr(QStringLiteral("пропущены")));
        writePhoto(in + "f.jpg");
        QVERIFY(watch.waitForOut(1));
        QCOMPARE(watch.terminate(), 0);
        QCOMPARE(watch.out(), QStringList({in + "f.jpg\tf.jm"}));
    }
    const QStringList thumbnails = QDir(env.orderDir()).entryList({"*.jm"}, QDir::Files, QDir::Name);
    QCOMPARE(thumbnails, QStringList({"a.jm", "b.jm", "c.jm", "d.jm", "deep.jm", "f.jm"}));
}

void TestCliWatch::corruptFileIsSkipped() {
    TestEnv env;
    const QString in = env.root() + "/in/";
    QVERIFY(QDir().mkpath(in));
    WatchRun watch(in);
    QVERIFY(watch.waitForErr(QStringLiteral("Наблюдение за папкой")));
    writeBytes(in + "broken.jpg", "not a picture at all");
    QVERIFY(watch.waitForErr(in + "broken.jpg\t"));
    writePhoto(in + "good.jpg");
    QVERIFY(watch.waitForOut(1));
    QCOMPARE(watch.terminate(), 0);
    QCOMPARE(watch.out(), QStringList({in + "good.jpg\tgood.jm"}));
    QCOMPARE(orderFiles(env), QStringList({"good.jm", "good.jm.dpof", "good.pic"}));
}

void TestCliWatch::terminateFinishesThePhotoInHand() {
    TestEnv env;
    const QString in = env.root() + "/in/";
    QVERIFY(QDir().mkpath(in));
    writePhoto(in + "big.jpg", 6000, 4000);
    WatchRun watch(in);
    QVERIFY(watch.waitForErr(QStringLiteral("Добавляется")));
    QCOMPARE(watch.terminate(), 0);
    // The photo in hand was finished whole, and the watch says so as add would.
    QCOMPARE(watch.out(), QStringList({in + "big.jpg\tbig.jm"}));
    QCOMPARE(orderFiles(env), QStringList({"big.jm", "big.jm.dpof", "big.pic"}));
    QVERIFY(!QFileInfo::exists(TBatchJournal::FileName(env.dataDir())));
    // The next start knows it was taken.
    WatchRun again(in);
    writePhoto(in + "next.jpg");
    QVERIFY(again.waitForOut(1));
    QCOMPARE(again.terminate(), 0);
    QCOMPARE(again.out(), QStringList({in + "next.jpg\tnext.jm"}));
}

void TestCliWatch::twoWatchesTakeEachPhotoOnce() {
    TestEnv env;
    const QString in = env.root() + "/in/";
    QVERIFY(QDir().mkpath(in));
    for (const char* name : {"p1.jpg", "p2.jpg", "p3.jpg"})
        writePhoto(in + name);
    // A service and a watch started by hand on the same folder share the order and the journal.
    WatchRun first(in);
    WatchRun second(in);
    QVERIFY(QTest::qWaitFor(
        [&] {
            first.waitForOut(0);
            second.waitForOut(0);
            return first.out().size() + second.out().size() >= 3;
        },
        60000));
    writePhoto(in + "last.jpg");
    QVERIFY(QTest::qWaitFor(
        [&] {
            first.waitForOut(0);
            second.waitForOut(0);
            return first.out().size() + second.out().size() >= 4;
        },
        60000));
    QCOMPARE(first.terminate(), 0);
    QCOMPARE(second.terminate(), 0);
    const QStringList out = first.out() + second.out();
    QCOMPARE(asSet(column(out, 1)), QSet<QString>({"p1.jm", "p2.jm", "p3.jm", "last.jm"}));
    QCOMPARE(out.size(), 4);
}

void TestCliWatch::sendBesideAWatchLosesNothing() {
    TestEnv env;
    // The lab answers the photo that closes the order only when the test lets it: the send holds
    // the order meanwhile, however slow the machine.
    const QString release = env.root() + "/release";
    LabServer lab({"--hold-last", release});
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    SettingsStore().writeUser({QStringLiteral("Фотостудия"), QStringLiteral("ул. Примерная, 1"), QString(),
                               QString(), LabServer::DemoEmail, LabServer::DemoPassword});
    const QString in = env.root() + "/in/";
    QVERIFY(QDir().mkpath(in));
    WatchRun watch(in);
    writePhoto(in + "first.jpg");
    QVERIFY(watch.waitForOut(1));

    QProcess send;
    send.start(PravixCliBin(), {"send", "--server", lab.server(), "--place", QStringLiteral("На дом")});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(OrderLock::FileName(env.dataDir())), 20000);
    // A photo that arrives while the order is being sent waits for it.
    writePhoto(in + "second.jpg");
    QVERIFY(watch.waitForErr(QStringLiteral("занят")));
    writeBytes(release, "");
    QVERIFY(send.waitForFinished(60000));
    QCOMPARE(send.exitCode(), 0);
    QVERIFY(watch.waitForOut(2));
    QCOMPARE(watch.terminate(), 0);
    QCOMPARE(column(watch.out(), 1), QStringList({"first.jm", "second.jm"}));

    // The lab got the photo that was in the order; the one that waited is in the order now.
    QStringList received;
    for (QDirIterator it(lab.storeDir(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        received << it.nextFileInfo().completeBaseName();
    QVERIFY2(received.contains("first") && !received.contains("second"), qPrintable(received.join(' ')));
    QVERIFY(QFileInfo::exists(env.orderDir() + "second.pic"));
    QVERIFY(QFileInfo::exists(env.orderDir() + "second.jm.dpof"));
}

void TestCliWatch::killedAtAnyMomentLeavesEachPhotoOnceWhole_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("maxDelayUs");
    // Large photos are killed mostly while being prepared; small ones, prepared in a moment,
    // often while being moved in or journalled.
    QTest::newRow("large photos") << QSize(1600, 2400) << 30 << 8 << 30000;
    QTest::newRow("small photos") << QSize(300, 450) << 60 << 12 << 5000;
}

void TestCliWatch::killedAtAnyMomentLeavesEachPhotoOnceWhole() {
    QFETCH(QSize, size);
    QFETCH(int, count);
    QFETCH(int, rounds);
    QFETCH(int, maxDelayUs);
    TestEnv env;
    const QString in = env.root() + "/in/";
    QVERIFY(QDir().mkpath(in));
    const QStringList photos = writePhotos(in, count, size);
    const quint32 seed = killSeed();
    QRandomGenerator random(seed);
    int midWork = 0;
    // Killed outright again and again, each time once its work shows (a photo started, a photo
    // in) and a random moment later: while preparing, moving a photo in, writing its journal line,
    // or idle once all are in.
    for (int round = 0; round < rounds; ++round) {
        WatchRun watch(in, {"--settle", "0"});
        const bool byLine = random.bounded(2) == 0;
        const int at = 1 + random.bounded(3);
        const auto started = [&] {
            return byLine ? watch.err().filter(QStringLiteral("Добавляется")).size() >= at
                          : int(watch.out().size()) >= at;
        };
        // Once everything is in the watch only waits: nothing more will show.
        const auto allIn = [&] {
            return QDir(env.orderDir()).entryList({"*.jm"}, QDir::Files).size() >= photos.size();
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                watch.collect();
                return started() || allIn();
            },
            60000));
        QThread::usleep(ulong(random.bounded(maxDelayUs)));
        watch.collect();
        const qsizetype taken = watch.err().filter(QStringLiteral("Добавляется")).size();
        const bool inHand = taken > watch.out().size() + watch.err().filter(in).size() - taken;
        watch.killOutright();
        midWork += inHand;
        qInfo("round %d: %s %d, %lld started, %lld in%s", round, byLine ? "started" : "in", at,
              qlonglong(taken), qlonglong(watch.out().size()), inHand ? ", photos in hand" : "");
        // Whatever the grid lists is whole at every moment.
        const QString broken = brokenEntries(env);
        QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(broken)));
    }
    qInfo("%d of %d kills landed with photos in hand (seed %u)", midWork, rounds, seed);
    QVERIFY2(midWork >= 3, qPrintable(QStringLiteral("only %1 kills landed mid-work").arg(midWork)));
    // The next start finishes what the kills left and takes the rest: each photo once, whole.
    WatchRun last(in, {"--settle", "0"});
    const bool allIn = QTest::qWaitFor(
        [&] { return QDir(env.orderDir()).entryList({"*.jm"}, QDir::Files).size() >= photos.size(); }, 60000);
    last.collect();
    if (!allIn)
        qWarning().noquote() << dataFolderState(env) + "\nstderr:\n" + last.err().join('\n');
    QVERIFY(allIn);
    QVERIFY(last.waitForErr(QStringLiteral("Наблюдение за папкой")));
    QCOMPARE(last.terminate(), 0);
    QStringList expected;
    for (const QString& photo : photos)
        expected << photo + ".jm" << photo + ".jm.dpof" << photo + ".pic";
    QCOMPARE(orderFiles(env), expected);
    QCOMPARE(brokenEntries(env), QString());
    QCOMPARE(
        QDir(TEntryStaging::FolderName(env.dataDir())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList());
    // And a later start takes none of them again.
    WatchRun again(in, {"--settle", "0"});
    writePhoto(in + "next.jpg");
    QVERIFY(again.waitForOut(1));
    QCOMPARE(again.terminate(), 0);
    QCOMPARE(again.out(), QStringList({in + "next.jpg\tnext.jm"}));
}

void TestCliWatch::commandBesideABigDropGetsTheOrder() {
    TestEnv env;
    const QString in = env.root() + "/in/";
    const QString out = env.root() + "/out/";
    QVERIFY(QDir().mkpath(in));
    QVERIFY(QDir().mkpath(out));
    const QStringList photos = writePhotos(out, 40);
    // An entry already in the order that sorts first: "qty 0" always means it.
    const ProcessRun first = RunProcess(PravixCliBin(), QStringList{"add"} + PrintOptions +
                                                            QStringList{writePhoto(env.root() + "/a00.jpg")});
    QVERIFY2(first.exitCode == 0, first.err.constData());
    WatchRun watch(in, {"--settle", "0"});
    QVERIFY(watch.waitForErr(QStringLiteral("Наблюдение за папкой")));
    for (const QString& photo : photos)
        QVERIFY(QFile::rename(out + photo + ".jpg", in + photo + ".jpg"));
    QVERIFY(watch.waitForOut(1));
    // While the drop goes into the order photo by photo, a command that changes the order gets
    // it in turn, each time, instead of being told the order is busy (exit 3).
    int duringTheDrop = 0;
    for (int i = 0; i < 5; ++i) {
        QProcess qty;
        qty.start(PravixCliBin(), {"qty", "0", QString::number(2 + i)});
        QVERIFY(qty.waitForFinished(60000));
        QVERIFY2(qty.exitCode() == 0, qty.readAllStandardError().constData());
        watch.collect();
        if (watch.out().size() < photos.size())
            ++duringTheDrop;
    }
    QVERIFY(watch.waitForOut(int(photos.size())));
    QCOMPARE(watch.terminate(), 0);
    QCOMPARE(watch.out().size(), photos.size());
    // The first command starts right after the first of forty photos is in: it must meet the drop.
    QVERIFY2(duringTheDrop > 0, "the drop was in the order before the commands ran: they proved nothing");
    QCOMPARE(TDPOF::LoadFromFile(env.orderDir() + "a00.jm.dpof").Qty(), 6);
}

// The order's disk is full: a watch killed while it prepares the photos, and the next one, find no
// room for their prints. Once space is freed the running watch takes every photo, once and
// whole, without being started again, and says why they waited.
void TestCliWatch::photosThatFoundTheDiskFullAreTakenWhenSpaceReturns() {
    constexpr int Rounds = 5;
    constexpr int Photos = 4;
    const quint32 seed = killSeed();
    QRandomGenerator random(seed);
    int midWork = 0;
    for (int round = 0; round < Rounds; ++round) {
        TestEnv env;
        const QString in = env.root() + "/in/";
        QVERIFY(QDir().mkpath(in));
        const QStringList photos = writeNoisePhotos(in, Photos);
        SmallDisk disk(env.root() + "/data", 32 << 20);
        if (!disk.mounted())
            QSKIP(disk.why());
        // Room for the journal, locks and thumbnails, not for one print.
        QVERIFY(disk.leaveFree(1 << 20));
        const auto outcomes = [&](const WatchRun& watch) {
            int n = 0;
            for (const QString& line : watch.out() + watch.err())
                n += line.startsWith(in) && line.contains('\t');
            return n;
        };
        {
            // Killed once its work shows: at a random photo's start, a little later.
            WatchRun first(in, {"--settle", "0"});
            const int at = 1 + random.bounded(Photos);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    first.collect();
                    return first.err().filter(QStringLiteral("Добавляется")).size() >= at;
                },
                60000));
            QThread::usleep(ulong(random.bounded(30000)));
            first.collect();
            const bool inHand = first.err().filter(QStringLiteral("Добавляется")).size() > outcomes(first);
            first.killOutright();
            if (inHand)
                ++midWork;
            qInfo("round %d: killed at photo %d%s", round, at, inHand ? ", photos in hand" : "");
            const QString broken = brokenEntries(env);
            QVERIFY2(broken.isEmpty(), qPrintable(broken));
        }
        WatchRun second(in, {"--settle", "0"});
        // Every photo tried and refused for the full disk before the space comes back.
        QVERIFY(QTest::qWaitFor(
            [&] {
                second.collect();
                return outcomes(second) >= Photos;
            },
            60000));
        QCOMPARE(second.out(), QStringList());
        disk.freeSpace();
        const bool allIn = QTest::qWaitFor(
            [&] { return QDir(env.orderDir()).entryList({"*.jm"}, QDir::Files).size() >= Photos; }, 60000);
        second.collect();
        QVERIFY2(allIn, qPrintable(second.err().join('\n')));
        QVERIFY(second.waitForOut(Photos));
        QCOMPARE(second.terminate(), 0);
        const QString told = second.err().join('\n');
        for (const QString& photo : photos) {
            QVERIFY2(told.contains(in + photo + ".jpg\tНе удалось записать файл ") &&
                         told.contains("на диске нет места"),
                     qPrintable(told));
            QVERIFY2(
                told.contains(QStringLiteral("Снимок %1 ждет: на диске нет места; он будет добавлен, когда "
                                             "место освободится")
                                  .arg(in + photo + ".jpg")),
                qPrintable(told));
            QVERIFY2(
                told.contains(
                    QStringLiteral("На диске освободилось место: снова добавляется %1, который ждал места")
                        .arg(in + photo + ".jpg")),
                qPrintable(told));
        }
        QStringList expected;
        for (const QString& photo : photos)
            expected << photo + ".jm" << photo + ".jm.dpof" << photo + ".pic";
        QCOMPARE(orderFiles(env), expected);
        QCOMPARE(brokenEntries(env), QString());
        QCOMPARE(
            QDir(TEntryStaging::FolderName(env.dataDir())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList());
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("%d of %d kills landed with photos in hand (seed %u)", midWork, Rounds, seed);
    QVERIFY2(midWork >= 3, qPrintable(QStringLiteral("only %1 kills landed mid-work").arg(midWork)));
}

QTEST_GUILESS_MAIN(TestCliWatch)
#include "tst_cli_watch.moc"
