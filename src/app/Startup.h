#pragma once

#include "common/AppValues.h"
#include "net/ProxySettings.h"

#include <QString>
#include <QStringList>
#include <array>

// Everything the main window needs to decide at start-up, worked out without a window, so the
// program, pravix-cli and the tests share one routine. The window applies it.
struct TStartupDecisions {
    // Non-empty when the profile exists but cannot be opened: show it and end with exit code 0.
    QString profileError;
    QString Order1C;
    QString SERVER;
    bool IsMorvik = false;
    bool IsZoradu = false;
    QString btnDesignerCaption = QStringLiteral("Спец. заказ");
    bool btnDesignerEnabled = true;
    // Object names of the buttons the profile hides (FolderSelectBtn is decided on its own).
    QStringList hiddenButtons;
    bool FolderSelectBtnVisible = false;
    bool labMode = false;
    QString SYSTEMPATH;
    QString SavePath;
    QString caption;
    TProxySettings proxy;
    std::array<QString, 6> USER;
    App::TUnreadablePasswords unreadablePasswords;
};

// The folders start-up reads; empty members take the program's own folders.
struct TStartupEnvironment {
    QString dataDir;   // the program's data folder with trailing '/', holds the profile
    QString systemDir; // where the lab-mode marker lives
};

// The deployment profile's file: the program's name with ".cert", in the data folder.
QString ProfileFileName(const QString& dataDir);

// Works out the start-up decisions from the command-line arguments (without the program name),
// the deployment profile, the settings and the lab-mode marker. Changes nothing.
TStartupDecisions DecideStartup(const QStringList& arguments, const TStartupEnvironment& env = {});

// Whether btnDesigner is enabled under the profile's host: the kadrum edition takes special
// orders only for an accounting order number.
bool DesignerEnabled(const QString& host, const QString& order1C);

// Puts the decided process-wide values (SERVER, Order1C, USER, the unreadable passwords) in place.
void ApplyStartup(const TStartupDecisions& decisions);

// Shutdown: writes the proxy values back to the settings (passwords protected).
void WriteShutdownSettings(const TProxySettings& proxy);
