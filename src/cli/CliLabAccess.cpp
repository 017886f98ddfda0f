/*
 * Puts the start-up decisions in place and derives from them the server, user and proxy a command
 * talks to the lab with, then lets a command check a pickup place against the account's list.
 * Failures are told on stderr here, so callers only choose an exit code.
 */
#include "CliCommands.h"

#include "app/Startup.h"
#include "common/Errors.h"
#include "common/Globals.h"
#include "lab/Bill.h"
#include "lab/Upload.h"

#include <QTextStream>

bool CliStartup(TStartupDecisions& decisions) {
    decisions = DecideStartup({});
    // Returns before ApplyStartup, so decisions from a profile that failed to open are not
    // applied.
    if (!decisions.profileError.isEmpty()) {
        QTextStream(stderr) << "pravix-cli: " << ProfileFileName(GetLocalAppData()) << ": "
                            << decisions.profileError << '\n';
        return false;
    }
    ApplyStartup(decisions);
    return true;
}

bool CliLabAccess(QStringList& args, TLabAccess& access, QString* order1C, TStartupDecisions* decided) {
    TStartupDecisions decisions;
    if (!CliStartup(decisions))
        return false;
    // Copied before "--server" is looked at: the caller's decisions keep the start-up server, and
    // only access gets the other one.
    if (decided)
        *decided = decisions;
    access.server = decisions.SERVER;
    access.user = decisions.USER;
    access.proxy = decisions.proxy;
    if (order1C)
        *order1C = decisions.Order1C;
    // Takes the first "--server" only. One without a value, or a second one, stays in args for the
    // caller to deal with.
    const qsizetype at = args.indexOf(QStringLiteral("--server"));
    if (at >= 0 && at + 1 < args.size()) {
        access.server = args.at(at + 1);
        args.remove(at, 2);
    }
    return true;
}

CliPlace CliCheckPlace(const TLabAccess& access, const QString& place, THttpCancel* cancel) {
    QStringList places;
    try {
        places = LoadPlaces(access, cancel);
    } catch (const THttpCancelled&) {
        // The stop is told by the flow that was stopped.
        return CliPlace::Unavailable;
    } catch (const PravixError& e) {
        QTextStream(stderr) << e.message() << '\n';
        return CliPlace::Unavailable;
    }
    // The match is exact, including case.
    if (places.contains(place))
        return CliPlace::Known;
    QTextStream err(stderr);
    err << QStringLiteral("Место выдачи \"%1\" не найдено. Места выдачи:\n").arg(place);
    for (const QString& known : places)
        err << known << '\n';
    return CliPlace::Unknown;
}
