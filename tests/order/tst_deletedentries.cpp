#include "OrderWindow.h"
#include "TestEnv.h"
#include "common/Globals.h"
#include "order/DPOFU.h"
#include "order/DeletedEntries.h"
#include "order/OrderFolder.h"
#include "order/OrderLock.h"
#include "order/OrderOps.h"

#include <QDirIterator>
#include <QProcess>
#include <QtTest>

#include <csignal>

// The store that lets a deletion from the window be undone: what it sets aside lies outside the
// order, comes back whole, and a program killed while it moves entries leaves every photo whole
// in the order or wholly gone, never half of one, and nothing set aside after the next start.

namespace {

constexpr int Entries = 150;
const char* const ChildMode = "PRAVIX_DELETED_ENTRIES_CHILD";

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString baseOf(int i) {
    return QStringLiteral("e%1").arg(i);
}

// Files below folder, relative to it.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

int setAsideNow() {
    return int(filesBelow(TDeletedEntries::FolderName(GetLocalAppData())).size());
}

// The child: sets every entry aside and puts it back, over and over, until it is killed.
int runChild() {
    const QString order = OrderFolder();
    TDeletedEntries store;
    for (;;) {
        const OrderLock lock;
        store.SetAside(ListOrder(order));
        store.Restore(order);
    }
}

} // namespace

class TestDeletedEntries : public QObject {
    Q_OBJECT

private slots:
    void init();
    void setAsideAndRestore();
    void failedMoveDeletesAsBefore();
    void leftoversOfAKilledProgramGo();
    void killsWhileAtWorkLeaveWholeEntries();

private:
    TestEnv m_env;
};

void TestDeletedEntries::init() {
    QDir(OrderFolder()).removeRecursively();
    QDir(TDeletedEntries::FolderName(GetLocalAppData())).removeRecursively();
    QDir().mkpath(OrderFolder());
}

void TestDeletedEntries::setAsideAndRestore() {
    const QString order = OrderFolder();
    WriteOrderEntry(order, "a", 2);
    WriteOrderEntry(order, "b", 3);
    // A side file travels with its entry.
    QFile fingerprint(order + "a.jm.fingerprint");
    QVERIFY(fingerprint.open(QIODevice::WriteOnly) && fingerprint.write("fp") == 2);
    fingerprint.close();
    TDeletedEntries store;
    QCOMPARE(store.Count(), 0);
    QCOMPARE(store.SetAside({order + "a.jm"}), QStringList());
    QCOMPARE(store.Count(), 1);
    QCOMPARE(QDir(order).entryList(QDir::Files, QDir::Name), (QStringList{"b.jm", "b.jm.dpof", "b.pic"}));
    // Beside the session's lock file, the entry's four files in a folder of its own.
    const QStringList aside = filesBelow(TDeletedEntries::FolderName(GetLocalAppData())).filter("/");
    QCOMPARE(aside.size(), 4);
    for (const QString& file : aside)
        QVERIFY2(file.contains("/1/a."), qPrintable(file));

    QCOMPARE(store.Restore(order), QStringList{order + "a.jm"});
    QCOMPARE(store.Count(), 0);
    QCOMPARE(QDir(order).entryList(QDir::Files, QDir::Name),
             (QStringList{"a.jm", "a.jm.dpof", "a.jm.fingerprint", "a.pic", "b.jm", "b.jm.dpof", "b.pic"}));
    QCOMPARE(readFile(order + "a.pic"), QByteArray("print file of a"));
    QCOMPARE(TDPOF::LoadFromFile(order + "a.jm.dpof").Qty(), 2);
    QCOMPARE(setAsideNow(), 0);
    // Nothing is left to undo.
    QCOMPARE(store.Restore(order), QStringList());
}

void TestDeletedEntries::failedMoveDeletesAsBefore() {
    const QString order = OrderFolder();
    WriteOrderEntry(order, "a", 1);
    // No session can be made where the store's folder should be: the entry is deleted outright.
    QFile blocker(TDeletedEntries::FolderName(GetLocalAppData()).chopped(1));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TDeletedEntries store;
    QCOMPARE(store.SetAside({order + "a.jm"}), QStringList());
    QCOMPARE(store.Count(), 0);
    QCOMPARE(QDir(order).entryList(QDir::Files), QStringList());
    QVERIFY(blocker.remove());
}

