#include "CliCommands.h"

#include "app/Startup.h"
#include "common/AppValues.h"
#include "common/Globals.h"
#include "lab/SettingsStore.h"
#include "order/OrderFolder.h"

#include <QJsonDocument>
#include <QJsonObject>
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

// pravix-cli info [--json]: one key=value a line, or one JSON object with the same keys.
int CliInfo(const QStringList& arguments) {
    QStringList args = arguments;
    const bool json = CliTakeJson(args);
    if (!args.isEmpty())
        return CliUsageError();
    TStartupDecisions decisions;
    if (!CliStartup(decisions))
        return CliExit::Failed;
    const QList<std::pair<QString, QString>> values = {
        {QStringLiteral("version"), App::FileVersion()},
        {QStringLiteral("data"), GetLocalAppData()},
        {QStringLiteral("order"), OrderFolder()},
        {QStringLiteral("server"), App::SERVER()},
        {QStringLiteral("mode"), decisions.labMode ? QStringLiteral("lab") : QStringLiteral("customer")},
        {QStringLiteral("savepath"), decisions.SavePath},
        {QStringLiteral("order1c"), App::Order1C()},
        {QStringLiteral("key"), keyPlace()},
    };
    if (json) {
        QJsonObject object;
        for (const auto& [key, value] : values)
            object.insert(key, value);
        CliPrintJson(QJsonDocument(object));
        return CliExit::Done;
    }
    QTextStream out(stdout);
    for (const auto& [key, value] : values)
        out << key << '=' << value << '\n';
    return CliExit::Done;
}
