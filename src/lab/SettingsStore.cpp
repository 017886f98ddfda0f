/*
 * Keeps the proxy, account and lock settings in QSettings, passing the two passwords through a
 * DataProtector on the way in and out. The store reads through value(), which can fall back to a
 * shared place, but writes only to the user's own place and ends each write with commit(), which
 * turns a failure into an exception. readSecret notes passwords that could not be read, and
 * writeSecret uses the note to tell such an empty text from a password the user cleared.
 * Remembered choices bypass the store with short-lived QSettings objects, so they have neither the
 * fallback nor the exception.
 */
#include "SettingsStore.h"

#include "common/AppValues.h"
#include "common/Errors.h"
#include "common/Platform.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <botan/argon2.h>
#include <botan/system_rng.h>

namespace {

const QString Organisation = QStringLiteral("Kadrum-OPT");
const QString LockKey = QStringLiteral("Lock/Hash");
const QString ProxyPasswordKey = QStringLiteral("Proxy/Password");
// The same key userKey(5) would build; it is named separately because this slot is stored
// protected, which is why the loops over the plain slots stop at 4.
const QString AccountPasswordKey = QStringLiteral("USER/U_5");

// Argon2id with the memory and passes commonly advised for interactive logins.
constexpr size_t ArgonParallelism = 1;
// In KiB: 19456 / 1024 = 19 MiB of memory for each new hash.
constexpr size_t ArgonMemoryKiB = 19456;
constexpr size_t ArgonPasses = 2;
constexpr uint8_t Argon2id = 2;

// Computed on every call rather than through QSettings' own user scope, which remembers the
// configuration folder of the first call for the whole process.
Platform::SettingsPlace settingsPlace() {
    return Platform::settingsPlace(Organisation);
}

QString keyPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           Organisation + QStringLiteral(".key");
}

QString userKey(int slot) {
    return QStringLiteral("USER/U_%1").arg(slot);
}

} // namespace

SettingsStore::SettingsStore()
    : m_settings(settingsPlace().path, settingsPlace().format), m_protector(keyPath()) {
    const Platform::SettingsPlace shared = Platform::sharedSettingsPlace(Organisation);
    if (!shared.path.isEmpty())
        m_shared = std::make_unique<QSettings>(shared.path, shared.format);
    // Must come last: it reads through value(), which consults m_shared.
    settleKey();
}

QVariant SettingsStore::value(const QString& key) const {
    // Tests for presence, not for empty text: a value the user has emptied still hides the shared
    // one.
    if (m_shared && !m_settings.contains(key))
        return m_shared->value(key);
    return m_settings.value(key);
}

QString SettingsStore::fileName() const {
    return m_settings.fileName();
}

TProxySettings SettingsStore::readProxy() const {
    TProxySettings proxy;
    proxy.Proxy = value(QStringLiteral("Proxy/Address")).toString();
    proxy.ProxyUsername = value(QStringLiteral("Proxy/User")).toString();
    proxy.ProxyPassword = readSecret(ProxyPasswordKey);
    proxy.ProxyPort = value(QStringLiteral("Proxy/Port")).toString();
    return proxy;
}

std::array<QString, 6> SettingsStore::readUser() const {
    std::array<QString, 6> user;
    for (int i = 0; i < 5; ++i)
        user[static_cast<size_t>(i)] = value(userKey(i)).toString();
    user[5] = readSecret(AccountPasswordKey);
    return user;
}

QString SettingsStore::readSecret(const QString& name) const {
    bool unreadable = false;
    const QString clear = m_protector.unprotect(value(name).toString(), &unreadable);
    // The note is renewed at each read, so once a password reads well again, an empty text written
    // later does clear it.
    if (unreadable)
        m_unreadWhenRead.insert(name);
    else
        m_unreadWhenRead.remove(name);
    return clear;
}

void SettingsStore::writeProxy(const TProxySettings& proxy) {
    m_settings.setValue(QStringLiteral("Proxy/Address"), proxy.Proxy);
    m_settings.setValue(QStringLiteral("Proxy/User"), proxy.ProxyUsername);
    writeSecret(ProxyPasswordKey, proxy.ProxyPassword);
    m_settings.setValue(QStringLiteral("Proxy/Port"), proxy.ProxyPort);
    commit();
}

void SettingsStore::writeUser(const std::array<QString, 6>& user) {
    for (int i = 0; i < 5; ++i)
        m_settings.setValue(userKey(i), user[static_cast<size_t>(i)]);
    writeSecret(AccountPasswordKey, user[5]);
    commit();
}

bool SettingsStore::hasLock() const {
    return !value(LockKey).toString().isEmpty();
}

