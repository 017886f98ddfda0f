/*
 * Works out the start-up values in one pass and returns them as a plain struct; the process-wide
 * ones change only when ApplyStartup copies them over. The order number is taken from the
 * arguments first, because the profile's host is judged together with it. The profile may then
 * replace the default server, and the settings and folders follow. A profile that cannot be opened
 * ends the pass early.
 */
#include "Startup.h"

#include "DeploymentProfile.h"
#include "common/AppValues.h"
#include "common/Globals.h"
#include "common/Platform.h"
#include "lab/SettingsStore.h"
#include "order/SaveOrder.h"

#include <QFile>

namespace {

void applyProfile(TStartupDecisions& d, const QString& host) {
    d.SERVER = host;
    if (host.contains(QLatin1String("morvik"))) {
        d.btnDesignerCaption = QStringLiteral("Сувенирка");
        d.IsMorvik = true;
    }
    if (host.contains(QLatin1String("zoradu"))) {
        d.hiddenButtons << QStringLiteral("PriceBtn") << QStringLiteral("TotalBtn")
                        << QStringLiteral("SaveBtn");
        d.IsZoradu = true;
    }
    // Needs d.Order1C already filled in: set later, it would leave the button disabled for a
    // kadrum host.
    d.btnDesignerEnabled = DesignerEnabled(host, d.Order1C);
}

// Reads the profile when present; false when it exists but cannot be opened.
bool readProfile(TStartupDecisions& d, const QString& dataDir) {
    QFile file(ProfileFileName(dataDir));
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        d.profileError = file.errorString();
        return false;
    }
    const auto result = DeploymentProfile::read(file, App::KeyMaterial());
    // A profile that opens but does not read as Ok changes nothing: the default server stays and
    // start-up goes on.
    if (result.status == DeploymentProfile::Status::Ok)
        applyProfile(d, result.record.host);
    return true;
}

} // namespace

// An order number of blanks counts as none. The window asks again when a later start hands over a
// number.
bool DesignerEnabled(const QString& host, const QString& order1C) {
    return !host.contains(QLatin1String("kadrum")) || !order1C.trimmed().isEmpty();
}

QString ProfileFileName(const QString& dataDir) {
    return dataDir + Platform::programName() + QStringLiteral(".cert");
}

TStartupDecisions DecideStartup(const QStringList& arguments, const TStartupEnvironment& env) {
    TStartupDecisions d;
    d.SERVER = App::DefaultServer();
    if (arguments.size() == 1)
        d.Order1C = arguments.first();
    const QString dataDir = env.dataDir.isEmpty() ? GetLocalAppData() : env.dataDir;
    // Only profileError, SERVER and Order1C are set by now; the other members keep their initial
    // values.
    if (!readProfile(d, dataDir))
        return d;

    SettingsStore store;
    d.proxy = store.readProxy();
    d.USER = store.readUser();
    d.unreadablePasswords = store.unreadablePasswords();

    d.SYSTEMPATH = env.systemDir.isEmpty() ? Platform::systemDir() : env.systemDir;
    // "/opt/lab//" becomes "/opt/lab", while a lone "/" stays, so the root never turns into an
    // empty path.
    while (d.SYSTEMPATH.size() > 1 && d.SYSTEMPATH.endsWith(QLatin1Char('/')))
        d.SYSTEMPATH.chop(1);
    d.labMode = SaveModeOf(d.SYSTEMPATH) == TSaveMode::Lab;
    d.FolderSelectBtnVisible = d.labMode;
    const QString customerPath = GetMyDocuments() + QStringLiteral("save");
    d.SavePath = d.labMode ? ReadSavePath(dataDir, customerPath) : customerPath;
    d.caption = App::MainCaption();
    return d;
}

void ApplyStartup(const TStartupDecisions& decisions) {
    App::SERVER() = decisions.SERVER;
    App::Order1C() = decisions.Order1C;
    App::USER() = decisions.USER;
    App::UnreadablePasswords() = decisions.unreadablePasswords;
}

void WriteShutdownSettings(const TProxySettings& proxy) {
    SettingsStore().writeProxy(proxy);
}
