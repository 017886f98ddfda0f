/*
 * Stores order attempts in one SQLite table and converts them between records, rows and JSON. Both
 * write() and read() go through open(), which on first use opens the connection, brings the schema
 * up to date and tries to switch to a write-ahead log; a file found damaged is moved aside and the
 * opening tried once more. Operations report failure by returning false with the reason in
 * m_error. Kinds and results are held as text keys and times as UTC text, in the table and the
 * JSON alike.
 */
#include "OrderHistory.h"

#include "common/Globals.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace {

const QString Driver = QStringLiteral("QSQLITE");

// Schema steps: entry v brings a database from version v to v + 1.
const QList<QStringList> Migrations = {
    {QStringLiteral("CREATE TABLE attempts ("
                    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                    "kind TEXT NOT NULL, "
                    "started TEXT NOT NULL, "
                    "ended TEXT, "
                    "session TEXT NOT NULL DEFAULT '', "
                    "order_id TEXT NOT NULL DEFAULT '', "
                    "order1c TEXT NOT NULL DEFAULT '', "
                    "photos INTEGER NOT NULL DEFAULT 0, "
                    "bytes INTEGER NOT NULL DEFAULT 0, "
                    "place TEXT NOT NULL DEFAULT '', "
                    "comment TEXT NOT NULL DEFAULT '', "
                    "result TEXT NOT NULL, "
                    "detail TEXT NOT NULL DEFAULT '', "
                    "message TEXT NOT NULL DEFAULT '')"),
     QStringLiteral("CREATE INDEX attempts_started ON attempts (started)")},
    {QStringLiteral("ALTER TABLE attempts ADD COLUMN uid TEXT NOT NULL DEFAULT ''")},
};

// SQLite's codes for a file whose content is not a sound database.
bool isDamage(const QSqlError& error) {
    // 11 is SQLITE_CORRUPT and 26 is SQLITE_NOTADB. Other errors, such as 5 for a busy database,
    // do not count as damage, so a file that is merely locked is not moved aside.
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("11") || code == QLatin1String("26");
}

// setAside() builds the new name with this mark and SetAsideHistories() searches for it, so both
// must use the same text.
const QString SetAsideMark = QStringLiteral(".damaged-");

// The endings SQLite itself gives to the rollback journal, the write-ahead log and the
// shared-memory file beside a database.
const QStringList SideSuffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};

// The order is a contract: bindRecord() binds its 14 values in this order, the UPDATE in write()
// repeats it, and read() fetches by position. A new column has to be added in all of these places
// and as a migration step.
const QString Columns = QStringLiteral("kind, started, ended, session, order_id, order1c, photos, bytes, "
                                       "place, comment, result, detail, message, uid");

// Fixed-width UTC text sorts as the times themselves do, which the ORDER BY in read() relies on.
// For example 15:00 at UTC+3 is stored as 12:00:00.000Z. An invalid time gives a null string,
// which the NOT NULL column "started" refuses, so a record needs its start before it is written.
QString stamp(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime fromStamp(const QVariant& value) {
    // The end of an unfinished attempt is NULL in the table and null in JSON; both come back as an
    // invalid time.
    if (value.isNull())
        return QDateTime();
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    // Text from stamp() ends in Z and is UTC already; text without a zone is parsed as local time,
    // and this keeps its clock digits but reads them as UTC.
    time.setTimeSpec(Qt::UTC);
    return time;
}

// Tries the values 0 to count - 1 and compares their keys, so the enum must run from 0 without
// gaps and count must cover it. A value beyond count would be written properly but read back as
// the fallback.
template <typename Enum> Enum fromKey(const QString& key, QString (*keyOf)(Enum), Enum fallback, int count) {
    for (int i = 0; i < count; ++i)
        if (keyOf(Enum(i)) == key)
            return Enum(i);
    return fallback;
}

// The driver binds a null QString as NULL; the text columns hold '' for nothing.
QString text(const QString& value) {
    // This string is empty without being null, so the NOT NULL columns accept it.
    return value.isNull() ? QString::fromLatin1("") : value;
}

// Fills the first 14 placeholders by position; for an UPDATE the caller adds the id afterwards as
// the fifteenth.
void bindRecord(QSqlQuery& query, const THistoryRecord& r) {
    query.addBindValue(HistoryKindKey(r.kind));
    query.addBindValue(stamp(r.started));
    // A typed null marks an attempt that has not ended; "ended" is the one bound column that
    // allows NULL.
    query.addBindValue(r.ended.isValid() ? QVariant(stamp(r.ended))
                                         : QVariant(QMetaType(QMetaType::QString)));
    query.addBindValue(text(r.session));
    query.addBindValue(text(r.orderId));
    query.addBindValue(text(r.order1C));
    query.addBindValue(r.photos);
    query.addBindValue(r.bytes);
    query.addBindValue(text(r.place));
    query.addBindValue(text(r.comment));
    query.addBindValue(HistoryResultKey(r.result));
    query.addBindValue(text(r.detail));
    query.addBindValue(text(r.message));
    query.addBindValue(text(r.uid));
}

} // namespace

