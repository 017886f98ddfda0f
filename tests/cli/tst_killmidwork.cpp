#include "../upload/UploadFixtures.h"
#include "KillOnProgress.h"
#include "LabServer.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "TestEnv.h"
#include "lab/SettingsStore.h"
#include "lab/Upload.h"
#include "order/BatchJournal.h"
#include "order/DPOFU.h"
#include "order/EntrySource.h"
#include "order/HistoryAttempt.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QtTest>

// pravix-cli killed with SIGKILL while its work is visibly under way (a file appeared or went, the
// lab received the whole order), at a random moment after that: afterwards, and once the next
// program has taken the order, every photo is whole in one place, never twice, and no file of
// the order is left that belongs to no entry. Each mode asserts that its kills landed in the work.

namespace {

// Kills per mode, and how many of them at least must land while the work was under way.
constexpr int Kills = 8;
constexpr int MidWorkAtLeast = 3;

// What each kill of a mode left, counted by its worst outcome.
struct Outcomes {
    int whole = 0, lost = 0, partial = 0, split = 0, duplicated = 0, midWork = 0;
    QString text(const char* mode) const {
        return QStringLiteral(
                   "%1: %2 kills, %3 mid-work: whole %4, lost %5, partial %6, split %7, duplicated %8")
            .arg(QLatin1String(mode))
            .arg(whole + lost + partial + split + duplicated)
            .arg(midWork)
            .arg(whole)
            .arg(lost)
            .arg(partial)
            .arg(split)
            .arg(duplicated);
    }
};

// The faults of one kill; the first found decides its outcome.
struct KillFaults {
    QStringList lost, partial, split, duplicated;
    void count(Outcomes& outcomes) const {
        if (!split.isEmpty())
            ++outcomes.split;
        else if (!duplicated.isEmpty())
            ++outcomes.duplicated;
        else if (!lost.isEmpty())
            ++outcomes.lost;
        else if (!partial.isEmpty())
            ++outcomes.partial;
        else
            ++outcomes.whole;
    }
    QString text() const {
        return QStringLiteral("lost: %1; partial: %2; split: %3; duplicated: %4")
            .arg(lost.join(' '), partial.join(' '), split.join(' '), duplicated.join(' '));
    }
};

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files of the order's own kinds that belong to no listed entry.
QStringList strayFiles(const QString& order) {
    QSet<QString> owned;
    for (const QString& thumbnail : ListOrder(order))
        for (const QString& file : EntryFiles(thumbnail))
            owned.insert(QFileInfo(file).fileName());
    QStringList stray;
    for (const QString& name : QDir(order).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!owned.contains(name) && name != "notes.txt")
            stray << name;
    return stray;
}

// A listed entry without its print file or record, or with either short of what it was made
// with: pictures maps a base name to its print file's bytes.
QStringList splitEntries(const QString& order, const QMap<QString, QByteArray>& pictures) {
    QStringList split;
    for (const QString& thumbnail : ListOrder(order)) {
        const QString base = QFileInfo(thumbnail).completeBaseName();
        const OrderEntryNames files = EntryForThumbnail(thumbnail);
        if (readFile(files.pic) != pictures.value(base) || !QFileInfo::exists(files.dpof))
            split << base;
    }
    return split;
}

QStringList numbers(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString::number(i);
    return list;
}

// The program that takes the order lock next, changing nothing else.
void takeOrder() {
    const ProcessRun run = RunProcess(PravixCliBin(), {"add", "--forget"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
}

QString base3(const char* prefix, int i) {
    return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i, 3, 10, QLatin1Char('0'));
}

} // namespace

class TestKillMidWork : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void addKilled();
    void deletionKilled_data();
    void deletionKilled();
    void sendKilledWhileSentEntriesLeave();
    void sendKilledWhileLabCloses();

private:
    QMap<QString, QByteArray> makeOrder(const char* prefix, int entries, int pictureSize);
    QList<THistoryRecord> orderAttempts();

