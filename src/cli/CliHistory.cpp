#include "CliCommands.h"

#include "order/HistoryAttempt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

namespace {

QString localTime(const QDateTime& time) {
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// A field of a TAB-separated line: line breaks and TABs become blanks.
QString oneLine(const QString& text) {
    QString line = text;
    for (QChar& c : line)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return line.simplified();
}

} // namespace

// pravix-cli history [--json]: the order history, newest first. As text one attempt a line:
// started, ended, kind, result, session, order id, photos, bytes, place, comment, detail,
// closing message, note (TAB between them); with --json an array of objects with every field.
int CliHistory(const QStringList& arguments) {
    QStringList args = arguments;
    const bool json = CliTakeJson(args);
    if (!args.isEmpty())
        return CliUsageError();
    QList<THistoryRecord> records;
    QString error;
    QStringList notes;
    const bool ok = LoadHistory(records, error, notes);
    if (!ok)
        notes.prepend(error);
    for (const QString& note : notes)
        QTextStream(stderr) << note << '\n';
    QTextStream out(stdout);
    if (json) {
        QJsonArray array;
        for (const THistoryRecord& r : records)
            array.append(HistoryRecordToJson(r));
        CliPrintJson(QJsonDocument(array));
    } else {
        // Every field on one line: the lab's replies end in CR LF, and a break would split an attempt.
        for (const THistoryRecord& r : records)
            out << QStringList{localTime(r.started),
                               localTime(r.ended),
                               HistoryKindText(r.kind),
                               HistoryResultText(r.result),
                               oneLine(r.session),
                               oneLine(r.orderId),
                               QString::number(r.photos),
                               QString::number(r.bytes),
                               oneLine(r.place),
                               oneLine(r.comment),
                               oneLine(r.detail),
                               oneLine(r.message),
                               oneLine(r.note)}
                       .join(QLatin1Char('\t'))
                << '\n';
    }
    return ok ? CliExit::Done : CliExit::Failed;
}
