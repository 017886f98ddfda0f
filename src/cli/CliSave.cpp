/*
 * Saves the order under a surname, and shows or changes the folder that saves go to. Both commands
 * check the argument count before the startup step, whose decisions supply the paths they use.
 * Results go to stdout and failure reasons to stderr.
 */
#include "CliCommands.h"

#include "app/Startup.h"
#include "common/Errors.h"
#include "common/Globals.h"
#include "order/OrderFolder.h"
#include "order/OrderLock.h"
#include "order/SaveOrder.h"

#include <QFileInfo>
#include <QTextStream>

int CliSave(const QStringList& args) {
    if (args.size() != 2 || args.at(0) != QLatin1String("--surname") || args.at(1).isEmpty())
        return CliUsageError();
    TStartupDecisions decisions;
    if (!CliStartup(decisions))
        return CliExit::Failed;
    SaveOrderUi quiet;
    TSaveResult result;
    try {
        // Held until the try block ends, so the lock covers the whole SaveOrder call and is
        // released before anything is printed.
        const OrderLock lock;
        result = SaveOrder(
            TSaveSettings{OrderFolder(), decisions.SYSTEMPATH, decisions.SavePath, GetMyDocuments()},
            args.at(1), quiet);
    } catch (const PravixError& e) {
        return CliFailed(e);
    }
    // Printed for an incomplete save too, so a script must go by the exit code and not by the
    // presence of output.
    QTextStream(stdout) << result.target << '\n';
    if (result.complete())
        return CliExit::Done;
    QTextStream(stderr) << result.message() << '\n';
    return CliExit::Failed;
}

int CliSavePath(const QStringList& args) {
    if (args.size() > 1)
        return CliUsageError();
    TStartupDecisions decisions;
    if (!CliStartup(decisions))
        return CliExit::Failed;
    if (args.isEmpty()) {
        QTextStream(stdout) << decisions.SavePath << '\n';
        return CliExit::Done;
    }
    // As the folder chooser: an existing folder, stored with its full path.
    const QFileInfo folder(args.first());
    // False for a missing path and for a plain file alike; both get the same message.
    if (!folder.isDir()) {
        QTextStream(stderr) << QStringLiteral("Папка %1 не найдена\n").arg(args.first());
        return CliExit::Failed;
    }
    try {
        // A relative argument is resolved against the current directory, so the stored path still
        // holds when a later run starts elsewhere.
        WriteSavePath(GetLocalAppData(), folder.absoluteFilePath());
    } catch (const PravixError& e) {
        return CliFailed(e);
    }
    QTextStream(stdout) << folder.absoluteFilePath() << '\n';
    return CliExit::Done;
}