    TestEnv m_env;
};

void TestKillMidWork::initTestCase() {
    // Whatever the programs write outside the data folder stays in the test's own tree.
    for (const char* sub : {"tmp", "runtime"})
        QVERIFY(QDir().mkpath(m_env.root() + "/" + sub));
    QFile::setPermissions(m_env.root() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("TMPDIR", QFile::encodeName(m_env.root() + "/tmp"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_env.root() + "/runtime"));
}

QMap<QString, QByteArray> TestKillMidWork::makeOrder(const char* prefix, int entries, int pictureSize) {
    const QString order = m_env.orderDir();
    QDir(order).removeRecursively();
    QDir().mkpath(order);
    QMap<QString, QByteArray> pictures;
    for (int i = 0; i < entries; ++i) {
        const QString base = base3(prefix, i);
        pictures[base] =
            fixtures::addEntry(order, base, fixtures::record("Как есть", "10x15", "Глянец", 1), pictureSize);
        WriteEntrySource(order + base + ".jm", "/photos/" + base + ".jpg", QSize(3000, 2000));
    }
    QFile notes(order + "notes.txt");
    if (!notes.open(QIODevice::WriteOnly) || notes.write("not a photo") != 11)
        qFatal("cannot write notes.txt");
    return pictures;
}

QList<THistoryRecord> TestKillMidWork::orderAttempts() {
    QList<THistoryRecord> records;
    QString error;
    if (!LoadHistory(records, error))
        qWarning("history: %s", qPrintable(error));
    records.removeIf([](const THistoryRecord& r) { return r.kind != THistoryKind::Order; });
    return records;
}

void TestKillMidWork::addKilled() {
    // Photos large enough that preparing one takes a while on any machine.
    constexpr int Photos = 12;
    const QString photos = m_env.root() + "/photos/";
    QDir().mkpath(photos);
    QStringList paths;
    for (int i = 0; i < Photos; ++i) {
        QImage image(2400, 1600, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x * 7 + i * 40) & 0xFF, (y * 5 + x) & 0xFF, ((x ^ y) + i * 3) & 0xFF);
        }
        paths << photos + base3("photo", i) + ".jpg";
        QVERIFY(image.save(paths.last(), "JPG", 92));
    }
    const QString order = m_env.orderDir();
    const QStringList args{"add",   "--format", "10x15", "--paper", QStringLiteral("Глянец"),
                           "--qty", "2",        "--fit", photos};
    QRandomGenerator random = KillRandom(20270104);
    Outcomes outcomes;
    for (int k = 0; k < Kills; ++k) {
        QDir(order).removeRecursively();
        QFile::remove(TBatchJournal::FileName(m_env.dataDir()));
        // The work shows as files appear in the order, some five for each photo; the kill waits for a
        // random number of them.
        const int target = 1 + int(random.bounded(quint32(Photos * 4)));
        const KilledRun run = KillOnProgress(
            PravixCliBin(), args,
            [&](const QByteArray&) { return QDir(order).entryList(QDir::Files).size() >= target; }, random,
            20000);
        KillFaults faults;
        // Right after the kill: each listed entry whole, and the journal calls undone exactly the
        // photos no entry was made from.
        const TBatchJournal::Leftover leftover = TBatchJournal::Read(order, m_env.dataDir());
        const QStringList listed = ListOrder(order);
        QSet<QString> inOrder;
        for (const QString& thumbnail : listed) {
            const QString pic = EntryForThumbnail(thumbnail).pic;
            QImageReader print(pic, "JPG");
            const QImage image = print.read();
            if (image.size() != QSize(1795, 1205) || !readFile(pic).endsWith("\xFF\xD9") ||
                !QFileInfo::exists(thumbnail + ".dpof"))
                faults.split << QFileInfo(thumbnail).fileName();
            inOrder.insert(ReadEntrySource(thumbnail).name);
        }
        const bool journalled = QFileInfo::exists(TBatchJournal::FileName(m_env.dataDir()));
        if (run.killed && journalled && listed.size() < Photos)
            ++outcomes.midWork;
        for (const QString& path : paths) {
            const QString name = QFileInfo(path).fileName();
            const bool offered = leftover.unprepared.contains(path);
            if (inOrder.contains(name) && offered)
                faults.duplicated << name + " (in the order and offered again)";
            if (!inOrder.contains(name) && !offered && journalled)
                faults.lost << name;
        }
        // A new batch is refused while photos of the cut one are left out; it names them and
        // keeps the journal.
        if (!leftover.unprepared.isEmpty()) {
            const ProcessRun refused = RunProcess(
                PravixCliBin(), {"add", "--format", "9x13", "--paper", QStringLiteral("Матовая"), photos});
            QCOMPARE(refused.exitCode, 1);
            for (const QString& path : leftover.unprepared)
                QVERIFY2(refused.err.contains(path.toUtf8()), refused.err.constData());
            QCOMPARE(TBatchJournal::Read(order, m_env.dataDir()).unprepared, leftover.unprepared);
        }
        // The rest goes in as the cut batch was set; a kill after the batch ended left none.
        const ProcessRun resumed = RunProcess(PravixCliBin(), {"add", "--resume"});
        QVERIFY2(resumed.exitCode == 0, resumed.err.constData());
        if (!journalled && listed.isEmpty())
            QCOMPARE(RunProcess(PravixCliBin(), args).exitCode, 0);
        QStringList names;
        for (const QString& thumbnail : ListOrder(order)) {
            names << QFileInfo(thumbnail).completeBaseName();
            const TDPOF record = TDPOF::LoadFromFile(thumbnail + ".dpof");
            if (record.Qty() != 2 || record.PaperFormat() != "10x15" ||
                QImageReader(EntryForThumbnail(thumbnail).pic, "JPG").size() != QSize(1795, 1205))
                faults.split << QFileInfo(thumbnail).fileName() + " (not as the batch was set)";
        }
        names.sort();
        QStringList expected;
        for (const QString& path : paths)
            expected << QFileInfo(path).completeBaseName();
        // A leftover of the kill would have taken a photo's name (photo_001 for photo).
        if (names.size() > Photos)
            faults.duplicated << names;
        else if (names.size() < Photos)
            faults.lost << names;
        else if (names != expected)
            faults.partial << names;
        faults.partial << strayFiles(order);
        QVERIFY(!QFileInfo::exists(TBatchJournal::FileName(m_env.dataDir())));
        qInfo("add kill %d%s: %lld of %d listed; %s", k, run.killed ? "" : " (had ended)",
              qlonglong(listed.size()), Photos, qPrintable(faults.text()));
        faults.count(outcomes);
    }
    qInfo("%s", qPrintable(outcomes.text("add")));
    QCOMPARE(outcomes.whole, Kills);
    QVERIFY2(outcomes.midWork >= MidWorkAtLeast, qPrintable(outcomes.text("add")));
}

