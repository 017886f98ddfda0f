/*
 * Records one attempt in the history database, falling back to a line-per-state JSON journal
 * beside it, and merges both when the history is loaded. Each change of state goes through
 * store(), which picks the destination; the first failed database write switches that attempt to
 * the journal for good. The uid made at construction ties the states together, so the loader can
 * put a journalled end in place of the start the database holds.
 */
#include "HistoryAttempt.h"

#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QUuid>
#include <algorithm>

namespace {

const QString NotWritten = QStringLiteral("Не записано в историю: ");

// One line per state of an attempt; the last line of an attempt is its final state. A line cut
// short by a crash does not parse and is passed over.
void appendToJournal(const QString& path, const QString& uid, const QString& reason,
                     const THistoryRecord& record) {
    // Failure to open the journal is passed over in silence, since recording must not stop the
    // flow.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QJsonObject line{{QStringLiteral("uid"), uid},
                           {QStringLiteral("reason"), reason},
                           {QStringLiteral("record"), HistoryRecordToJson(record)}};
    // Compact JSON escapes line breaks inside strings, so a record stays on one line, as
    // readJournal() needs.
    file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

QList<THistoryRecord> readJournal(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The map keeps the last state of each uid, while order keeps the uids as first met. Lines A,
    // B, A give two records: A with its second state, then B.
    QMap<QString, THistoryRecord> byUid;
    QStringList order;
    while (!file.atEnd()) {
        const QJsonDocument doc = QJsonDocument::fromJson(file.readLine());
        if (!doc.isObject())
            continue;
        const QString uid = doc.object().value(QStringLiteral("uid")).toString();
        THistoryRecord record =
            HistoryRecordFromJson(doc.object().value(QStringLiteral("record")).toObject());
        // The note is built here from the line's reason, replacing whatever note the record
        // carried.
        record.note = NotWritten + doc.object().value(QStringLiteral("reason")).toString();
        record.uid = uid;
        if (!byUid.contains(uid))
            order.append(uid);
        byUid.insert(uid, record);
    }
    QList<THistoryRecord> records;
    for (const QString& uid : order)
        records.append(byUid.value(uid));
    return records;
}

} // namespace

THistoryAttempt::THistoryAttempt(THistoryKind kind, const QString& databasePath)
    : m_history(databasePath), m_uid(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    m_record.kind = kind;
    m_record.uid = m_uid;
}

void THistoryAttempt::begin() {
    m_record.started = QDateTime::currentDateTimeUtc();
    // Interrupted stands until finish() overwrites it, so a program killed midway leaves a
    // truthful entry.
    m_record.result = THistoryResult::Interrupted;
    store();
}

void THistoryAttempt::update() {
    store();
}

void THistoryAttempt::finish(THistoryResult result, const QString& detail, const QString& message) {
    m_record = finishedRecord(result, detail, message);
    store();
}

// Works on a copy, leaving finished() false. The end time is taken anew at each call, so a later
// finish() stamps its own.
THistoryRecord THistoryAttempt::finishedRecord(THistoryResult result, const QString& detail,
                                               const QString& message) const {
    THistoryRecord record = m_record;
    record.ended = QDateTime::currentDateTimeUtc();
    record.result = result;
    record.detail = detail;
    record.message = message;
    return record;
}

void THistoryAttempt::WriteLateEnd(const THistoryRecord& record, const QString& unwritten,
                                   const QString& databasePath) {
    THistoryAttempt attempt(record.kind, databasePath);
    attempt.m_record = record;
    // Replaces the fresh uid from the constructor, so this end joins the start already written.
    attempt.m_uid = record.uid;
    // A non-empty reason makes store() skip the database and append to the journal.
    attempt.m_unwritten = unwritten;
    attempt.store();
}

void THistoryAttempt::store() {
    // Once in the journal, the attempt stays there, so its states are never split between two places.
    if (m_unwritten.isEmpty() && m_history.write(m_record))
        return;
    if (m_unwritten.isEmpty())
        m_unwritten = m_history.error();
    appendToJournal(HistoryJournalPath(m_history.path()), m_uid, m_unwritten, m_record);
}

QString HistoryJournalPath(const QString& databasePath) {
    return databasePath + QStringLiteral(".unwritten");
}

bool LoadHistory(QList<THistoryRecord>& records, QString& error, QStringList& notes,
                 const QString& databasePath) {
    notes.clear();
    OrderHistory history(databasePath);
    const bool ok = history.read(records);
    error = ok ? QString() : history.error();
    for (const QString& aside : SetAsideHistories(databasePath))
        notes << QStringLiteral("История заказов была повреждена и отложена в файл %1; начата новая.")
                     .arg(aside);
    for (const THistoryRecord& late : readJournal(HistoryJournalPath(databasePath))) {
        // An attempt begun in the database and finished in the journal shows its final state. Row
        // numbers start again in a new database, so only the attempt's own id tells it is the same.
        const auto same = std::find_if(records.begin(), records.end(), [&](const THistoryRecord& r) {
            return !late.uid.isEmpty() && r.uid == late.uid;
        });
        // Replaced rather than added, so an attempt interrupted in the database and finished in
        // the journal appears once.
        if (same != records.end())
            *same = late;
        else
            records.append(late);
    }
    // Newest start first; attempts with equal starts keep the order they were gathered in.
    std::stable_sort(records.begin(), records.end(),
                     [](const THistoryRecord& a, const THistoryRecord& b) { return a.started > b.started; });
    return ok;
}

bool LoadHistory(QList<THistoryRecord>& records, QString& error, const QString& databasePath) {
    QStringList notes;
    return LoadHistory(records, error, notes, databasePath);
}
