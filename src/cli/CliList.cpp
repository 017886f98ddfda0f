#include "CliCommands.h"

#include "common/Errors.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"

#include <QFileInfo>
#include <QTextStream>

int CliList(const QStringList& args) {
    if (!args.isEmpty())
        return CliUsageError();
    QTextStream out(stdout);
    QTextStream err(stderr);
    int result = CliExit::Done;
    for (const QString& thumbnail : ListOrder(OrderFolder())) {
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
        out << '\n';
    }
    return result;
}
