#include "ProcessRun.h"
#include "Programs.h"
#include "TestEnv.h"
#include "Undeletable.h"
#include "order/DPOFU.h"
#include "order/OrderFolder.h"
#include "order/OrderLeftovers.h"
#include "order/OrderOps.h"
#include "order/SentEntries.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Makes the parent folder first, so a path may name folders that do not exist yet. A failed write
// ends the whole run.
void touch(const QString& path, const QByteArray& content = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// One complete entry: print file, thumbnail and a record with qty prints.
QString addEntry(const QString& base, int qty = 1) {
    const QString folder = OrderFolder();
    touch(folder + base + ".pic");
    touch(folder + base + ".jm");
    // Only the quantity is set; the other values are the record's defaults, which captions()
    // expects to see.
    TDPOF record;
    record.setQty(qty);
    record.SaveToFile(folder + base + ".jm.dpof");
    return folder + base + ".jm";
}

QStringList names(const QStringList& paths) {
    QStringList result;
    for (const QString& p : paths)
        result << QFileInfo(p).fileName();
    return result;
}

// Takes in hidden files and folders too, so a stray file left by the code under test shows up in a
// comparison.
QStringList folderContent() {
    return QDir(OrderFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

class TestOrderOps : public QObject {
    Q_OBJECT

private slots:
    void listsThumbnailsInNaturalOrder();
    void captions();
    void changeQty();
    void changeQtyOfBrokenRecordChangesNothing_data();
    void changeQtyOfBrokenRecordChangesNothing();
    void deletePictures();
    void deleteABigOrder();
    void removeSentEntries();
    void leftoversOfSentEntriesGo();
    void clearOrder();
    void leftoversOfKilledWorkGo();
};

void TestOrderOps::listsThumbnailsInNaturalOrder() {
    TestEnv env;
    for (const char* name : {"IMG_10.jm", "IMG_2.jm", "b.JPG", "photo.jpeg", "scan.tiff", "x.pic",
                             "x.jm.dpof", "anim.gif", "IMG_2.pic", "raw.Tif", "notes.txt"})
        touch(OrderFolder() + name);
    QDir().mkpath(OrderFolder() + "sub.jm");
    // Numbers in names count by value, so IMG_2 comes before IMG_10. Extensions match whatever
    // their case, so .Tif is taken, but .jpeg and .tiff are not, nor is the folder sub.jm.
    QCOMPARE(names(ListOrder(OrderFolder())),
             QStringList({"IMG_2.jm", "IMG_10.jm", "anim.gif", "b.JPG", "raw.Tif"}));
    QVERIFY(ListOrder(env.root() + "/missing").isEmpty());
}

void TestOrderOps::captions() {
    TestEnv env;
    const QString withRecord = addEntry("a", 2);
    QCOMPARE(OrderEntryCaption(withRecord), QStringLiteral("Как есть; Глянец; 10x15; 2 шт."));
    // Without a record the caption is the file name with .jm taken off, so x.jpg.jm shows as
    // x.jpg; plain.JPG keeps its full name.
    touch(OrderFolder() + "x.jpg.jm");
    QCOMPARE(OrderEntryCaption(OrderFolder() + "x.jpg.jm"), QStringLiteral("x.jpg"));
    touch(OrderFolder() + "plain.JPG");
    QCOMPARE(OrderEntryCaption(OrderFolder() + "plain.JPG"), QStringLiteral("plain.JPG"));
    touch(OrderFolder() + "broken.jm");
    touch(OrderFolder() + "broken.jm.dpof", "garbage");
    QVERIFY_THROWS_EXCEPTION(EReadError, OrderEntryCaption(OrderFolder() + "broken.jm"));
}

void TestOrderOps::changeQty() {
    TestEnv env;
    const QString entry = addEntry("a");
    TDPOF record = TDPOF::LoadFromFile(entry + ".dpof");
    // Two more values are set, so a rewrite that kept only the quantity would fail the comparison
    // below.
    record.setRedEye(true);
    record.setPaperTexture(QStringLiteral("Матовая"));
    record.SaveToFile(entry + ".dpof");

    ChangeQty(entry, 300);
    const QByteArray bytes = [&] {
        QFile f(entry + ".dpof");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // 300 is 0x012C, written low byte first as 2C 01 after the name Qty and its length 3. It does
    // not fit into one byte: cut to 8 bits it would come back as 44.
    QVERIFY(bytes.contains(QByteArray("\x03Qty\x03\x2C\x01", 7)));
    TDPOF expected = record;
    expected.setQty(300);
    QCOMPARE(TDPOF::LoadFromFile(entry + ".dpof"), expected);
    QCOMPARE(folderContent(), QStringList({"a.jm", "a.jm.dpof", "a.pic"}));
}

void TestOrderOps::changeQtyOfBrokenRecordChangesNothing_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("present");
    QTest::newRow("missing record") << QByteArray() << false;
    // The length is given because the content holds zero bytes, at which a plain C string would
    // end.
    QTest::newRow("wrong signature") << QByteArray("TPF1\x05TDPOF\x00\x00\x00", 12) << true;
    QTest::newRow("cut short") << TDPOF().SaveToBytes().left(40) << true;
}

void TestOrderOps::changeQtyOfBrokenRecordChangesNothing() {
    QFETCH(QByteArray, content);
    QFETCH(bool, present);
    TestEnv env;
    touch(OrderFolder() + "a.jm");
    if (present)
        touch(OrderFolder() + "a.jm.dpof", content);
    QVERIFY_THROWS_EXCEPTION(PravixError, ChangeQty(OrderFolder() + "a.jm", 5));
    QFile f(OrderFolder() + "a.jm.dpof");
    QCOMPARE(f.exists(), present);
    if (present) {
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }
}

void TestOrderOps::deletePictures() {
    TestEnv env;
    const QString a = addEntry("a"), b = addEntry("b"), c = addEntry("c");
    // c now lacks its print file; deleting it must still succeed and not report the absent file.
    QFile::remove(OrderFolder() + "c.pic");
    // Every side note an entry can carry goes with it: none may outlive it as an orphan.
    for (const char* side : {".jm.lowres", ".jm.source", ".jm.fingerprint", ".jm.big", ".jm.jpg"})
        touch(OrderFolder() + "a" + side);
    QVERIFY(DeletePictures({}).isEmpty());
    // a has 3 files and 5 side notes, b has 3 and c has 2: 13 in all. The call with an empty list
    // has deleted none of them.
    QCOMPARE(folderContent().size(), 13);
    QVERIFY(DeletePictures({a, c}).isEmpty());
    QCOMPARE(folderContent(), QStringList({"b.jm", "b.jm.dpof", "b.pic"}));
    QCOMPARE(names(ListOrder(OrderFolder())), QStringList({"b.jm"}));

    // Files that refuse deletion keep the entry, and the call says which files stayed.
    QStringList left;
    {
        const Undeletable locked(
            {OrderFolder() + "b.jm", OrderFolder() + "b.pic", OrderFolder() + "b.jm.dpof"});
        // Where the files cannot be made undeletable, the rest of the test is skipped with the
        // reason.
        if (!locked.ok())
            QSKIP(qPrintable(locked.why()));
        left = DeletePictures({b});
    }
    QCOMPARE(names(left), QStringList({"b.jm", "b.pic", "b.jm.dpof"}));
    QCOMPARE(folderContent().size(), 3);
}

void TestOrderOps::deleteABigOrder() {
    TestEnv env;
    // More entries than are deleted at once, so several run side by side.
    QStringList entries;
    for (int i = 0; i < 30; ++i) {
        entries << addEntry(QString::asprintf("e%02d", i));
        touch(OrderFolder() + QString::asprintf("e%02d.jm.fingerprint", i));
    }
    const QString kept = addEntry("kept");
    const QStringList locked{OrderFolder() + "e07.jm", OrderFolder() + "e07.pic",
                             OrderFolder() + "e07.jm.dpof", OrderFolder() + "e23.pic"};
    // Every file of the entries, in the order one entry after another is deleted.
    QStringList files;
    for (const QString& entry : entries) {
        // Per entry the order is .jm, .pic, .dpof, .fingerprint, the order in which the report has
        // to name the files.
        files << entry << OrderFolder() + QFileInfo(entry).completeBaseName() + ".pic";
        for (const char* side : {".dpof", ".fingerprint"})
            files << entry + side;
    }
    QStringList left;
    {
        const Undeletable undeletable(locked);
        if (!undeletable.ok())
            QSKIP(qPrintable(undeletable.why()));
        left = DeletePictures(entries);
    }
    for (const QString& file : locked)
        QVERIFY2(left.contains(file), qPrintable(file));
    // What is reported stayed, everything else went, and the report follows the entries' order.
    QStringList stayed;
    // Looks at the disk instead of expecting the locked files alone, because other files of e07
    // and e23 may stay as well; the report only has to match.
    for (const QString& file : files)
        if (QFileInfo::exists(file))
            stayed << file;
    QCOMPARE(left, stayed);
    QVERIFY(QFileInfo::exists(kept));
    QVERIFY(QFileInfo::exists(OrderFolder() + "kept.pic"));
}

// What the lab took leaves the order at once and the disk soon after, deleted by a process of its
// own; the rest of the folder stays as it was, and files that refuse to go are reported and kept.
void TestOrderOps::removeSentEntries() {
    TestEnv env;
    QStringList sent;
    for (int i = 0; i < 20; ++i)
        sent << addEntry(QString::asprintf("s%02d", i));
    for (const char* side : {".lowres", ".source", ".fingerprint", ".big", ".jpg"})
        touch(sent.first() + side);
    addEntry("kept", 3);
    touch(OrderFolder() + "notes.txt", "not a photo");
    QCOMPARE(RemoveSentEntries(OrderFolder(), sent), QStringList());
    QCOMPARE(folderContent(), QStringList({"kept.jm", "kept.jm.dpof", "kept.pic", "notes.txt"}));
    QCOMPARE(TDPOF::LoadFromFile(OrderFolder() + "kept.jm.dpof").Qty(), 3);
    const QString aside = env.dataDir() + "sent";
    // The folder is compared straight away, but the set-aside files are deleted by another
    // process, so this waits for up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(aside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(), 10000);

    // Where nothing can be set aside (a full disk, a file in the way) the entries go at once.
    QVERIFY(QDir(aside).removeRecursively());
    // A file named sent stands where the folder would have to be made, so nothing can be moved
    // there.
    touch(aside, "in the way");
    const QString a = addEntry("a");
    QCOMPARE(RemoveSentEntries(OrderFolder(), {a}), QStringList());
    QCOMPARE(folderContent(), QStringList({"kept.jm", "kept.jm.dpof", "kept.pic", "notes.txt"}));
    QFile::remove(aside);

    const QString b = addEntry("b");
    QStringList left;
    {
        const Undeletable locked(
            {OrderFolder() + "b.jm", OrderFolder() + "b.pic", OrderFolder() + "b.jm.dpof"});
        if (!locked.ok())
            QSKIP(qPrintable(locked.why()));
        left = RemoveSentEntries(OrderFolder(), {b});
    }
    QCOMPARE(names(left), QStringList({"b.jm", "b.pic", "b.jm.dpof"}));
    QCOMPARE(names(ListOrder(OrderFolder())), QStringList({"b.jm", "kept.jm"}));
}

// A deletion cut short (a kill, the machine going down) leaves its folder under sent/: the next
// start removes it, but not one whose deletion still runs.
void TestOrderOps::leftoversOfSentEntriesGo() {
    TestEnv env;
    const QString aside = env.dataDir() + "sent/";
    touch(aside + "cut/a.pic");
    touch(aside + "cut/a.jm");
    touch(aside + "running/b.pic");
    const int held = ::open(QFile::encodeName(aside + "running").constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(held >= 0);
    // The lock stands for a deletion still running. flock() ties it to this opening of the folder,
    // not to the process, so it also counts against another opening made within the test itself.
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    PurgeSentLeftovers(env.dataDir());
    QVERIFY(!QFileInfo::exists(aside + "cut"));
    QVERIFY(QFileInfo::exists(aside + "running/b.pic"));
    ::close(held);
    // With the descriptor closed the lock is gone, and starting the program for a plain list
    // removes the folder before it exits.
    const ProcessRun start = RunProcess(PravixCliBin(), {"list"});
    QVERIFY2(start.exitCode == 0, start.err.constData());
    QVERIFY(!QFileInfo::exists(aside + "running"));
}

void TestOrderOps::clearOrder() {
    TestEnv env;
    addEntry("a");
    // Nested folders and a read-only file must go as well, while the order folder itself stays.
    touch(OrderFolder() + "sub/deeper/file.txt");
    touch(OrderFolder() + "readonly.jm");
    QFile::setPermissions(OrderFolder() + "readonly.jm", QFileDevice::ReadOwner);
    QCOMPARE(ClearOrder(OrderFolder()), QString());
    QVERIFY(QFileInfo(OrderFolder()).isDir());
    QVERIFY(folderContent().isEmpty());
    // A folder that does not exist counts as cleared; the returned text is empty on success.
    QCOMPARE(ClearOrder(env.root() + "/missing"), QString());
}

void TestOrderOps::leftoversOfKilledWorkGo() {
    TestEnv env;
    const QString folder = OrderFolder();
    addEntry("whole");
    touch(folder + "whole.jm.source", "name=whole.jpg\n");
    // A killed add: the empty print file of a claimed name, a thumbnail not yet listed, a
    // half-written copy of a print file and of a listed entry's record.
    touch(folder + "added.pic", "");
    touch(folder + "added.jm.part");
    touch(folder + "added.jm.dpof");
    touch(folder + "again.pic.a1B2c3");
    touch(folder + "whole.jm.dpof.Zx9Yw8");
    // A killed delete: the thumbnail went first.
    touch(folder + "deleted.pic");
    touch(folder + "deleted.jm.dpof");
    touch(folder + "deleted.jm.source");
    // A watch killed while it moved an entry in: its place names the target, whose print file
    // and record are already in the order; that place's recovery finishes it.
    const QString place = env.dataDir() + "staging/session/1/";
    touch(place + "tag");
    touch(place + "target", "moving");
    touch(place + "moving.jm");
    touch(folder + "moving.pic");
    touch(folder + "moving.jm.dpof");
    // Not of the order's kinds: never touched.
    touch(folder + "notes.txt");
    touch(folder + "notes.backup");
    RemoveOrderLeftovers(folder, env.dataDir());
    QCOMPARE(folderContent(), (QStringList{"moving.jm.dpof", "moving.pic", "notes.backup", "notes.txt",
                                           "whole.jm", "whole.jm.dpof", "whole.jm.source", "whole.pic"}));
}

QTEST_GUILESS_MAIN(TestOrderOps)
#include "tst_orderops.moc"
