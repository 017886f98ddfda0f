#include "../upload/UploadFixtures.h"
#include "KillOnProgress.h"
#include "LabServer.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "TestEnv.h"
#include "VfatStick.h"
#include "common/DurableFile.h"
#include "lab/SettingsStore.h"
#include "order/BigFile.h"
#include "order/DPOFU.h"
#include "order/EntrySource.h"
#include "order/HistoryAttempt.h"
#include "order/OrderOps.h"
#include "order/Repeats.h"

#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QtTest>
#include <memory>

// pravix-cli killed with SIGKILL at random moments once its work visibly began: after every kill
// and after the next complete run, every picture is whole (byte for byte as before) in the order,
// in a saved folder (or at the lab, in an order it closed) or in both; nothing short lies anywhere
// and nothing is missing. Each mode asserts that its kills landed in the work.

namespace {

constexpr int Pictures = 12;
// Also the divisor in killDelay, so a change here moves the kill moments as well as their number.
constexpr int Kills = 8;
constexpr int AddedPhotos = 8;

const QString Surname = QStringLiteral("Килл");

// The generator fills whole 32-bit words, so size should be a multiple of four: a remainder of one
// to three bytes would stay uninitialized. Random content makes a picture swapped for another one
// show up as a difference.
QByteArray randomBytes(int size, bool jpegStart) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    // Overwrites the first four bytes and inserts none, so the length stays as asked. The result
    // begins like a JPEG but is not a decodable picture.
    if (jpegStart)
        bytes.replace(0, 4, QByteArray("\xFF\xD8\xFF\xE0", 4));
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A short write ends the whole program: with a damaged fixture, every later comparison would
    // blame pravix-cli.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
}

// A file that cannot be opened reads as empty, just like an empty file. Where the difference
// matters, the caller has to check the expected bytes too, as checkSave does for saved files.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below folder (hidden ones too), relative to it.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order; sorting makes the same set of files fail at the same name
    // each time.
    files.sort();
    return files;
}

struct Tally {
    int onlyOrder = 0, onlySaved = 0, both = 0;
    int partial = 0; // temporary files of a copy cut short
    QString text() const {
        return QStringLiteral("only in the order %1, only saved %2, in both %3")
            .arg(onlyOrder)
            .arg(onlySaved)
            .arg(both);
    }
};

} // namespace

class TestKillSafety : public QObject {
    Q_OBJECT

private slots:
    void saveSurvivesKills_data();
    void saveSurvivesKills();
    void addSurvivesKills();
    void sendSurvivesKills();

private:
    void makeOrder(bool lab);
    Tally checkSave(bool lab, bool afterKill = false);
    void checkHistory(const QString& lastTarget);
    QString saveRoot() const { return m_env.root() + "/home/Documents/save"; }

    TestEnv m_env;
    // Keys are paths relative to the order folder, the form filesBelow returns, so both can be
    // matched directly.
    QMap<QString, QByteArray> m_orderFiles; // every file the order holds at the start
    // Keyed by the .jpg name without .big, which is also the file name in a saved folder; empty in
    // customer mode.
    QMap<QString, QByteArray> m_plain;      // lab mode: each picture's deciphered bytes
};

// Puts order, saved folders and history back to a known start and refills both maps. Without the
// history cleanup, checkHistory would also judge records of earlier rounds.
void TestKillSafety::makeOrder(bool lab) {
    QDir(m_env.orderDir()).removeRecursively();
    QDir().mkpath(m_env.orderDir());
    QDir(saveRoot()).removeRecursively();
    QDir().mkpath(saveRoot());
    // A killed program may leave the database's log beside it.
    for (const QString& file : HistoryDatabaseFiles(OrderHistory::DefaultPath()))
        QFile::remove(file);
    QFile::remove(HistoryJournalPath(OrderHistory::DefaultPath()));
    m_orderFiles.clear();
    m_plain.clear();
    // One untouched record serves every picture, which is why checkSave can expect the same
    // subfolder for all of them in lab mode.
    TDPOF record;
    const QString recordFile = m_env.root() + "/record.dpof";
    record.SaveToFile(recordFile);
    const QByteArray recordBytes = readFile(recordFile);
    for (int i = 0; i < Pictures; ++i) {
        const QString base = QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'));
        if (lab) {
            const QString name = base + ".jpg";
            m_plain[name] = randomBytes(800 * 1024, true);
            // The plain file lies outside the order folder, so checkSave does not meet it there,
            // and each picture overwrites the one before.
            writeFile(m_env.root() + "/plain", m_plain[name]);
            BigFile::Encipher(m_env.root() + "/plain", m_env.orderDir() + name + ".big");
            // The enciphered bytes are read back and kept, so the order can be compared byte for
            // byte without deciphering. The loop at the end writes the same bytes again.
            m_orderFiles[name + ".big"] = readFile(m_env.orderDir() + name + ".big");
            m_orderFiles[name] = randomBytes(8 * 1024, true);
            m_orderFiles[name + ".dpof"] = recordBytes;
        } else {
            // A customer's picture is three files: p03.pic, its thumbnail p03.jm and the record
            // p03.jm.dpof. They have to stay together wherever the thumbnail lies.
            m_orderFiles[base + ".pic"] = randomBytes(800 * 1024, true);
            m_orderFiles[base + ".jm"] = randomBytes(8 * 1024, true);
            m_orderFiles[base + ".jm.dpof"] = recordBytes;
        }
    }
    for (auto it = m_orderFiles.cbegin(); it != m_orderFiles.cend(); ++it)
        writeFile(m_env.orderDir() + it.key(), it.value());
}

