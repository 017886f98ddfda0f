#include "CliCommands.h"

#include "app/AppValues.h"
#include "common/Globals.h"
#include "order/OrderFolder.h"

#include <QTextStream>

int CliInfo(const QStringList& args)
{
    if (!args.isEmpty()) {
        QTextStream(stderr) << CliUsage();
        return CliExit::Usage;
    }
    QTextStream out(stdout);
    out << "version=" << App::FileVersion() << '\n'
        << "data=" << GetLocalAppData() << '\n'
        << "order=" << OrderFolder() << '\n'
        << "server=" << App::SERVER() << '\n';
    return CliExit::Done;
}
