#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What an attempt in the order history was.
enum class THistoryKind { Order, Special, Save };

// How it ended. Interrupted is what an attempt reads until it is completed, so an attempt cut
// short by a crash stays visible as such.
enum class THistoryResult { Interrupted, Sent, Refused, Failed, Saved };

// One attempt to send an order or a special order, or to save an order to disk.
struct THistoryRecord {
    qint64 id = -1; // row in the database; -1 before it was written
    QString uid;    // the attempt's own id, unique across databases: matches journal lines to rows
    THistoryKind kind = THistoryKind::Order;
    QDateTime started; // UTC
    QDateTime ended;   // invalid while the attempt runs (or when it was cut short)
    QString session;   // the lab's session, when the order was opened
    QString orderId;   // the lab's order id
    QString order1C;   // the accounting system's order number, if any
    int photos = 0;
    qint64 bytes = 0;
    QString place; // pickup place
    QString comment;
    THistoryResult result = THistoryResult::Interrupted;
    QString detail;  // the lab's refusal or the error as shown; the folder for a save
    QString message; // the lab's closing message
    // Set when read back: why the attempt is not (or not finally) in the database.
    QString note;
};

// Stable names of kinds and results (database and --json) and the texts the user sees.
QString HistoryKindKey(THistoryKind kind);
QString HistoryResultKey(THistoryResult result);
QString HistoryKindText(THistoryKind kind);
QString HistoryResultText(THistoryResult result);
// Every result, in the order the history window's filter offers them.
QList<THistoryResult> HistoryResults();
// The kind and result of a stable name; an unknown name reads Order and Interrupted.
THistoryKind HistoryKindFromKey(const QString& key);
THistoryResult HistoryResultFromKey(const QString& key);

// A record as JSON, keys named as the database's columns, and back (pravix-cli history --json,
// the journal of attempts the database did not take).
QJsonObject HistoryRecordToJson(const THistoryRecord& record);
THistoryRecord HistoryRecordFromJson(const QJsonObject& json);

// The order history: an SQLite database in the data folder. The schema carries its version
// (PRAGMA user_version) and is migrated forward when the database is opened. Nothing here
// throws: a failure is reported by the return value and error().
// The damaged databases set aside beside databasePath, oldest first.
QStringList SetAsideHistories(const QString& databasePath);

// The database file and the files SQLite keeps beside it (rollback journal, write-ahead log and
// its index). They belong together: whoever moves or deletes the database moves or deletes them
// all, or a log left behind is taken for the next database's own.
QStringList HistoryDatabaseFiles(const QString& databasePath);

class OrderHistory {
public:
    // The schema this build writes.
    static constexpr int SchemaVersion = 2;

    // The database file in the program's data folder.
    static QString DefaultPath();

    explicit OrderHistory(const QString& path = DefaultPath());
    ~OrderHistory();
    OrderHistory(const OrderHistory&) = delete;
    OrderHistory& operator=(const OrderHistory&) = delete;

    const QString& path() const { return m_path; }

    // Opens the database (creating it when missing) and brings its schema up to SchemaVersion.
    // A damaged database is set aside under a dated name (SetAsideHistories) and a new one is
    // started. False when it cannot be opened, is locked, or of a newer schema.
    bool open();
    // Writes record: a new row when its id is -1 (the id is set), else the row is rewritten.
    bool write(THistoryRecord& record);
    // Every attempt in the database, newest first. Opens the database when needed.
    bool read(QList<THistoryRecord>& records);
    // Why the last operation failed.
    QString error() const { return m_error; }

private:
    bool openOnce();
    bool migrate();
    void logAhead();
    bool setAside();
    bool fail(const QString& what, const QString& why);

    QString m_path;
    QString m_connection;
    bool m_open = false;
    bool m_damaged = false; // the last failure was the file's content, not a lock or the version
    QString m_error;
};