bool SettingsStore::checkLock(const QString& code) const {
    const QString hash = value(LockKey).toString();
    if (hash.isEmpty())
        return true;
    const QByteArray utf8 = code.toUtf8();
    try {
        // The stored text carries its own salt and cost figures, so changing the Argon constants
        // affects new locks only and existing ones still verify.
        return Botan::argon2_check_pwhash(utf8.constData(), static_cast<size_t>(utf8.size()),
                                          hash.toStdString());
    } catch (const Botan::Exception&) {
        // An exception from Botan counts as a wrong code, so the lock stays shut.
        return false;
    }
}

void SettingsStore::setLock(const QString& code) {
    const QByteArray utf8 = code.toUtf8();
    const std::string hash =
        Botan::argon2_generate_pwhash(utf8.constData(), static_cast<size_t>(utf8.size()), Botan::system_rng(),
                                      ArgonParallelism, ArgonMemoryKiB, ArgonPasses, Argon2id);
    m_settings.setValue(LockKey, QString::fromStdString(hash));
    commit();
}

void SettingsStore::clearLock() {
    m_settings.remove(LockKey);
    commit();
}

App::TUnreadablePasswords SettingsStore::unreadablePasswords() const {
    App::TUnreadablePasswords result;
    // Asks the protector directly instead of calling readSecret, which would change
    // m_unreadWhenRead. If the keyring answered by now, the note would be lost and the empty text
    // from the earlier read could then overwrite the stored password.
    m_protector.unprotect(value(AccountPasswordKey).toString(), &result.account);
    m_protector.unprotect(value(ProxyPasswordKey).toString(), &result.proxy);
    return result;
}

DataProtector::KeyPlace SettingsStore::keyPlace() const {
    return m_protector.keyPlace();
}

QString SettingsStore::keyFileName() {
    return keyPath();
}

void SettingsStore::writeSecret(const QString& name, const QString& clear) {
    // A password whose key sits in a keyring that does not answer now reads as empty; writing the
    // other settings must not wipe it. Not even by writing back what this store read earlier:
    // another process may have protected it anew since.
    bool unreadable = false;
    m_protector.unprotect(value(name).toString(), &unreadable);
    // The first test covers a keyring silent now, the second one that was silent at the read but
    // answers now. When neither holds, an empty text is a deliberate clearing and is stored like
    // any other.
    if (clear.isEmpty() && (unreadable || m_unreadWhenRead.contains(name)))
        return;
    m_settings.setValue(name, m_protector.protect(clear));
}

void SettingsStore::settleKey() {
    if (!m_protector.hasKeyFileBesideKeyring())
        return;
    try {
        for (const QString& name : {ProxyPasswordKey, AccountPasswordKey}) {
            const QString clear = m_protector.unprotect(value(name).toString());
            if (!clear.isEmpty())
                m_settings.setValue(name, m_protector.protect(clear));
        }
        // Has to precede dropKeyFile: commit throws when the write fails, which skips the drop and
        // keeps the key that the values on disk may still need.
        commit();
        m_protector.dropKeyFile();
    } catch (const PravixError&) {
        // Both keys are still read; the next start tries again.
    }
}

void SettingsStore::commit() {
    // QSettings does not throw on a failed write; sync() forces the write now so that status() can
    // report it.
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError)
        throw PravixError(
            QStringLiteral("Cannot write the settings file \"%1\".").arg(m_settings.fileName()));
}

void SaveOptions(SettingsStore& store, const TOptionValues& values, TProxySettings& currentProxy) {
    // The running program takes the new values before anything is written, so if the store throws,
    // they stay in effect for this process even though they may not be on disk.
    currentProxy = values.proxy;
    App::USER() = values.USER;
    store.writeProxy(values.proxy);
    store.writeUser(values.USER);
    // Asked after the writes, since a newly entered password may have replaced one that could not
    // be read.
    App::UnreadablePasswords() = store.unreadablePasswords();
}

bool BrowserProxy(QString& host, QString& port) {
    QString value;
    if (!Platform::browserProxy(value))
        return false;
    // "myproxy:8080" has its colon at 7, giving host "myproxy" and port "8080"; "8080" alone gives
    // an empty host. When no proxy is set, both arguments keep their old values.
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    host = colon < 0 ? QString() : value.left(colon);
    port = colon < 0 ? value : value.mid(colon + 1);
    return true;
}

QString RememberedChoice(const QString& key) {
    return QSettings(settingsPlace().path, settingsPlace().format).value(key).toString();
}

void RememberChoice(const QString& key, const QString& value) {
    QSettings settings(settingsPlace().path, settingsPlace().format);
    settings.setValue(key, value);
    settings.sync();
}

void RememberPhotoFolder(const QStringList& files) {
    // first() requires a non-empty list, and an empty selection should keep the folder remembered
    // so far.
    if (!files.isEmpty())
        RememberChoice(ChoiceKey::PhotoFolder, QFileInfo(files.first()).absolutePath());
}

QString RememberedPhotoFolder() {
    const QString folder = RememberedChoice(ChoiceKey::PhotoFolder);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}
