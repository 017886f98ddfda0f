#include "TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

void restore(const char* name, const QByteArray& value) {
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

TestEnv::TestEnv() : m_tmpDir(qgetenv("TMPDIR")), m_runtimeDir(qgetenv("XDG_RUNTIME_DIR")) {
    const QString root = m_dir.path();
    for (const char* sub : {"data", "config", "cache", "home/Documents", "system", "tmp", "runtime"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    // Qt refuses a runtime folder that others could enter.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("PRAVIX_SYSTEM_DIR", QFile::encodeName(root + QStringLiteral("/system")));
    // No desktop services unless a test starts its own bus: the user's keyring, notifications and
    // sleep inhibitors stay untouched.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(root + QStringLiteral("/no-bus")));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(root + QStringLiteral("/no-bus")));
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    // GNOME's settings come from a file under the tree's configuration folder, never the user's.
    qputenv("GSETTINGS_BACKEND", "keyfile");
    // Windows reads no XDG variable: the data and documents folders and the registry key.
    qputenv("PRAVIX_LOCAL_APPDATA", (root + QStringLiteral("/data")).toUtf8());
    qputenv("PRAVIX_DOCUMENTS", (root + QStringLiteral("/home/Documents")).toUtf8());
    qputenv("PRAVIX_SETTINGS_KEY",
            (QStringLiteral("Kadrum-OPT-test-") + QFileInfo(root).fileName()).toUtf8());
}

TestEnv::~TestEnv() {
    qunsetenv("PRAVIX_SYSTEM_DIR");
    restore("TMPDIR", m_tmpDir);
    restore("XDG_RUNTIME_DIR", m_runtimeDir);
#ifdef Q_OS_WIN
    QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\") + qEnvironmentVariable("PRAVIX_SETTINGS_KEY"),
              QSettings::NativeFormat)
        .clear();
#endif
}

QString TestEnv::dataDir() const {
    return m_dir.path() + QStringLiteral("/data/pravix_opt/");
}

QString TestEnv::orderDir() const {
    return dataDir() + QStringLiteral("order/");
}

QString TestEnv::systemDir() const {
    return m_dir.path() + QStringLiteral("/system");
}