// These keys are what the table and the JSON hold. Renaming one would make records already stored
// read back as the fallback of HistoryKindFromKey().
QString HistoryKindKey(THistoryKind kind) {
    switch (kind) {
    case THistoryKind::Order:
        return QStringLiteral("order");
    case THistoryKind::Special:
        return QStringLiteral("special");
    case THistoryKind::Save:
        return QStringLiteral("save");
    }
    return QString();
}

// Stored like the kind keys, so the same care applies: an old record with a renamed key would read
// back as interrupted.
QString HistoryResultKey(THistoryResult result) {
    switch (result) {
    case THistoryResult::Interrupted:
        return QStringLiteral("interrupted");
    case THistoryResult::Sent:
        return QStringLiteral("sent");
    case THistoryResult::Refused:
        return QStringLiteral("refused");
    case THistoryResult::Failed:
        return QStringLiteral("failed");
    case THistoryResult::Saved:
        return QStringLiteral("saved");
    }
    return QString();
}

// Text for people only; nothing reads it back, so unlike the key it can be reworded without
// touching stored records.
QString HistoryKindText(THistoryKind kind) {
    switch (kind) {
    case THistoryKind::Order:
        return QStringLiteral("Заказ");
    case THistoryKind::Special:
        return QStringLiteral("Спец. заказ");
    case THistoryKind::Save:
        return QStringLiteral("Сохранение");
    }
    return QString();
}

QString HistoryResultText(THistoryResult result) {
    switch (result) {
    case THistoryResult::Interrupted:
        return QStringLiteral("Прервано");
    case THistoryResult::Sent:
        return QStringLiteral("Отправлен");
    case THistoryResult::Refused:
        return QStringLiteral("Отклонен лабораторией");
    case THistoryResult::Failed:
        return QStringLiteral("Ошибка");
    case THistoryResult::Saved:
        return QStringLiteral("Сохранен");
    }
    return QString();
}

// The list is kept by hand: a new result must be added here as well as to the key, the text and
// the count in HistoryResultFromKey().
QList<THistoryResult> HistoryResults() {
    return {THistoryResult::Sent, THistoryResult::Refused, THistoryResult::Failed,
            THistoryResult::Interrupted, THistoryResult::Saved};
}

// The 3 is the number of kinds and must grow with the enum; an unknown or empty key reads as an
// ordinary order.
THistoryKind HistoryKindFromKey(const QString& key) {
    return fromKey(key, HistoryKindKey, THistoryKind::Order, 3);
}

// An unknown key reads as interrupted, so an outcome this build does not know is not shown as a
// sent order. The 5 is the number of results.
THistoryResult HistoryResultFromKey(const QString& key) {
    return fromKey(key, HistoryResultKey, THistoryResult::Interrupted, 5);
}

