/*
 * Notes an order that has been sent, so that its closing work can still be done after an
 * interruption. NoteConfirmedSend stores the history record, the database path, the unwritten text
 * and the entry names as JSON. FinishConfirmedSend reads them back, writes the late end to the
 * history, removes the sent entries and deletes the note last. A run cut short before that leaves
 * the note, and the next call repeats the steps.
 */
#include "ConfirmedSend.h"

#include "common/DurableFile.h"
#include "common/RawFileNames.h"
#include "order/HistoryAttempt.h"
#include "order/SentEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString notePath(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("sent.confirmed"));
}

// The closing slash is needed because FinishConfirmedSend appends bare file names to this text.
QString orderFolderOf(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("order")) + QLatin1Char('/');
}

} // namespace

bool NoteConfirmedSend(const QString& dataFolder, const THistoryRecord& record, const QString& databasePath,
                       const QString& unwritten, const QStringList& thumbnails) {
    // Only file names are kept; the folder is worked out again from dataFolder when the note is
    // read.
    QJsonArray entries;
    for (const QString& thumbnail : thumbnails)
        entries.append(QFileInfo(thumbnail).fileName());
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("record"), HistoryRecordToJson(record)},
                                                      {QStringLiteral("history"), databasePath},
                                                      {QStringLiteral("unwritten"), unwritten},
                                                      {QStringLiteral("entries"), entries}})
                                .toJson(QJsonDocument::Compact);
    DurableFile note(RawPathOf(notePath(dataFolder)));
    // The chain stops at the first failure, so a short write returns false without a commit.
    return note.open() && note.device().write(text) == text.size() && note.commit(text.size());
}

void ForgetConfirmedSend(const QString& dataFolder) {
    QFile::remove(notePath(dataFolder));
}

void FinishConfirmedSend(const QString& dataFolder) {
    QFile file(notePath(dataFolder));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Text that is not valid JSON becomes an empty object, which fails the test below and gets the
    // note removed.
    const QJsonObject note = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // A note is whole or absent (it is named only once it is on the disk); anything else is not ours.
    if (!note.contains(QStringLiteral("record")) || !note.value(QStringLiteral("entries")).isArray()) {
        ForgetConfirmedSend(dataFolder);
        return;
    }
    THistoryAttempt::WriteLateEnd(HistoryRecordFromJson(note.value(QStringLiteral("record")).toObject()),
                                  note.value(QStringLiteral("unwritten")).toString(),
                                  note.value(QStringLiteral("history")).toString());
    const QString order = orderFolderOf(dataFolder);
    QStringList thumbnails;
    // An element that is not a string reads as empty and is skipped. So is "../a.jpg", because its
    // file name is only "a.jpg".
    for (const QJsonValue& entry : note.value(QStringLiteral("entries")).toArray()) {
        const QString name = entry.toString();
        // Only a plain name of the order folder, never a path elsewhere.
        if (!name.isEmpty() && name == QFileInfo(name).fileName())
            thumbnails << order + name;
    }
    // An entry whose thumbnail had gone may still have its other files there.
    RemoveSentEntries(order, thumbnails);
    ForgetConfirmedSend(dataFolder);
}
