#include "CliCommands.h"

#include "app/Startup.h"
#include "common/Globals.h"
#include "server/Bill.h"

#include <QTextStream>

bool CliStartup(TStartupDecisions& decisions) {
    decisions = DecideStartup({});
    if (!decisions.profileError.isEmpty()) {
        QTextStream(stderr) << "pravix-cli: " << ProfileFileName(GetLocalAppData()) << ": "
                            << decisions.profileError << '\n';
        return false;
    }
    ApplyStartup(decisions);
    return true;
}

bool CliLabAccess(QStringList& args, TLabAccess& access, QString* order1C) {
    TStartupDecisions decisions;
    if (!CliStartup(decisions))
        return false;
    access.server = decisions.SERVER;
    access.user = decisions.USER;
    access.proxy = decisions.proxy;
    if (order1C)
        *order1C = decisions.Order1C;
    const qsizetype at = args.indexOf(QStringLiteral("--server"));
    if (at >= 0 && at + 1 < args.size()) {
        access.server = args.at(at + 1);
        args.remove(at, 2);
    }
    return true;
}