QJsonObject HistoryRecordToJson(const THistoryRecord& r) {
    QJsonObject json{
        {QStringLiteral("id"), r.id},
        {QStringLiteral("kind"), HistoryKindKey(r.kind)},
        {QStringLiteral("started"), stamp(r.started)},
        {QStringLiteral("ended"), r.ended.isValid() ? QJsonValue(stamp(r.ended)) : QJsonValue()},
        {QStringLiteral("session"), r.session},
        {QStringLiteral("order_id"), r.orderId},
        {QStringLiteral("order1c"), r.order1C},
        {QStringLiteral("photos"), r.photos},
        {QStringLiteral("bytes"), r.bytes},
        {QStringLiteral("place"), r.place},
        {QStringLiteral("comment"), r.comment},
        {QStringLiteral("result"), HistoryResultKey(r.result)},
        {QStringLiteral("detail"), r.detail},
        {QStringLiteral("message"), r.message},
        {QStringLiteral("uid"), r.uid},
    };
    // The note has no column in the table, so it travels only in JSON, and only when there is one.
    if (!r.note.isEmpty())
        json.insert(QStringLiteral("note"), r.note);
    return json;
}

// Missing fields do not fail: texts become empty, numbers 0, times invalid, and kind and result
// take their fallbacks.
THistoryRecord HistoryRecordFromJson(const QJsonObject& json) {
    THistoryRecord r;
    // Without an id the record gets -1, the value range write() takes as "no row yet".
    r.id = json.value(QStringLiteral("id")).toInteger(-1);
    r.kind = HistoryKindFromKey(json.value(QStringLiteral("kind")).toString());
    r.started = fromStamp(json.value(QStringLiteral("started")).toVariant());
    r.ended = fromStamp(json.value(QStringLiteral("ended")).toVariant());
    r.session = json.value(QStringLiteral("session")).toString();
    r.orderId = json.value(QStringLiteral("order_id")).toString();
    r.order1C = json.value(QStringLiteral("order1c")).toString();
    r.photos = json.value(QStringLiteral("photos")).toInt();
    r.bytes = json.value(QStringLiteral("bytes")).toInteger();
    r.place = json.value(QStringLiteral("place")).toString();
    r.comment = json.value(QStringLiteral("comment")).toString();
    r.result = HistoryResultFromKey(json.value(QStringLiteral("result")).toString());
    r.detail = json.value(QStringLiteral("detail")).toString();
    r.message = json.value(QStringLiteral("message")).toString();
    r.note = json.value(QStringLiteral("note")).toString();
    r.uid = json.value(QStringLiteral("uid")).toString();
    return r;
}

QString OrderHistory::DefaultPath() {
    return GetLocalAppData() + QStringLiteral("history.sqlite");
}

// Only picks a connection name, "pravix-history-1" for the first object; the file is not touched
// until open(). The atomic counter keeps names distinct even when objects are made in several
// threads, so no two share a connection.
OrderHistory::OrderHistory(const QString& path) : m_path(path) {
    static QAtomicInteger<quint64> serial;
    m_connection = QStringLiteral("pravix-history-%1").arg(++serial);
}

OrderHistory::~OrderHistory() {
    // An object that never tried to open the database has no connection to remove.
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // The handle must be gone before removeDatabase(), which expects no live copy of the
        // connection; the inner block ends its life in time. The false keeps the lookup from
        // opening the database again.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// Returns false in every case so that callers can set the error and leave in one statement.
bool OrderHistory::fail(const QString& what, const QString& why) {
    m_error = what + QStringLiteral(": ") + why;
    return false;
}

// Success is remembered in m_open, so later calls cost nothing; after a failure the next call
// tries again from the start. The second openOnce() finds no file at the path and SQLite creates
// an empty one, which migrate() then fills.
bool OrderHistory::open() {
    if (m_open)
        return true;
    if (openOnce())
        return true;
    // A damaged file would refuse every attempt from now on: it is kept for whoever wants to look
    // at it, and the history goes on in a new file.
    return m_damaged && setAside() && openOnce();
}

bool OrderHistory::openOnce() {
    // Cleared on each try, so a failure that is not damage cannot set a file aside because of an
    // earlier verdict.
    m_damaged = false;
    const QString what = QStringLiteral("История заказов %1").arg(m_path);
    if (!QSqlDatabase::isDriverAvailable(Driver))
        return fail(what, QStringLiteral("нет драйвера SQLite"));
    // The second try after setAside() finds the connection already registered and reuses it
    // instead of adding the name again.
    QSqlDatabase db = QSqlDatabase::contains(m_connection) ? QSqlDatabase::database(m_connection, false)
                                                           : QSqlDatabase::addDatabase(Driver, m_connection);
    db.setDatabaseName(m_path);
    // Another program's write lock is waited for a little, then the attempt goes on without.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open()) {
        m_damaged = isDamage(db.lastError());
        return fail(what, db.lastError().text());
    }
    // SQLite reads the file only at the first statement, so damage usually shows in migrate() and
    // not in db.open(); both places therefore set m_damaged.
    m_open = migrate();
    if (!m_open) {
        db.close();
        return false;
    }
    // Comes last and has no say in the result: a database that stays in its old journal mode is
    // still usable.
    logAhead();
    return true;
}