void TestKillMidWork::deletionKilled_data() {
    QTest::addColumn<bool>("clear");
    QTest::newRow("delete") << false;
    QTest::newRow("clear") << true;
}

void TestKillMidWork::deletionKilled() {
    QFETCH(bool, clear);
    constexpr int Entries = 200;
    const QString order = m_env.orderDir();
    const QStringList args = clear ? QStringList{"clear"} : QStringList{"delete"} + numbers(Entries);
    const int files = Entries * 4 + 1;
    QRandomGenerator random = KillRandom(clear ? 4 : 3);
    Outcomes outcomes;
    for (int k = 0; k < Kills; ++k) {
        const QMap<QString, QByteArray> pictures = makeOrder("d", Entries, 64 * 1024);
        // The work shows as files go; the kill waits for a random number of them, up to half.
        const int gone = 1 + int(random.bounded(quint32(files / 2)));
        const KilledRun run = KillOnProgress(
            PravixCliBin(), args,
            [&](const QByteArray&) { return QDir(order).entryList(QDir::Files).size() <= files - gone; },
            random, 2000);
        KillFaults faults;
        const qsizetype listed = ListOrder(order).size();
        if (run.killed && listed > 0 && listed < Entries)
            ++outcomes.midWork;
        // Every entry still listed is whole, so the order can be priced and sent as it is.
        faults.split << splitEntries(order, pictures);
        if (listed > 0) {
            const ProcessRun stat = RunProcess(PravixCliBin(), {"stat"});
            if (stat.exitCode != 0)
                faults.split << QString::fromUtf8(stat.err);
        }
        // The next program to take the order removes what the kill left half-deleted.
        takeOrder();
        faults.partial << strayFiles(order);
        faults.split << splitEntries(order, pictures);
        if (readFile(order + "notes.txt") != "not a photo" && !clear)
            faults.lost << "notes.txt";
        qInfo("%s kill %d%s: %lld of %d listed; %s", clear ? "clear" : "delete", k,
              run.killed ? "" : " (had ended)", qlonglong(listed), Entries, qPrintable(faults.text()));
        faults.count(outcomes);
    }
    const char* mode = clear ? "clear" : "delete";
    qInfo("%s", qPrintable(outcomes.text(mode)));
    QCOMPARE(outcomes.whole, Kills);
    QVERIFY2(outcomes.midWork >= MidWorkAtLeast, qPrintable(outcomes.text(mode)));
}

