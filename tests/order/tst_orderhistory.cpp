/*
 * Tests the history of order attempts that is kept in an SQLite database, with a journal file
 * beside it for what the database could not take. Many tests drive a THistoryAttempt through
 * begin(), update() and finish(), or write records through OrderHistory, and then read the result
 * back with LoadHistory(), which joins both sources. OtherConnection plays a second program that
 * looks into the file or locks it, so a lock has to be rolled back before the reading. init()
 * gives each test and data row a path of its own.
 */
#include "ProcessRun.h"
#include "Programs.h"
#include "TestEnv.h"
#include "order/HistoryAttempt.h"
#include "order/OrderHistory.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A second program's connection to the same database file, for looking and for locking.
class OtherConnection {
public:
    // The connection name is fixed, and Qt replaces a connection added under a name already in
    // use, so two objects of this class must not live at once.
    explicit OtherConnection(const QString& path) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
    }
    ~OtherConnection() {
        // database() is called with false so that it does not reopen the file, and its handle is a
        // temporary, because removeDatabase() wants no handle to the connection left.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QVariant value(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database(name, false));
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }
    // The connection stays open between calls, so a transaction begun by one call holds its lock
    // until a later call ends it.
    bool exec(const QString& sql) { return QSqlQuery(QSqlDatabase::database(name, false)).exec(sql); }

private:
    const QString name = QStringLiteral("other");
};

THistoryRecord sample(const QString& started) {
    THistoryRecord r;
    r.kind = THistoryKind::Order;
    r.started = QDateTime::fromString(started, Qt::ISODate);
    r.photos = 3;
    r.bytes = 360000;
    r.place = QStringLiteral("Пункт выдачи на Садовой");
    r.comment = QStringLiteral("строка 1\r\nстрока 2");
    return r;
}

// Writes 27 bytes of text and 8192 of filler. The start is not the header an SQLite file has, so
// SQLite will not take it for a database.
void writeGarbage(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray junk(8192, 'x');
    junk.prepend("this is no database at all\n");
    file.write(junk);
}

} // namespace

class TestOrderHistory : public QObject {
    Q_OBJECT

private slots:
    void init();
    void freshDatabaseGetsTheCurrentSchema();
    void recordsRoundTripWithAnyText_data();
    void recordsRoundTripWithAnyText();
    void newestFirst();
    void attemptCutShortStaysInterrupted();
    void attemptOfAKilledProgramStaysInterrupted();
    void unusableDatabaseSendsAttemptsToTheJournal_data();
    void unusableDatabaseSendsAttemptsToTheJournal();
    void lockedAfterTheStartKeepsTheFinalStateInTheJournal();
    void damagedDatabaseIsSetAsideAndANewOneStarted();
    void journalLineNeverHidesANewRowWithItsNumber();
    void firstSchemaKeepsItsRows();
    void cliKeepsEachAttemptOnOneLine();

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Names the file after the test and its data row, for instance
// unusableDatabaseSendsAttemptsToTheJournal-newer_schema.sqlite. What one row leaves behind, such
// as a folder in place of the file, cannot reach the next that way.
void TestOrderHistory::init() {
    m_path = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + "-" +
                            QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".sqlite");
    for (const QString& file : HistoryDatabaseFiles(m_path))
        QFile::remove(file);
    // The journal is not among the database files and has to go too, or its old attempts would
    // show up in the records read.
    QFile::remove(HistoryJournalPath(m_path));
}

void TestOrderHistory::freshDatabaseGetsTheCurrentSchema() {
    {
        OrderHistory history(m_path);
        QVERIFY2(history.open(), qPrintable(history.error()));
    }
    OtherConnection other(m_path);
    QCOMPARE(other.value("PRAGMA user_version").toInt(), OrderHistory::SchemaVersion);
    QCOMPARE(other.value("SELECT count(*) FROM attempts").toInt(), 0);
    // Opening again leaves a current schema as it is.
    OrderHistory again(m_path);
    QVERIFY2(again.open(), qPrintable(again.error()));
}

