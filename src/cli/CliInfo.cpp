#include "CliCommands.h"

#include "app/Startup.h"
#include "common/AppValues.h"
#include "common/Globals.h"
#include "order/OrderFolder.h"

#include <QTextStream>

int CliInfo(const QStringList& args) {
    if (!args.isEmpty())
        return CliUsageError();
    TStartupDecisions decisions;
    if (!CliStartup(decisions))
        return CliExit::Failed;
    QTextStream out(stdout);
    out << "version=" << App::FileVersion() << '\n'
        << "data=" << GetLocalAppData() << '\n'
        << "order=" << OrderFolder() << '\n'
        << "server=" << App::SERVER() << '\n'
        << "mode=" << (decisions.labMode ? "lab" : "customer") << '\n'
        << "savepath=" << decisions.SavePath << '\n'
        << "order1c=" << App::Order1C() << '\n';
    return CliExit::Done;
}
