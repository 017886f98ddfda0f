#include "CliCommands.h"

#include "common/Errors.h"
#include "order/DPOFU.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "order/Repeats.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

// An entry as JSON: its record's fields, or only its name and the error when the record cannot be
// read; a thumbnail without a record has empty fields and quantity 0.
QJsonObject entryJson(const QString& thumbnail, bool& readable) {
    const QString name = QFileInfo(thumbnail).fileName();
    QJsonObject entry{{QStringLiteral("thumbnail"), name},
                      {QStringLiteral("low_resolution"), HasLowResolutionMark(thumbnail)}};
    TDPOF record;
    bool hasRecord = false;
    try {
        const QString path = EntryForThumbnail(thumbnail).dpof;
        if (QFileInfo::exists(path)) {
            record = TDPOF::LoadFromFile(path);
            hasRecord = true;
        }
        // The caption is the record's comment: read once for both.
        entry.insert(QStringLiteral("caption"),
                     hasRecord ? record.GetComment() : OrderEntryCaption(thumbnail));
    } catch (const PravixError& e) {
        readable = false;
        entry.insert(QStringLiteral("caption"), name);
        entry.insert(QStringLiteral("error"), e.message());
    }
    entry.insert(QStringLiteral("format"), record.PaperFormat());
    entry.insert(QStringLiteral("paper"), record.PaperTexture());
    entry.insert(QStringLiteral("crop"), record.Crop());
    entry.insert(QStringLiteral("qty"), hasRecord ? record.Qty() : 0);
    return entry;
}

} // namespace

// pravix-cli list [--json]: the order's entries in the grid's order.
int CliList(const QStringList& arguments) {
    QStringList args = arguments;
    const bool json = CliTakeJson(args);
    if (!args.isEmpty())
        return CliUsageError();
    const QStringList thumbnails = ListOrder(OrderFolder());
    QHash<QString, QString> repeated;
    for (const TRepeat& r : OrderRepeats(thumbnails))
        repeated.insert(r.entry, r.earlier);
    if (json) {
        bool readable = true;
        QJsonArray array;
        for (const QString& thumbnail : thumbnails) {
            QJsonObject entry = entryJson(thumbnail, readable);
            // The earlier entry this one repeats in the same format and paper; null when none.
            entry.insert(QStringLiteral("repeats"),
                         repeated.contains(thumbnail)
                             ? QJsonValue(QFileInfo(repeated.value(thumbnail)).fileName())
                             : QJsonValue());
            array.append(entry);
        }
        CliPrintJson(QJsonDocument(array));
        return readable ? CliExit::Done : CliExit::Failed;
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    int result = CliExit::Done;
    for (const QString& thumbnail : thumbnails) {
        const QString name = QFileInfo(thumbnail).fileName();
        QString caption;
        try {
            caption = OrderEntryCaption(thumbnail);
        } catch (const PravixError& e) {
            // The entry stays listed so the indices match the grid; its record is reported.
            caption = name;
            err << name << '\t' << e.message() << '\n';
            result = CliExit::Failed;
        }
        out << name << '\t' << caption;
        if (HasLowResolutionMark(thumbnail))
            out << '\t' << LowResolutionListMark;
        if (repeated.contains(thumbnail))
            out << '\t' << RepeatListMark(QFileInfo(repeated.value(thumbnail)).fileName());
        out << '\n';
    }
    return result;
}