bool OrderHistory::setAside() {
    {
        // The file is closed before it is renamed, since an open one cannot be renamed on every
        // system.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    const QString aside =
        m_path + SetAsideMark + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Keeps the damage message from openOnce(), so that a failed move reports both reasons.
    const QString why = m_error;
    // The name is exact to the second; when that name is already there, the move is refused and
    // the earlier copy stays.
    if (QFileInfo::exists(aside) || !QFile::rename(m_path, aside))
        return fail(why, QStringLiteral("не удалось отложить файл"));
    // Its journal or log belongs to it and would be applied to the new file.
    const QStringList files = HistoryDatabaseFiles(m_path);
    // Both lists come in the same order, so equal indexes pair old and new names. Index 0 is the
    // database, moved above, hence the start at 1.
    const QStringList moved = HistoryDatabaseFiles(aside);
    for (qsizetype i = 1; i < files.size(); ++i)
        if (QFileInfo::exists(files.at(i)))
            QFile::rename(files.at(i), moved.at(i));
    return true;
}

QStringList SetAsideHistories(const QString& databasePath) {
    const QFileInfo db(databasePath);
    QStringList found;
    // Side files moved along with a damaged database match the pattern too; they are left out so
    // that each database is reported once.
    for (const QString& name :
         db.dir().entryList({db.fileName() + SetAsideMark + QStringLiteral("*")}, QDir::Files, QDir::Name))
        if (std::none_of(SideSuffixes.begin(), SideSuffixes.end(),
                         [&name](const QString& suffix) { return name.endsWith(suffix); }))
            found.append(db.dir().filePath(name));
    return found;
}

// The database itself comes first; setAside() counts on that when it skips index 0.
QStringList HistoryDatabaseFiles(const QString& databasePath) {
    QStringList files{databasePath};
    for (const QString& suffix : SideSuffixes)
        files << databasePath + suffix;
    return files;
}

void OrderHistory::logAhead() {
    // A send writes its attempt three times (before the opening request, once the lab named the
    // order, at the end); with the rollback journal each write waited for four disk syncs. In a
    // write-ahead log with synchronous NORMAL a committed write is in the system's hands at once,
    // so it outlives the program killed at any moment; a power cut may lose the last writes but
    // never damages the file, and the log is synced whenever it is copied into the database.
    // A file that cannot switch now (another program holds it) keeps its mode and full syncs.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && query.next() &&
        query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
        query.finish();
        query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    }
}

