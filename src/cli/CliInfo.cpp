#include "CliCommands.h"

#include "app/Startup.h"
#include "common/AppValues.h"
#include "common/Globals.h"
#include "order/OrderFolder.h"
#include "server/SettingsStore.h"

#include <QTextStream>

namespace {

// Where the key protecting the stored passwords is: "keyring", the key file, or "none" before
// the first password is stored.
QString keyPlace() {
    switch (SettingsStore().keyPlace()) {
    case DataProtector::KeyPlace::Keyring:
        return QStringLiteral("keyring");
    case DataProtector::KeyPlace::File:
        return SettingsStore::keyFileName();
    case DataProtector::KeyPlace::None:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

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
        << "order1c=" << App::Order1C() << '\n'
        << "key=" << keyPlace() << '\n';
    return CliExit::Done;
}
