/*
 * Changes stored settings from the command line and leaves those not named as they were. The
 * arguments are parsed in full before the store is opened, so a usage error alters nothing.
 * Current values are then read, overlaid with the given options and handed to SaveOptions
 * together. Passwords are read from stdin, one line each, in an order fixed by the code.
 */
#include "CliCommands.h"

#include "common/Errors.h"
#include "lab/SettingsStore.h"

#include <QTextStream>
#include <cstdio>
#include <map>
#include <optional>

namespace {

// Options that take the next argument as their value, and the USER slot each one sets.
const std::map<QString, int> SlotOptions = {
    {QStringLiteral("--company"), 0}, {QStringLiteral("--address"), 1}, {QStringLiteral("--phones"), 2},
    {QStringLiteral("--manager"), 3}, {QStringLiteral("--email"), 4},
};

// Keeps "not given" apart from "given as empty": an absent slot or unset optional leaves the
// stored value alone, while an empty argument replaces it with an empty string.
struct SettingsArgs {
    std::map<int, QString> userSlots;
    bool passwordFromStdin = false;
    bool proxyPasswordFromStdin = false;
    std::optional<QString> proxy;
    std::optional<QString> proxyUser;
};

bool parse(const QStringList& args, SettingsArgs& out) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // The next argument is taken as the value whatever it looks like, so "--company --proxy"
        // puts "--proxy" into slot 0. An option that needs a value but stands last falls through
        // to the final else and is refused. When an option is repeated, the last value wins.
        if (SlotOptions.count(arg) && hasValue)
            out.userSlots[SlotOptions.at(arg)] = args[++i];
        else if (arg == QLatin1String("--proxy") && hasValue)
            out.proxy = args[++i];
        else if (arg == QLatin1String("--proxy-user") && hasValue)
            out.proxyUser = args[++i];
        else if (arg == QLatin1String("--password-stdin"))
            out.passwordFromStdin = true;
        else if (arg == QLatin1String("--proxy-password-stdin"))
            out.proxyPasswordFromStdin = true;
        else
            return false;
    }
    return true;
}

} // namespace

int CliSettings(const QStringList& args) {
    QTextStream err(stderr);
    SettingsArgs parsed;
    if (!parse(args, parsed)) {
        err << CliUsage();
        return CliExit::Usage;
    }
    // One stream serves all the reads: QTextStream buffers ahead, so a second one on stdin could
    // miss lines already taken in.
    QTextStream in(stdin);
    try {
        SettingsStore store;
        // The lock's code comes first on stdin, before any password.
        if (store.hasLock() && !store.checkLock(in.readLine())) {
            err << "pravix-cli: " << QStringLiteral("неверный пароль настроек") << '\n';
            return CliExit::Failed;
        }
        TOptionValues values{store.readUser(), store.readProxy()};
        for (const auto& [index, text] : parsed.userSlots)
            values.USER[static_cast<size_t>(index)] = text;
        if (parsed.passwordFromStdin)
            values.USER[5] = in.readLine();
        if (parsed.proxy) {
            // Splits at the first colon: "host:3128" gives Proxy "host" and ProxyPort "3128".
            // Without a colon the port is cleared, not kept from the store.
            const qsizetype colon = parsed.proxy->indexOf(QLatin1Char(':'));
            values.proxy.Proxy = colon < 0 ? *parsed.proxy : parsed.proxy->left(colon);
            values.proxy.ProxyPort = colon < 0 ? QString() : parsed.proxy->mid(colon + 1);
        }
        if (parsed.proxyUser)
            values.proxy.ProxyUsername = *parsed.proxyUser;
        // Read after the other password whatever the order of the flags, so with both given this
        // is the later line.
        if (parsed.proxyPasswordFromStdin)
            values.proxy.ProxyPassword = in.readLine();
        TProxySettings current;
        SaveOptions(store, values, current);
    } catch (const PravixError& e) {
        err << "pravix-cli: " << e.message() << '\n';
        return CliExit::Failed;
    }
    return CliExit::Done;
}