void TestOrderHistory::recordsRoundTripWithAnyText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("cyrillic and line breaks") << "Ваш заказ принят.\n\rСпасибо!\n\r";
    // Pasted into a statement instead of bound to it, this text would end the string and drop the
    // table.
    QTest::newRow("sql in the text") << "x'); DROP TABLE attempts; --";
    QTest::newRow("quotes and percent") << "\"100%\" 'да' ?1 :name";
    QTest::newRow("empty") << "";
}

void TestOrderHistory::recordsRoundTripWithAnyText() {
    QFETCH(QString, text);
    OrderHistory history(m_path);
    THistoryRecord r = sample("2026-12-14T10:00:00Z");
    r.comment = text;
    // There is no open() before it: write() opens the database on its own.
    QVERIFY2(history.write(r), qPrintable(history.error()));
    QVERIFY(r.id >= 0);
    r.session = "2026-1214-" + text;
    r.orderId = text;
    r.order1C = "1C-77";
    r.ended = r.started.addSecs(65);
    r.result = THistoryResult::Refused;
    r.detail = text;
    r.message = text;
    // The record now has the id the first write gave it, so this write changes that row; the
    // single record read below proves it.
    QVERIFY2(history.write(r), qPrintable(history.error()));

    QList<THistoryRecord> records;
    QVERIFY2(history.read(records), qPrintable(history.error()));
    QCOMPARE(records.size(), 1);
    const THistoryRecord& back = records.first();
    QCOMPARE(back.id, r.id);
    QCOMPARE(back.kind, THistoryKind::Order);
    QCOMPARE(back.started, r.started);
    QCOMPARE(back.ended, r.ended);
    QCOMPARE(back.session, r.session);
    QCOMPARE(back.orderId, text);
    QCOMPARE(back.order1C, QStringLiteral("1C-77"));
    QCOMPARE(back.photos, 3);
    QCOMPARE(back.bytes, 360000);
    QCOMPARE(back.place, r.place);
    QCOMPARE(back.comment, text);
    QCOMPARE(back.result, THistoryResult::Refused);
    QCOMPARE(back.detail, text);
    QCOMPARE(back.message, text);
    // The JSON form carries the same.
    const THistoryRecord json = HistoryRecordFromJson(HistoryRecordToJson(back));
    QCOMPARE(json.started, back.started);
    QCOMPARE(json.ended, back.ended);
    QCOMPARE(json.message, text);
    QCOMPARE(json.result, THistoryResult::Refused);
}

void TestOrderHistory::newestFirst() {
    OrderHistory history(m_path);
    // Written as 10, 14, 12 and expected back as 14, 12, 10, so neither the order of writing nor
    // its reverse passes.
    for (const char* when : {"2026-12-10T09:00:00Z", "2026-12-14T08:00:00Z", "2026-12-12T18:30:00Z"}) {
        THistoryRecord r = sample(when);
        QVERIFY2(history.write(r), qPrintable(history.error()));
    }
    QList<THistoryRecord> records;
    QString error;
    QVERIFY2(LoadHistory(records, error, m_path), qPrintable(error));
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.at(0).started, QDateTime::fromString("2026-12-14T08:00:00Z", Qt::ISODate));
    QCOMPARE(records.at(1).started, QDateTime::fromString("2026-12-12T18:30:00Z", Qt::ISODate));
    QCOMPARE(records.at(2).started, QDateTime::fromString("2026-12-10T09:00:00Z", Qt::ISODate));
}

void TestOrderHistory::attemptCutShortStaysInterrupted() {
    {
        // The attempt goes out of scope without finish(), and its destructor must not give it an
        // outcome.
        THistoryAttempt attempt(THistoryKind::Order, m_path);
        attempt.record().photos = 2;
        attempt.begin();
        attempt.record().session = "2026-1214-1001";
        attempt.update();
        // The program ends here without finishing the attempt.
    }
    QList<THistoryRecord> records;
    QString error;
    QVERIFY2(LoadHistory(records, error, m_path), qPrintable(error));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().result, THistoryResult::Interrupted);
    QVERIFY(!records.first().ended.isValid());
    QVERIFY(records.first().started.isValid());
    QCOMPARE(records.first().session, QStringLiteral("2026-1214-1001"));
    // A note would mean that the attempt came from the journal; without one it was read from the
    // database.
    QVERIFY(records.first().note.isEmpty());
}

