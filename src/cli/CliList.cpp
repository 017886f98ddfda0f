#include "CliCommands.h"

#include "common/Errors.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "order/Repeats.h"

#include <QFileInfo>
#include <QTextStream>

int CliList(const QStringList& args) {
    if (!args.isEmpty())
        return CliUsageError();
    QTextStream out(stdout);
    QTextStream err(stderr);
    int result = CliExit::Done;
    const QStringList thumbnails = ListOrder(OrderFolder());
    QHash<QString, QString> repeated;
    for (const TRepeat& r : OrderRepeats(thumbnails))
        repeated.insert(r.entry, r.earlier);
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
