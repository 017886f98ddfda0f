#include "CliCommands.h"

#include "app/AppValues.h"
#include "common/Errors.h"
#include "server/Catalog.h"
#include "server/SettingsStore.h"

#include <QTextStream>

// pravix-cli catalog [--server HOST]: the print formats and papers the lab offers, loaded with the
// account and proxy of the settings, one "format<TAB>name" or "paper<TAB>name" a line.
int CliCatalog(const QStringList& args) {
    QString server = App::SERVER();
    if (args.size() == 2 && args.at(0) == QLatin1String("--server"))
        server = args.at(1);
    else if (!args.isEmpty()) {
        QTextStream(stderr) << CliUsage();
        return CliExit::Usage;
    }
    try {
        const SettingsStore store;
        const std::array<QString, 6> user = store.readUser();
        QStringList formats;
        QStringList papers;
        if (!FillPrintFormats(formats, papers, server, user[4], user[5], store.readProxy()))
            return CliExit::Failed;
        QTextStream out(stdout);
        for (const QString& name : formats)
            out << "format\t" << name << '\n';
        for (const QString& name : papers)
            out << "paper\t" << name << '\n';
        return CliExit::Done;
    } catch (const PravixError& e) {
        QTextStream(stderr) << e.message() << Qt::endl;
        return CliExit::Failed;
    }
}