// Checks every file in the order and the saved folders against the start, and every picture's
// presence; gives where the pictures are. Right after a kill a saved folder may hold the
// temporary file of the copy that was cut short (counted as partial); at no other time.
Tally TestKillSafety::checkSave(bool lab, bool afterKill) {
    Tally tally;
    const QByteArray authDb(4, '\0');
    for (const QString& file : filesBelow(m_env.orderDir())) {
        if (file == "auth.db")
            continue;
        [&] {
            QVERIFY2(m_orderFiles.value(file) == readFile(m_env.orderDir() + file),
                     qPrintable("order: " + file));
        }();
    }
    QStringList targets;
    for (const QString& day : QDir(saveRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& folder :
             QDir(saveRoot() + "/" + day).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            targets << saveRoot() + "/" + day + "/" + folder + "/";
    QSet<QString> saved;
    for (const QString& target : targets) {
        for (const QString& file : filesBelow(target)) {
            const QByteArray bytes = readFile(target + file);
            if (afterKill && IsDurableTemporaryName(QFile::encodeName(QFileInfo(file).fileName()))) {
                ++tally.partial;
                continue;
            }
            if (file == "auth.db") {
                [&] { QCOMPARE(bytes, authDb); }();
                continue;
            }
            const QString name = lab ? QFileInfo(file).fileName() : file;
            const QByteArray expected = lab ? m_plain.value(name) : m_orderFiles.value(file);
            if (lab)
                [&] { QCOMPARE(QFileInfo(file).path(), QStringLiteral("Как есть/Глянец/10x15--1")); }();
            [&] {
                QVERIFY2(!expected.isEmpty() && bytes == expected, qPrintable("saved: " + target + file));
            }();
            // A picture counts as saved with its listed file; its other files are whole beside it.
            if (lab || IsListedName(file))
                saved.insert(name);
        }
        if (!lab)
            for (const QString& thumbnail : saved)
                for (const QString& part :
                     {QFileInfo(thumbnail).completeBaseName() + ".pic", thumbnail + ".dpof"})
                    if (QFileInfo::exists(target + thumbnail))
                        [&] {
                            QVERIFY2(QFileInfo::exists(target + part), qPrintable("split: " + target + part));
                        }();
    }
    for (const QString& picture : m_orderFiles.keys()) {
        if (!IsListedName(picture))
            continue;
        const QString order = m_env.orderDir() + picture;
        const bool inOrder = QFileInfo::exists(order);
        if (inOrder) {
            const QStringList parts =
                lab ? QStringList{order + ".dpof", order + ".big"}
                    : QStringList{m_env.orderDir() + QFileInfo(picture).completeBaseName() + ".pic",
                                  order + ".dpof"};
            for (const QString& part : parts)
                [&] { QVERIFY2(QFileInfo::exists(part), qPrintable("split in the order: " + part)); }();
        }
        const bool inSaved = saved.contains(picture);
        [&] { QVERIFY2(inOrder || inSaved, qPrintable("missing: " + picture)); }();
        (inOrder && inSaved ? tally.both : inOrder ? tally.onlyOrder : tally.onlySaved)++;
    }
    return tally;
}

// The newest save is the complete one and names its folder; a killed one is marked interrupted
// (or saved, when it finished first), and the folder it names exists.
void TestKillSafety::checkHistory(const QString& lastTarget) {
    QList<THistoryRecord> records;
    QString error;
    QStringList notes;
    QVERIFY2(LoadHistory(records, error, notes), qPrintable(error));
    records.removeIf([](const THistoryRecord& r) { return r.kind != THistoryKind::Save; });
    QVERIFY(!records.isEmpty());
    QCOMPARE(records.first().result, THistoryResult::Saved);
    // The rerun prints the folder it saved to, and the newest record has to name that same folder.
    QCOMPARE(records.first().detail, lastTarget);
    for (const THistoryRecord& r : records) {
        QVERIFY(r.result == THistoryResult::Saved || r.result == THistoryResult::Interrupted);
        // A record without a folder is accepted; only a folder that is named has to exist.
        if (!r.detail.isEmpty())
            QVERIFY2(QFileInfo(r.detail).isDir(), qPrintable(r.detail));
    }
}

void TestKillSafety::saveSurvivesKills_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("customer, one file system") << "customer";
    QTest::newRow("customer, across file systems") << "across";
    QTest::newRow("customer, onto a FAT stick") << "stick";
    QTest::newRow("lab") << "lab";
}

// Each kill falls at a random moment after the save visibly began: once its dated folder is there
// (a one-step move) or once a chosen number of its files are. A kill counts as mid-work when the
// program still ran and, where the save goes picture by picture, the pictures then lay in both
// places or a copy was cut short.
void TestKillSafety::saveSurvivesKills() {
    QFETCH(QString, how);
    const bool lab = how == "lab";
    const bool oneStep = how == "customer";
    const QString documents = m_env.root() + "/home/Documents";
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/tst_killsafety-XXXXXX"));
    std::unique_ptr<VfatStick> stick;
    if (!QFile::remove(documents)) // a link left by an earlier row
        QDir(documents).removeRecursively();
    if (how == "across") {
        if (!elsewhere.isValid() ||
            QStorageInfo(elsewhere.path()).device() == QStorageInfo(m_env.root()).device())
            QSKIP("no second file system to save to");
        QVERIFY(QFile::link(elsewhere.path(), documents));
    } else if (how == "stick") {
        stick = std::make_unique<VfatStick>(256);
        if (!stick->mounted())
            QSKIP(stick->why());
        QVERIFY(QFile::link(stick->path(), documents));
    } else {
        QVERIFY(QDir().mkpath(documents));
    }
    const QString marker = m_env.systemDir() + "/smaillib32.dll";
    if (lab)
        writeFile(marker, "");
    else
        QFile::remove(marker);
    // The stick, like most, takes ASCII folder names only.
    const QStringList args{"save", "--surname", how == "stick" ? QStringLiteral("Kill") : Surname};

    // One complete run tells how many files a save makes.
    makeOrder(lab);
    const ProcessRun whole = RunProcess(PravixCliBin(), args);
    QVERIFY2(whole.exitCode == 0, whole.err.constData());
    Tally tally = checkSave(lab);
    QCOMPARE(tally.onlySaved, Pictures);
    const int savedFiles = int(filesBelow(saveRoot()).size());

    QRandomGenerator random = KillRandom(3710);
    int midWork = 0, cutCopies = 0;
    for (int k = 1; k <= Kills; ++k) {
        makeOrder(lab);
        const int atFiles = 1 + random.bounded(savedFiles - 1);
        const auto started = [&] {
            if (oneStep)
                return !QDir(saveRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
            return filesBelow(saveRoot()).size() >= atFiles;
        };
        const KilledRun run = KillOnProgress(
            PravixCliBin(), args, [&](const QByteArray&) { return started(); }, random, 2000);
        const bool killed = run.shown && run.killed;
        tally = checkSave(lab, true);
        if (QTest::currentTestFailed())
            return;
        const bool split = tally.onlyOrder + tally.both > 0 && tally.onlySaved + tally.both > 0;
        if (killed && (oneStep || split || tally.partial > 0))
            ++midWork;
        cutCopies += tally.partial > 0;
        qInfo("%s: killed at %d of %d files%s: %s, %d partial", qPrintable(how), atFiles, savedFiles,
              killed ? "" : " (had ended)", qPrintable(tally.text()), tally.partial);
        // A kill that found everything moved leaves nothing to save again (an empty order is
        // refused): the check then stands on what the killed run did.
        if (tally.onlyOrder + tally.both > 0) {
            const ProcessRun rerun = RunProcess(PravixCliBin(), args);
            QVERIFY2(rerun.exitCode == 0, rerun.err.constData());
            checkHistory(QString::fromUtf8(rerun.out).trimmed());
        }
        tally = checkSave(lab);
        QCOMPARE(tally.onlyOrder + tally.both, 0);
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("%s: %d of %d kills mid-work", qPrintable(how), midWork, Kills);
    QVERIFY2(midWork >= 3, qPrintable(QStringLiteral("only %1 kills landed mid-work").arg(midWork)));
    // Where the copies show under temporary names, some kills must have cut one short.
    if (how == "stick")
        QVERIFY(cutCopies > 0);
    QFile::remove(documents);
    QFile::remove(marker);
}

void TestKillSafety::addSurvivesKills() {
    const QString photos = m_env.root() + "/photos/";
    QMap<QString, QByteArray> sources;
    for (int i = 0; i < AddedPhotos; ++i) {
        QImage image(3000, 2000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * 7 + i * 40) & 0xFF, (y * 5) & 0xFF, ((x ^ y) + i) & 0xFF));
        const QString path = photos + QStringLiteral("photo%1.jpg").arg(i);
        QDir().mkpath(photos);
        QVERIFY(image.save(path, "JPG", 90));
        sources[path] = readFile(path);
    }
    const QStringList args{"add",   "--format", "10x15", "--paper", QStringLiteral("Глянец"),
                           "--qty", "1",        "--fit", photos};
    // Every entry the grid lists is whole: a print that decodes to its full size, a record.
    const auto checkOrder = [&](int atLeast) {
        const QStringList entries = ListOrder(m_env.orderDir());
        QVERIFY2(entries.size() >= atLeast, qPrintable(QString::number(entries.size())));
        for (const QString& thumbnail : entries) {
            QImageReader thumb(thumbnail);
            QVERIFY2(!thumb.read().isNull(), qPrintable(thumbnail));
            const QString pic =
                QFileInfo(thumbnail).path() + "/" + QFileInfo(thumbnail).completeBaseName() + ".pic";
            QVERIFY2(readFile(pic).endsWith("\xFF\xD9"), qPrintable(pic));
            QImageReader print(pic, "JPG");
            const QImage image = print.read();
            QVERIFY2(!image.isNull(), qPrintable(pic + ": " + print.errorString()));
            // 10x15 at 300 dpi, turned as the photo is.
            QCOMPARE(image.size(), QSize(1795, 1205));
            QCOMPARE(TDPOF::LoadFromFile(thumbnail + ".dpof").PaperFormat(), QStringLiteral("10x15"));
            // The notes the grid and the repeat check read are there as soon as it is listed.
            QVERIFY2(ReadEntrySource(thumbnail).photo == QSize(3000, 2000), qPrintable(thumbnail));
            QVERIFY2(ReadEntryFingerprint(thumbnail).valid, qPrintable(thumbnail));
        }
        for (auto it = sources.cbegin(); it != sources.cend(); ++it)
            QVERIFY2(readFile(it.key()) == it.value(), qPrintable(it.key()));
    };

    const QString order = m_env.orderDir();
    QDir(order).removeRecursively();
    const ProcessRun whole = RunProcess(PravixCliBin(), args);
    QCOMPARE(whole.exitCode, 0);
    checkOrder(AddedPhotos);
    QRandomGenerator random = KillRandom(1104);
    int midWork = 0;
    for (int k = 1; k <= Kills; ++k) {
        QDir(order).removeRecursively();
        // The work shows as entries are listed; the kill waits for a random number of them and a
        // random while more, about as long as an entry's last files take, so that some kills fall
        // right after a listing (the file-by-file kills of the add are another test's).
        const int target = 1 + int(random.bounded(quint32(AddedPhotos - 1)));
        const KilledRun run = KillOnProgress(
            PravixCliBin(), args, [&](const QByteArray&) { return ListOrder(order).size() >= target; },
            random, 3000);
        const qsizetype listed = ListOrder(order).size();
        if (run.shown && run.killed && listed < AddedPhotos)
            ++midWork;
        qInfo("add: killed at %d listed%s: %lld of %d entries listed", target,
              run.killed ? "" : " (had ended)", qlonglong(listed), AddedPhotos);
        checkOrder(0);
        if (QTest::currentTestFailed())
            return;
        // The photos the kill left out are added as the batch was set; a kill before the batch
        // began left nothing to resume.
        QCOMPARE(RunProcess(PravixCliBin(), {"add", "--resume"}).exitCode, 0);
        if (ListOrder(order).size() < AddedPhotos)
            QCOMPARE(RunProcess(PravixCliBin(), args).exitCode, 0);
        checkOrder(AddedPhotos);
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("add: %d of %d kills mid-work", midWork, Kills);
    QVERIFY2(midWork >= 3, qPrintable(QStringLiteral("only %1 kills landed mid-work").arg(midWork)));
}

void TestKillSafety::sendSurvivesKills() {
    // Each answer a little late, so the kills fall among the photos and not only on the start.
    LabServer lab({"--slow", "30"});
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    SettingsStore().writeUser(fixtures::demoUser());
    const QStringList args{"send", "--server", lab.server(), "--place", QStringLiteral("На дом")};
    const QString order = m_env.orderDir();
    QMap<QString, QByteArray> pictures;
    const auto makeSendOrder = [&] {
        QDir(order).removeRecursively();
        for (int i = 0; i < Pictures; ++i) {
            const QString base = QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0'));
            pictures[base] = fixtures::addEntry(
                order, base, fixtures::record("Как есть", "10x15", "Глянец", 1), 800 * 1024);
        }
        writeFile(order + "notes.txt", "not a photo");
    };
    // Every picture is whole in the order, or the lab holds it, whole, in an order it closed.
    const auto check = [&] {
        QSet<QString> atLab;
        for (const QString& id : QDir(lab.storeDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString stored = lab.storeDir() + "/" + id + "/";
            if (!QFileInfo::exists(stored + "orderstat.info"))
                continue;
            const QString prints = stored + QStringLiteral("Как есть/Глянец/10x15--1/");
            for (const QString& name : QDir(prints).entryList(QDir::Files)) {
                const QString base = QFileInfo(name).completeBaseName();
                QVERIFY2(readFile(prints + name) == pictures.value(base),
                         qPrintable("lab: " + id + "/" + name));
                atLab.insert(base);
            }
        }
        for (const QString& file : filesBelow(order))
            if (file.endsWith(".pic"))
                QVERIFY2(readFile(order + file) == pictures.value(QFileInfo(file).completeBaseName()),
                         qPrintable("order: " + file));
        for (auto it = pictures.cbegin(); it != pictures.cend(); ++it) {
            const QString thumbnail = order + it.key() + ".jm";
            if (QFileInfo::exists(thumbnail))
                QVERIFY2(QFileInfo::exists(order + it.key() + ".pic") &&
                             QFileInfo::exists(thumbnail + ".dpof"),
                         qPrintable("split in the order: " + it.key()));
            else
                QVERIFY2(atLab.contains(it.key()), qPrintable("missing: " + it.key()));
        }
        QCOMPARE(readFile(order + "notes.txt"), QByteArray("not a photo"));
    };

    makeSendOrder();
    const qsizetype before = lab.requests().size();
    const ProcessRun whole = RunProcess(PravixCliBin(), args);
    QVERIFY2(whole.exitCode == 0, whole.err.constData());
    // The lab's requests show the send's progress: a sign-in, the photos, the closing.
    const int requests = int(lab.requests().size() - before);
    QVERIFY(requests > 2);
    check();
    QRandomGenerator random = KillRandom(1105);
    int midWork = 0;
    for (int k = 1; k <= Kills; ++k) {
        makeSendOrder();
        const int target = 1 + int(random.bounded(quint32(requests - 1)));
        const qsizetype start = lab.requests().size();
        const KilledRun run = KillOnProgress(
            PravixCliBin(), args, [&](const QByteArray&) { return lab.requests().size() - start >= target; },
            random, 30000);
        check();
        if (QTest::currentTestFailed())
            return;
        const qsizetype left = ListOrder(order).size();
        if (run.shown && run.killed && left > 0)
            ++midWork;
        qInfo("send: killed at %d of %d requests%s: %lld of %d photos still in the order", target, requests,
              run.killed ? "" : " (had ended)", qlonglong(left), Pictures);
        if (left > 0) {
            ProcessRun rerun = RunProcess(PravixCliBin(), args);
            // A kill while the lab closed the order: the send names it and goes on only when told.
            if (rerun.exitCode == 1 && rerun.err.contains("--again"))
                rerun = RunProcess(PravixCliBin(), args + QStringList{"--again"});
            QVERIFY2(rerun.exitCode == 0, rerun.err.constData());
        }
        check();
        QCOMPARE(QDir(order).entryList(QDir::Files), QStringList{"notes.txt"});
        // What a killed send set aside is gone once the next send's own deletion has ended.
        QTRY_VERIFY_WITH_TIMEOUT(
            QDir(m_env.dataDir() + "sent").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(),
            10000);
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("send: %d of %d kills mid-work", midWork, Kills);
    QVERIFY2(midWork >= 3, qPrintable(QStringLiteral("only %1 kills landed mid-work").arg(midWork)));
}

// QImage works without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestKillSafety)
#include "tst_killsafety.moc"
