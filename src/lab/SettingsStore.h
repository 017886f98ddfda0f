#pragma once

#include "common/AppValues.h"
#include "common/DataProtection.h"
#include "net/ProxySettings.h"

#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

// The program's settings: an INI file of organisation "Kadrum-OPT" in the user's configuration
// folder (on Windows the registry key HKEY_CURRENT_USER\Software\Kadrum-OPT, with values an
// earlier installation left under HKEY_LOCAL_MACHINE read where the user has none), groups
// "Proxy" and "USER" as the registry key had them, plus group "Lock" with the settings lock.
// The two passwords are stored protected; missing values read as empty. Passwords protected
// while the keyring did not answer are protected anew under the keyring's key as soon as it
// answers.
class SettingsStore {
public:
    SettingsStore();

    // Full path of the settings file.
    QString fileName() const;

    // "Address", "User", "Password", "Port" of group "Proxy".
    TProxySettings readProxy() const;
    // "U_0" to "U_5" of group "USER".
    std::array<QString, 6> readUser() const;

    // Writes the proxy values in the order Address, User, Password, Port and flushes the file.
    // Throws PravixError when the file cannot be written.
    void writeProxy(const TProxySettings& proxy);
    // Writes U_0 to U_5 in ascending order and flushes the file; throws like writeProxy.
    void writeUser(const std::array<QString, 6>& user);

    // Whether a settings lock is configured.
    bool hasLock() const;
    // Whether code opens the lock: the whole text, case-sensitive. True when no lock is set.
    bool checkLock(const QString& code) const;
    // Stores a salted slow hash of code as the lock.
    void setLock(const QString& code);
    // Removes the lock.
    void clearLock();

    // The stored passwords that cannot be read now.
    App::TUnreadablePasswords unreadablePasswords() const;

    // Where the key protecting the passwords is kept.
    DataProtector::KeyPlace keyPlace() const;
    // The key file used when no keyring answers.
    static QString keyFileName();

private:
    // Writes the stored form of a password under name; an empty one that stands for a password
    // that could not be read leaves the value on disk as it is.
    void writeSecret(const QString& name, const QString& clear);
    void settleKey();
    void commit();

    // The secret under name, noting whether it could be read.
    QString readSecret(const QString& name) const;

    // The value under key: the user's own, else one an earlier installation left for every user.
    QVariant value(const QString& key) const;

    QSettings m_settings;
    std::unique_ptr<QSettings> m_shared; // null where there is no such place
    DataProtector m_protector;
    // Passwords that could not be read when this store last read them: the empty text shown for
    // them is no new password, whatever the key's place is when the settings are written.
    mutable QSet<QString> m_unreadWhenRead;
};

// The values the settings dialog edits.
struct TOptionValues {
    std::array<QString, 6> USER;
    TProxySettings proxy;
    bool operator==(const TOptionValues&) const = default;
};

// Takes new settings: the proxy values into currentProxy (which every request reads) and USER
// into the process-wide slots, then writes "Proxy" and "USER" in that order, and notes which
// stored passwords still cannot be read. Shared by the settings dialog and pravix-cli.
void SaveOptions(SettingsStore& store, const TOptionValues& values, TProxySettings& currentProxy);

// The proxy host and port of the desktop's setting (Platform::browserProxy): the text before the
// first ':' and the rest; with no ':' the host is empty and the port the whole text. False when
// none is set.
bool BrowserProxy(QString& host, QString& port);

// Choices the windows remember from one use to the next, kept in the settings file.
namespace ChoiceKey {
// The folder photos were last picked from, by the main window or the special order.
inline const QString PhotoFolder = QStringLiteral("Window/PhotoFolder");
// The pickup place last confirmed in the order dialog.
inline const QString PickupPlace = QStringLiteral("Window/PickupPlace");
} // namespace ChoiceKey

// The remembered choice under key; empty when there is none.
QString RememberedChoice(const QString& key);
// Remembers value under key. A settings file that cannot be written only forgets the choice.
void RememberChoice(const QString& key, const QString& value);
// The folder of the first of files, remembered as the photo folder; nothing when files is empty.
void RememberPhotoFolder(const QStringList& files);
// The remembered photo folder when it still exists; empty otherwise.
QString RememberedPhotoFolder();