void TestKillMidWork::sendKilledWhileSentEntriesLeave() {
    constexpr int Entries = 200;
    LabServer lab;
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    SettingsStore().writeUser(fixtures::demoUser());
    const QString order = m_env.orderDir();
    const QStringList args{"send", "--server", lab.server(), "--place", QStringLiteral("На дом")};
    QRandomGenerator random = KillRandom(5);
    Outcomes outcomes;
    QSet<QString> closedBefore;
    for (int k = 0; k < Kills; ++k) {
        const QMap<QString, QByteArray> pictures = makeOrder("s", Entries, 2048);
        // The sent entries leave the order, in order, once the lab has confirmed it; the kill waits
        // for a random number of their thumbnails to go, up to half.
        const QString last = order + base3("s", int(random.bounded(quint32(Entries / 2)))) + ".jm";
        const KilledRun run = KillOnProgress(
            PravixCliBin(), args, [&](const QByteArray&) { return !QFileInfo::exists(last); }, random, 2000);
        KillFaults faults;
        const qsizetype listed = ListOrder(order).size();
        if (run.killed && listed > 0 && listed < Entries)
            ++outcomes.midWork;
        // The lab holds every photo whole in the order it closed.
        QString closed;
        for (const QString& id : QDir(lab.storeDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (!closedBefore.contains(id) &&
                QFileInfo::exists(lab.storeDir() + "/" + id + "/orderstat.info"))
                closed = id;
        QVERIFY2(!closed.isEmpty(), "the lab closed no order");
        closedBefore.insert(closed);
        const QString prints = lab.storeDir() + "/" + closed + QStringLiteral("/Как есть/Глянец/10x15--1/");
        for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
            if (readFile(prints + it.key() + ".jpg") != it.value())
                faults.lost << it.key();
        // Once the next program has the order, none of them is left to be sent again, and the
        // history says the lab confirmed it.
        takeOrder();
        for (const QString& thumbnail : ListOrder(order))
            faults.duplicated << QFileInfo(thumbnail).fileName();
        faults.partial << strayFiles(order);
        const QList<THistoryRecord> attempts = orderAttempts();
        if (attempts.isEmpty() || attempts.first().result != THistoryResult::Sent ||
            attempts.first().orderId != closed)
            faults.duplicated << "history: " + (attempts.isEmpty() ? QString() : attempts.first().detail);
        if (readFile(order + "notes.txt") != "not a photo")
            faults.lost << "notes.txt";
        qInfo("send kill %d%s: %lld of %d still listed at the kill; %s", k, run.killed ? "" : " (had ended)",
              qlonglong(listed), Entries, qPrintable(faults.text()));
        faults.count(outcomes);
    }
    qInfo("%s", qPrintable(outcomes.text("send, entries leaving")));
    QCOMPARE(outcomes.whole, Kills);
    QVERIFY2(outcomes.midWork >= MidWorkAtLeast, qPrintable(outcomes.text("send, entries leaving")));
}

void TestKillMidWork::sendKilledWhileLabCloses() {
    constexpr int Entries = 5;
    constexpr int ClosingKills = 3;
    // The lab takes the whole order at once but answers its closing only much later.
    LabServer lab({"--slow-last", "60000"});
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    LabServer prompt;
    QVERIFY2(prompt.isRunning(), qPrintable(prompt.error()));
    SettingsStore().writeUser(fixtures::demoUser());
    const QString order = m_env.orderDir();
    const QStringList place{"--place", QStringLiteral("На дом")};
    QRandomGenerator random = KillRandom(6);
    Outcomes outcomes;
    for (int k = 0; k < ClosingKills; ++k) {
        const QMap<QString, QByteArray> pictures = makeOrder("c", Entries, 2048);
        const auto closedOrders = [&] {
            QStringList ids;
            for (const QString& id : QDir(lab.storeDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (QFileInfo::exists(lab.storeDir() + "/" + id + "/orderstat.info"))
                    ids << id;
            return ids;
        };
        const qsizetype before = closedOrders().size();
        const KilledRun run = KillOnProgress(
            PravixCliBin(), QStringList{"send", "--server", lab.server()} + place,
            [&](const QByteArray&) { return closedOrders().size() > before; }, random, 500000);
        if (run.killed && run.shown)
            ++outcomes.midWork;
        KillFaults faults;
        faults.split << splitEntries(order, pictures);
        if (ListOrder(order).size() != Entries)
            faults.lost << QStringLiteral("%1 entries listed").arg(ListOrder(order).size());
        const QString id = closedOrders().value(int(before));
        QCOMPARE(UnconfirmedOrderOf(orderAttempts()), id);
        // The next send names that order and sends nothing until told to.
        const qsizetype requests = prompt.requests().size();
        const ProcessRun refused =
            RunProcess(PravixCliBin(), QStringList{"send", "--server", prompt.server()} + place);
        if (refused.exitCode != 1 || prompt.requests().size() != requests)
            faults.duplicated << "sent again without a word";
        QVERIFY2(refused.err.contains(QStringLiteral("№ %1").arg(id).toUtf8()), refused.err.constData());
        QVERIFY2(refused.err.contains(QStringLiteral("Уточните в лаборатории").toUtf8()),
                 refused.err.constData());
        const ProcessRun again =
            RunProcess(PravixCliBin(), QStringList{"send", "--again", "--server", prompt.server()} + place);
        QVERIFY2(again.exitCode == 0, again.err.constData());
        if (!ListOrder(order).isEmpty())
            faults.partial << "order kept after the send";
        QVERIFY(UnconfirmedOrderOf(orderAttempts()).isEmpty());
        qInfo("closing kill %d%s: %s", k, run.killed ? "" : " (had ended)", qPrintable(faults.text()));
        faults.count(outcomes);
    }
    qInfo("%s", qPrintable(outcomes.text("send, lab closing")));
    QCOMPARE(outcomes.whole, ClosingKills);
    QCOMPARE(outcomes.midWork, ClosingKills);
}

QTEST_GUILESS_MAIN(TestKillMidWork)
#include "tst_killmidwork.moc"
