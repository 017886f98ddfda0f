#pragma once

#include "order/OrderHistory.h"

// One attempt as the flows record it: written as interrupted before its first request and
// completed after its last. The attempt never stops its flow: when the database cannot take
// it (damaged, locked, unwritable), the attempt goes to a journal file beside the database with
// the reason, and the history shows it from there.
class THistoryAttempt {
public:
    explicit THistoryAttempt(THistoryKind kind, const QString& databasePath = OrderHistory::DefaultPath());

    // The attempt as it will be written; fill in what is known before begin().
    THistoryRecord& record() { return m_record; }
    // Stamps the start and writes the attempt.
    void begin();
    // Writes what the flow learned meanwhile (the lab's session, say).
    void update();
    // Stamps the end and the result and writes the attempt.
    void finish(THistoryResult result, const QString& detail = QString(), const QString& message = QString());
    // The attempt as finish() would write it now, for a flow that must keep its end on disk first.
    THistoryRecord finishedRecord(THistoryResult result, const QString& detail = QString(),
                                  const QString& message = QString()) const;
    // Writes the end of an attempt whose flow was killed before it could: record as
    // finishedRecord() gave it, unwritten as it was then; it goes where the attempt's start went.
    static void WriteLateEnd(const THistoryRecord& record, const QString& unwritten,
                             const QString& databasePath = OrderHistory::DefaultPath());
    // True once finish() has been called.
    bool finished() const { return m_record.ended.isValid(); }
    // Why the database did not take the attempt; empty while it did.
    const QString& unwritten() const { return m_unwritten; }
    // The database the attempt goes to.
    const QString& databasePath() const { return m_history.path(); }

private:
    void store();

    OrderHistory m_history;
    THistoryRecord m_record;
    QString m_uid;
    QString m_unwritten;
};

// The journal of attempts the database did not take: beside the database file.
QString HistoryJournalPath(const QString& databasePath);

// The whole history as the window and pravix-cli show it, newest first: the database's attempts
// and the journal's, each journal one with a note saying it could not be written. False when
// the database could not be read (error says why); what the journal holds is still given.
// notes tells of damaged databases that were set aside.
bool LoadHistory(QList<THistoryRecord>& records, QString& error, QStringList& notes,
                 const QString& databasePath = OrderHistory::DefaultPath());
// The same without the notes.
bool LoadHistory(QList<THistoryRecord>& records, QString& error,
                 const QString& databasePath = OrderHistory::DefaultPath());