// Brings the file to SchemaVersion inside one transaction. A new file reports version 0 and starts
// with CREATE TABLE; one at version 1 starts with the step that adds uid.
bool OrderHistory::migrate() {
    const QString what = QStringLiteral("История заказов %1").arg(m_path);
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    int version = 0;
    const auto readVersion = [&] {
        const bool ok = query.exec(QStringLiteral("PRAGMA user_version")) && query.next();
        version = ok ? query.value(0).toInt() : 0;
        // Releases the statement, so that no read is left open when the transaction begins or
        // commits.
        query.finish();
        return ok;
    };
    // The caller's error text is taken before ROLLBACK runs on the same query, so the rollback
    // cannot replace it.
    const auto rollBack = [&](const QString& why) {
        query.exec(QStringLiteral("ROLLBACK"));
        return fail(what, why);
    };
    const QString newer = QStringLiteral("записана более новой версией программы");
    if (!readVersion()) {
        m_damaged = isDamage(query.lastError());
        return fail(what, query.lastError().text());
    }
    // A newer file fails without being marked damaged, so open() leaves it in place untouched.
    if (version > SchemaVersion)
        return fail(what, newer);
    if (version == SchemaVersion)
        return true;
    // Read again under the write lock, so two programs starting together migrate once.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        m_damaged = isDamage(query.lastError());
        return fail(what, query.lastError().text());
    }
    if (!readVersion())
        return rollBack(query.lastError().text());
    if (version > SchemaVersion)
        return rollBack(newer);
    // SchemaVersion must not exceed the number of steps in Migrations, or at() runs past the end.
    // The version number is written in the same transaction as the steps, so a file never holds
    // half a step or a number that does not fit its tables.
    for (int step = version; step < SchemaVersion; ++step)
        for (const QString& statement : Migrations.at(step))
            if (!query.exec(statement))
                return rollBack(query.lastError().text());
    // PRAGMA takes no bound values; the version is this build's own constant.
    if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion)) ||
        !query.exec(QStringLiteral("COMMIT")))
        return rollBack(query.lastError().text());
    return true;
}

// A negative id means the attempt has no row yet and is inserted; after that the same record
// updates its row. This is how one attempt can be written several times and still be one line in
// the history.
bool OrderHistory::write(THistoryRecord& record) {
    if (!open())
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    if (record.id < 0)
        query.prepare(
            QStringLiteral("INSERT INTO attempts (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(Columns));
    else
        query.prepare(
            QStringLiteral("UPDATE attempts SET kind = ?, started = ?, ended = ?, session = ?, "
                           "order_id = ?, order1c = ?, photos = ?, bytes = ?, place = ?, "
                           "comment = ?, result = ?, detail = ?, message = ?, uid = ? WHERE id = ?"));
    bindRecord(query, record);
    if (record.id >= 0)
        query.addBindValue(record.id);
    const QString what = QStringLiteral("История заказов %1").arg(m_path);
    if (!query.exec())
        return fail(what, query.lastError().text());
    if (record.id < 0) {
        // Handing the new row's id back to the caller's record is what turns its next write into
        // an update.
        record.id = query.lastInsertId().toLongLong();
    } else if (query.numRowsAffected() != 1) {
        // SQLite counts a matched row even if its values stay the same, so any count other than 1
        // here means the row is not there any more.
        return fail(what, QStringLiteral("запись %1 исчезла").arg(record.id));
    }
    return true;
}

bool OrderHistory::read(QList<THistoryRecord>& records) {
    // Emptied before the database is opened, so after a failed opening the caller holds no stale
    // records.
    records.clear();
    if (!open())
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    // Rows are read once from first to last, so the query need not keep earlier ones in memory.
    query.setForwardOnly(true);
    // Newest first; attempts with the same start are ordered by the later row.
    if (!query.exec(
            QStringLiteral("SELECT id, %1 FROM attempts ORDER BY started DESC, id DESC").arg(Columns)))
        return fail(QStringLiteral("История заказов %1").arg(m_path), query.lastError().text());
    while (query.next()) {
        THistoryRecord r;
        // The id is selected ahead of Columns, so each field sits one place after its position
        // there: kind, the first, is value 1 and uid, the fourteenth, is value 14.
        r.id = query.value(0).toLongLong();
        r.kind = HistoryKindFromKey(query.value(1).toString());
        r.started = fromStamp(query.value(2));
        r.ended = fromStamp(query.value(3));
        r.session = query.value(4).toString();
        r.orderId = query.value(5).toString();
        r.order1C = query.value(6).toString();
        r.photos = query.value(7).toInt();
        r.bytes = query.value(8).toLongLong();
        r.place = query.value(9).toString();
        r.comment = query.value(10).toString();
        r.result = HistoryResultFromKey(query.value(11).toString());
        r.detail = query.value(12).toString();
        r.message = query.value(13).toString();
        r.uid = query.value(14).toString();
        records.append(r);
    }
    return true;
}