void TestDeletedEntries::leftoversOfAKilledProgramGo() {
    const QString order = OrderFolder();
    const QString root = TDeletedEntries::FolderName(GetLocalAppData());
    // As a program killed after the thumbnail of "a" went aside, before its print and record.
    WriteOrderEntry(order, "a", 1);
    WriteOrderEntry(order, "b", 1);
    QVERIFY(QDir().mkpath(root + "dead/1"));
    QVERIFY(QFile::rename(order + "a.jm", root + "dead/1/a.jm"));
    // As one killed while it put an entry back under a new name ("p" was taken meanwhile by "P"):
    // its print and record are in the order, its thumbnail is still set aside.
    WriteOrderEntry(order, "P", 1);
    WriteOrderEntry(root + "dead/2/", "p_001", 1);
    QVERIFY(QFile::rename(root + "dead/2/p_001.pic", order + "p_001.pic"));
    QVERIFY(QFile::rename(root + "dead/2/p_001.jm.dpof", order + "p_001.jm.dpof"));
    // And a program that still runs keeps its own.
    TDeletedEntries live;
    QCOMPARE(live.SetAside({order + "b.jm"}), QStringList());

    TDeletedEntries::PurgeLeftovers(GetLocalAppData(), order);
    QCOMPARE(QDir(order).entryList(QDir::Files, QDir::Name), (QStringList{"P.jm", "P.jm.dpof", "P.pic"}));
    QVERIFY(!QFileInfo::exists(root + "dead"));
    QCOMPARE(live.Count(), 1);
    QCOMPARE(live.Restore(order), QStringList{order + "b.jm"});
    QCOMPARE(QDir(order).entryList(QDir::Files, QDir::Name),
             (QStringList{"P.jm", "P.jm.dpof", "P.pic", "b.jm", "b.jm.dpof", "b.pic"}));
}

void TestDeletedEntries::killsWhileAtWorkLeaveWholeEntries() {
    const QString order = OrderFolder();
    for (int i = 0; i < Entries; ++i)
        WriteOrderEntry(order, baseOf(i), 1);
    int landedMidWork = 0;
    for (int round = 0; round < 6; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(ChildMode, "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        // Visibly at work: some entries set aside while others are still in the order.
        int seen = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const int aside = setAsideNow();
                const qsizetype listed = ListOrder(order).size();
                if (aside > 0 && listed > 0 && listed < Entries)
                    ++seen;
                return seen > round;
            },
            60000));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        const qsizetype listedAtKill = ListOrder(order).size();
        if (setAsideNow() > 0 && listedAtKill < Entries)
            ++landedMidWork;

        // The next start.
        {
            const OrderLock lock;
            TDeletedEntries::PurgeLeftovers(GetLocalAppData(), order);
        }
        QCOMPARE(setAsideNow(), 0);
        // Every entry is whole in the order or wholly gone; no file of the order lacks its entry.
        QSet<QString> expected;
        for (const QString& thumbnail : ListOrder(order)) {
            const QString base = QFileInfo(thumbnail).completeBaseName();
            QCOMPARE(readFile(order + base + ".pic"), "print file of " + base.toUtf8());
            QCOMPARE(TDPOF::LoadFromFile(thumbnail + ".dpof").Qty(), 1);
            expected << base + ".jm" << base + ".jm.dpof" << base + ".pic";
        }
        const QStringList files = QDir(order).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(QSet<QString>(files.cbegin(), files.cend()), expected);
        // The next round has something to work on.
        for (int i = 0; i < Entries; ++i)
            if (!QFileInfo::exists(order + baseOf(i) + ".jm"))
                WriteOrderEntry(order, baseOf(i), 1);
    }
    QVERIFY2(landedMidWork > 0, "no kill landed while entries were set aside");
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(ChildMode)) {
        QCoreApplication app(argc, argv);
        return runChild();
    }
    QGuiApplication app(argc, argv);
    TestDeletedEntries test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_deletedentries.moc"