void TestOrderHistory::attemptOfAKilledProgramStaysInterrupted() {
    // Two attempts before, so the killed program writes into a database in use.
    for (const char* started : {"2026-12-10T09:00:00Z", "2026-12-12T18:30:00Z"}) {
        THistoryRecord r = sample(started);
        // The history object ends with this statement, so none is alive at the fork below; an
        // SQLite connection must not be carried into a child process.
        QVERIFY(OrderHistory(m_path).write(r));
    }
    // A program of its own, killed the moment the lab named the order: nothing of it closes.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        THistoryAttempt attempt(THistoryKind::Order, m_path);
        attempt.record().photos = 2;
        attempt.begin();
        attempt.record().session = "2026-1214-1004";
        attempt.update();
        // SIGKILL cannot be caught: no destructor or exit handler runs, and the child never gets
        // back into the test framework.
        raise(SIGKILL);
    }
    int status = 0;
    // Waits for the child to be gone, so the database is read only after its last write.
    QCOMPARE(waitpid(child, &status, 0), child);
    // Makes sure the child ended by the signal and did not leave earlier on its own.
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    QList<THistoryRecord> records;
    QString error;
    QVERIFY2(LoadHistory(records, error, m_path), qPrintable(error));
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.first().result, THistoryResult::Interrupted);
    QCOMPARE(records.first().session, QStringLiteral("2026-1214-1004"));
    QCOMPARE(records.first().photos, 2);
    QVERIFY(records.first().note.isEmpty());
    // The next program writes on where the killed one left off.
    THistoryAttempt next(THistoryKind::Order, m_path);
    next.begin();
    next.finish(THistoryResult::Sent, QString(), "Ваш заказ принят.");
    QVERIFY2(next.unwritten().isEmpty(), qPrintable(next.unwritten()));
    QVERIFY2(LoadHistory(records, error, m_path), qPrintable(error));
    QCOMPARE(records.size(), 4);
}

void TestOrderHistory::unusableDatabaseSendsAttemptsToTheJournal_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("newer schema") << "newer";
    QTest::newRow("folder in the way") << "folder";
    QTest::newRow("locked by another program") << "locked";
}

void TestOrderHistory::unusableDatabaseSendsAttemptsToTheJournal() {
    QFETCH(QString, damage);
    // Outlives the attempt, so the lock is held through begin() and finish() and is given up only
    // by the ROLLBACK below.
    std::unique_ptr<OtherConnection> other;
    if (damage == "folder") {
        QVERIFY(QDir().mkpath(m_path));
    } else {
        QVERIFY(OrderHistory(m_path).open());
        other = std::make_unique<OtherConnection>(m_path);
        if (damage == "newer")
            QVERIFY(other->exec("PRAGMA user_version = 99"));
        else
            QVERIFY(other->exec("BEGIN EXCLUSIVE"));
    }

    QString unwritten;
    {
        THistoryAttempt attempt(THistoryKind::Order, m_path);
        attempt.record().place = "Пункт выдачи на Садовой";
        attempt.begin();
        // The reason is taken after begin(); finish() runs into the same obstacle and must leave
        // the same reason.
        unwritten = attempt.unwritten();
        attempt.record().session = "2026-1214-1002";
        attempt.finish(THistoryResult::Sent, QString(), "Ваш заказ принят.");
        QCOMPARE(attempt.unwritten(), unwritten);
    }
    QVERIFY(!unwritten.isEmpty());
    // Only the lock goes away before reading; the newer schema and the folder stay in place and
    // still keep LoadHistory() from the database.
    if (damage == "locked")
        QVERIFY(other->exec("ROLLBACK"));

    QList<THistoryRecord> records;
    QString error;
    const bool databaseRead = LoadHistory(records, error, m_path);
    // A lock that has gone leaves the database readable; the attempt is shown from the journal.
    QCOMPARE(databaseRead, damage == "locked");
    QCOMPARE(error.isEmpty(), databaseRead);
    // The record comes back even when LoadHistory() returns false, and begin() and finish()
    // together give one record, not two.
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().result, THistoryResult::Sent);
    QCOMPARE(records.first().session, QStringLiteral("2026-1214-1002"));
    QCOMPARE(records.first().message, QStringLiteral("Ваш заказ принят."));
    QVERIFY(records.first().ended.isValid());
    QVERIFY2(records.first().note.startsWith("Не записано в историю: "), qPrintable(records.first().note));
    QVERIFY(records.first().note.contains(unwritten));
}

