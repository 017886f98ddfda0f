#pragma once

#include <QString>
#include <QStringList>

// Exit codes of pravix-cli.
namespace CliExit {
constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int Usage = 2;
// Another program (the window or a second pravix-cli) holds the order; nothing was changed.
constexpr int Busy = 3;
} // namespace CliExit

// One sub-command of pravix-cli: a thin front over a core flow.
struct CliCommand {
    const char* name;
    const char* synopsis; // the arguments it takes
    const char* summary;  // what it does, one line
    int (*run)(const QStringList& args);
};

// Every command, in the order the usage lists them: the one source of the usage text, --help,
// the manual page and the shell completion.
QList<CliCommand> CliCommandList();
// The command's name with its arguments.
QString CliSynopsis(const CliCommand& command);

// The usage text listing every command.
QString CliUsage();

// Prints the usage text on stderr and gives the usage exit code: the answer to arguments
// a command does not take.
int CliUsageError();

class PravixError;
// Prints a flow's error on stderr and gives the failure exit code (Busy when the order was held
// by another program).
int CliFailed(const PravixError& e);

class QJsonDocument;
// Takes "--json" out of args; whether it was there. Listing commands print one JSON document
// with it instead of their lines for people.
bool CliTakeJson(QStringList& args);
// Prints a JSON document, indented, on stdout.
void CliPrintJson(const QJsonDocument& document);

// Runs the named command; unknown commands are a usage error.
int RunCliCommand(const QString& name, const QStringList& args);

int CliInfo(const QStringList& args);
int CliCatalog(const QStringList& args);
int CliSettings(const QStringList& args);
int CliAdd(const QStringList& args);
int CliList(const QStringList& args);
int CliQty(const QStringList& args);
int CliDelete(const QStringList& args);
int CliClear(const QStringList& args);
int CliStat(const QStringList& args);
int CliBill(const QStringList& args);
int CliSend(const QStringList& args);
int CliSave(const QStringList& args);
int CliSavePath(const QStringList& args);
int CliPriceList(const QStringList& args);
int CliDesign(const QStringList& args);
int CliHistory(const QStringList& args);
int CliWatch(const QStringList& args);

struct TStartupDecisions;
// The program's start-up decisions (deployment profile, settings, lab mode), put in place as the
// window puts them. False (reason printed) when the deployment profile cannot be opened.
bool CliStartup(TStartupDecisions& decisions);

struct TLabAccess;
class THttpCancel;
// The server, account and proxy of the start-up settings, and the accounting order number when
// order1C is given; "--server HOST" in args (taken out) names another server. False (reason
// printed) when the deployment profile cannot be opened. decisions, when given, gets the start-up
// decisions (the edition switches among them).
bool CliLabAccess(QStringList& args, TLabAccess& access, QString* order1C = nullptr,
                  TStartupDecisions* decisions = nullptr);

// Whether a pickup place is one of the account's places.
enum class CliPlace {
    Known,
    Unknown,     // not among them: told on stderr with the places there are
    Unavailable, // the places could not be loaded: told on stderr
};
CliPlace CliCheckPlace(const TLabAccess& access, const QString& place, THttpCancel* cancel = nullptr);
