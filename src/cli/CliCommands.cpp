#include "CliCommands.h"

#include "common/Errors.h"
#include "order/OrderLock.h"

#include <QJsonDocument>
#include <QTextStream>
#include <iterator>

namespace {

const CliCommand commands[] = {
    {"info", "[--json]", "version, folders and server, one key=value a line", CliInfo},
    {"catalog", "[--server HOST | --cached] [--json]",
     "print formats and papers of the lab (or as last loaded, with --cached): format|paper TAB name",
     CliCatalog},
    {"settings", "[OPTIONS]",
     "contact, account, proxy: --company/--address/--phones/--manager/--email T, --password-stdin, --proxy "
     "HOST:PORT, --proxy-user T, --proxy-password-stdin",
     CliSettings},
    {"add", "--format F --paper P [--qty N] [--fit | --fill] PATH... | --resume | --forget",
     "prepare photos into the order; while a batch cut short (a kill) has photos left out, add refuses "
     "and names them: --resume prepares them with that batch's own settings, --forget gives them up",
     CliAdd},
    {"watch",
     "--format F --paper P [--qty N] [--fit | --fill] [--recursive] [--new-only] [--settle SECONDS] FOLDER",
     "prepare every photo that is complete in FOLDER (closed after writing, renamed in, or unchanged for "
     "--settle seconds) into the order, until Ctrl+C or SIGTERM",
     CliWatch},
    {"list", "[--json]", "order entries in grid order: thumbnail TAB caption", CliList},
    {"qty", "INDEX N", "set the number of prints of entry INDEX (0-based)", CliQty},
    {"delete", "INDEX...", "delete order entries (0-based)", CliDelete},
    {"clear", "", "empty the order", CliClear},
    {"stat", "", "the order statistic the lab prices: Name=Format=Qty=Texture", CliStat},
    {"bill", "[--out FILE] [--server HOST]",
     "the lab's bill of the order: printed, or saved as the server sent it", CliBill},
    {"send", "--place PLACE [--comment TEXT] [--no-correction] [--order1c N] [--again] [--server HOST]",
     "send the order to the lab; after an earlier attempt the lab never confirmed (it may hold that order "
     "whole) it refuses, naming that order, unless --again is given",
     CliSend},
    {"save", "--surname NAME", "save the order to a dated folder (lab or customer mode); prints it", CliSave},
    {"savepath", "[FOLDER]", "print the lab's folder for saved orders, or set it", CliSavePath},
    {"pricelist", "[--server HOST] [--json]",
     "the full price list: group TAB product TAB price TAB action id", CliPriceList},
    {"design",
     "--group G --product P [--price X] [--qty N] --comment TEXT --place PLACE [--comment-for-lab TEXT] "
     "[--server HOST] FILE...",
     "send a special order with the files in this order", CliDesign},
    {"history", "[--json]", "the order history, newest first: one attempt a line, or JSON", CliHistory},
};

} // namespace

QString CliSynopsis(const CliCommand& command) {
    // An empty synopsis adds no trailing space: "clear" stays five characters, which the padding
    // in CliUsage counts on.
    return QString::fromUtf8(command.name) +
           (*command.synopsis ? QLatin1Char(' ') + QString::fromUtf8(command.synopsis) : QString());
}

QList<CliCommand> CliCommandList() {
    // The rows are copied, but their texts are string literals, so the pointers stay valid for the
    // whole run.
    return {std::begin(commands), std::end(commands)};
}

QString CliUsage() {
    // Summaries start two further in, after the indent: "info [--json]" has 13 characters and gets
    // 13 spaces, while a synopsis of 26 or more wraps.
    constexpr int Column = 26;
    QString text = QStringLiteral("usage: pravix-cli COMMAND [ARGS]\n\ncommands:\n");
    for (const CliCommand& c : commands) {
        const QString synopsis = CliSynopsis(c);
        text += QStringLiteral("  ") + synopsis;
        // A long synopsis gets its summary on the next line.
        text += synopsis.size() < Column ? QString(Column - synopsis.size(), QLatin1Char(' '))
                                         : QLatin1Char('\n') + QString(Column + 2, QLatin1Char(' '));
        text += QString::fromUtf8(c.summary) + QLatin1Char('\n');
    }
    return text;
}

int CliUsageError() {
    QTextStream(stderr) << CliUsage();
    return CliExit::Usage;
}

int CliFailed(const PravixError& e) {
    QTextStream(stderr) << e.message() << '\n';
    // The pointer form of the cast gives null for other errors instead of throwing.
    return dynamic_cast<const EOrderBusy*>(&e) ? CliExit::Busy : CliExit::Failed;
}

bool CliTakeJson(QStringList& args) {
    // Repeats go too, so callers can compare what is left exactly, as CliCatalog does with
    // "--cached".
    return args.removeAll(QStringLiteral("--json")) > 0;
}

void CliPrintJson(const QJsonDocument& document) {
    // Indented JSON already ends with a newline, so none is added.
    QTextStream(stdout) << QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

int RunCliCommand(const QString& name, const QStringList& args) {
    // The match is exact and case-sensitive; args holds only what follows the name.
    for (const CliCommand& c : commands)
        if (name == QLatin1String(c.name))
            return c.run(args);
    QTextStream(stderr) << "pravix-cli: unknown command '" << name << "'\n";
    return CliUsageError();
}