void TestOrderHistory::lockedAfterTheStartKeepsTheFinalStateInTheJournal() {
    THistoryAttempt attempt(THistoryKind::Order, m_path);
    attempt.begin();
    QVERIFY(attempt.unwritten().isEmpty());
    {
        // Locked only now, so the row from begin() is in the database and the final state finds it
        // closed.
        OtherConnection other(m_path);
        QVERIFY(other.exec("BEGIN EXCLUSIVE"));
        attempt.finish(THistoryResult::Failed, "Ошибка передачи данных. обрыв");
        QVERIFY(!attempt.unwritten().isEmpty());
        QVERIFY(other.exec("ROLLBACK"));
    }
    QList<THistoryRecord> records;
    QString error;
    QVERIFY2(LoadHistory(records, error, m_path), qPrintable(error));
    // One attempt, in its final state, not the interrupted row beside it.
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().result, THistoryResult::Failed);
    QCOMPARE(records.first().detail, QStringLiteral("Ошибка передачи данных. обрыв"));
    QVERIFY(!records.first().note.isEmpty());
}

void TestOrderHistory::damagedDatabaseIsSetAsideAndANewOneStarted() {
    // Unlike a newer schema or a lock, which send the attempt to the journal, a file that is no
    // database is moved away and replaced.
    writeGarbage(m_path);
    {
        THistoryAttempt attempt(THistoryKind::Order, m_path);
        attempt.begin();
        attempt.finish(THistoryResult::Sent, QString(), "Ваш заказ принят.");
        QVERIFY2(attempt.unwritten().isEmpty(), qPrintable(attempt.unwritten()));
    }
    QList<THistoryRecord> records;
    QString error;
    QStringList notes;
    QVERIFY2(LoadHistory(records, error, notes, m_path), qPrintable(error));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().result, THistoryResult::Sent);
    QVERIFY(records.first().note.isEmpty());
    // The damaged file is kept, whole, under a dated name beside the new one, and said so.
    const QStringList aside = SetAsideHistories(m_path);
    QCOMPARE(aside.size(), 1);
    // Only the start of the name is checked: the database's own file name, .damaged- and today's
    // date; whatever follows is left open.
    QVERIFY2(QFileInfo(aside.first())
                 .fileName()
                 .startsWith(QFileInfo(m_path).fileName() + ".damaged-" +
                             QDate::currentDate().toString("yyyyMMdd")),
             qPrintable(aside.first()));
    QFile file(aside.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("this is no database at all"));
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().contains(aside.first()), qPrintable(notes.first()));
}

