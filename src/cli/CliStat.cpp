#include "CliCommands.h"

#include "common/Errors.h"
#include "common/Globals.h"
#include "lab/OrderStatistic.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"

#include <QTextStream>

// pravix-cli stat: the statistic text of the order as the lab prices it, one line each.
int CliStat(const QStringList& args) {
    if (!args.isEmpty())
        return CliUsageError();
    try {
        const QString statistic = GetOrderStatistic(ListOrder(OrderFolder()));
        if (!statistic.isEmpty())
            QTextStream(stdout) << QString(statistic).replace(LR, QStringLiteral("\n")) << '\n';
        return CliExit::Done;
    } catch (const PravixError& e) {
        return CliFailed(e);
    }
}
