#include "CliCommands.h"

#include "common/Errors.h"
#include "lab/Bill.h"
#include "lab/Catalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

void printCatalog(const QStringList& formats, const QStringList& papers, bool json) {
    if (json) {
        CliPrintJson(
            QJsonDocument(QJsonObject{{QStringLiteral("formats"), QJsonArray::fromStringList(formats)},
                                      {QStringLiteral("papers"), QJsonArray::fromStringList(papers)}}));
        return;
    }
    QTextStream out(stdout);
    for (const QString& name : formats)
        out << "format\t" << name << '\n';
    for (const QString& name : papers)
        out << "paper\t" << name << '\n';
}

} // namespace

// pravix-cli catalog [--server HOST | --cached] [--json]: the print formats and papers the lab
// offers, loaded with the account and proxy of the start-up settings (and the deployment
// profile's server), or with --cached as the last load left them, without asking the lab (the
// shell completion's source); one "format<TAB>name" or "paper<TAB>name" a line, or
// {"formats": [...], "papers": [...]}.
int CliCatalog(const QStringList& arguments) {
    QStringList args = arguments;
    const bool json = CliTakeJson(args);
    if (args == QStringList{QStringLiteral("--cached")}) {
        QStringList formats;
        QStringList papers;
        try {
            ReadCatalogCache(formats, papers);
        } catch (const PravixError& e) {
            return CliFailed(e);
        }
        printCatalog(formats, papers, json);
        return CliExit::Done;
    }
    TLabAccess access;
    if (!CliLabAccess(args, access))
        return CliExit::Failed;
    if (!args.isEmpty())
        return CliUsageError();
    try {
        QStringList formats;
        QStringList papers;
        if (!FillPrintFormats(formats, papers, access.server, access.user[4], access.user[5], access.proxy))
            return CliExit::Failed;
        printCatalog(formats, papers, json);
        return CliExit::Done;
    } catch (const PravixError& e) {
        return CliFailed(e);
    }
}