void TestOrderHistory::journalLineNeverHidesANewRowWithItsNumber() {
    // An attempt begun in the database and finished in the journal while it was locked.
    {
        // This attempt has row 1 in the database, and the journal keeps its final state with that
        // number.
        THistoryAttempt old(THistoryKind::Order, m_path);
        old.begin();
        OtherConnection other(m_path);
        QVERIFY(other.exec("BEGIN EXCLUSIVE"));
        old.finish(THistoryResult::Failed, "обрыв");
        QVERIFY(!old.unwritten().isEmpty());
        QVERIFY(other.exec("ROLLBACK"));
    }
    // The database is replaced; the next attempt gets row 1 again, as the old one had.
    QVERIFY(QFile::remove(m_path));
    // The first name in the list is the database itself, already removed. The side files go too,
    // since SQLite could apply an old one to the new database; the journal stays.
    for (const QString& side : HistoryDatabaseFiles(m_path).mid(1))
        QFile::remove(side);
    THistoryAttempt next(THistoryKind::Order, m_path);
    next.record().session = "2026-1214-1003";
    next.begin();
    next.finish(THistoryResult::Sent, QString(), "Ваш заказ принят.");
    // Same number, different attempt: matched by number alone, the old journal line would take the
    // place of this row.
    QCOMPARE(next.record().id, 1);
    QList<THistoryRecord> records;
    QString error;
    QStringList notes;
    QVERIFY2(LoadHistory(records, error, notes, m_path), qPrintable(error));
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.first().session, QStringLiteral("2026-1214-1003"));
    QCOMPARE(records.first().result, THistoryResult::Sent);
    QCOMPARE(records.last().result, THistoryResult::Failed);
    QCOMPARE(records.last().detail, QStringLiteral("обрыв"));
}

void TestOrderHistory::firstSchemaKeepsItsRows() {
    {
        OtherConnection other(m_path);
        // The table as schema 1 had it, without a uid column; the version set below tells
        // OrderHistory which schema it meets.
        QVERIFY(other.exec("CREATE TABLE attempts (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
                           "started TEXT NOT NULL, ended TEXT, session TEXT NOT NULL DEFAULT '', "
                           "order_id TEXT NOT NULL DEFAULT '', order1c TEXT NOT NULL DEFAULT '', "
                           "photos INTEGER NOT NULL DEFAULT 0, bytes INTEGER NOT NULL DEFAULT 0, "
                           "place TEXT NOT NULL DEFAULT '', comment TEXT NOT NULL DEFAULT '', "
                           "result TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '', "
                           "message TEXT NOT NULL DEFAULT '')"));
        QVERIFY(other.exec("INSERT INTO attempts (kind, started, result, order_id) "
                           "VALUES ('order', '2026-12-01T10:00:00.000Z', 'sent', '1007')"));
        QVERIFY(other.exec("PRAGMA user_version = 1"));
    }
    OrderHistory history(m_path);
    QList<THistoryRecord> records;
    // read() opens the old database by itself; the row has to come through, with an empty uid
    // since it never had one.
    QVERIFY2(history.read(records), qPrintable(history.error()));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().orderId, QStringLiteral("1007"));
    QCOMPARE(records.first().result, THistoryResult::Sent);
    QVERIFY(records.first().uid.isEmpty());
}

void TestOrderHistory::cliKeepsEachAttemptOnOneLine() {
    // Neither the attempt below nor the program is given a path, so both use the default history,
    // which has to lie in this environment.
    TestEnv env;
    {
        THistoryAttempt attempt(THistoryKind::Order);
        // The lab's session reply ends in CR LF.
        attempt.record().session = "2026-1214-1004\r\n";
        attempt.record().orderId = "1008\r\n";
        attempt.begin();
        attempt.finish(THistoryResult::Sent, QString(), "Ваш заказ принят.\r\nСпасибо!\r\n");
    }
    const ProcessRun run = RunProcess(PravixCliBin(), {"history"});
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
    // A line break left in a field would split the attempt over several lines.
    QCOMPARE(lines.size(), 1);
    const QStringList fields = lines.first().split('\t');
    QCOMPARE(fields.size(), 13);
    QCOMPARE(fields.at(4), QStringLiteral("2026-1214-1004"));
    QCOMPARE(fields.at(5), QStringLiteral("1008"));
    // The CR LF inside the message becomes one space and the one at the end is dropped.
    QCOMPARE(fields.at(11), QStringLiteral("Ваш заказ принят. Спасибо!"));
}

QTEST_GUILESS_MAIN(TestOrderHistory)
#include "tst_orderhistory.moc"
