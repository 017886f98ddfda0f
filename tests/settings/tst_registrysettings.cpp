/*
 * Checks the settings store against the live registry by playing both sides: values go in through
 * SettingsStore and are read back through a plain QSettings, or are planted raw and read through
 * the store. The raw view shows what is really stored, while the store's view shows what a caller
 * gets. Raw writers sit in inner blocks so that their destructors flush before the store reads.
 * The proxy rows use the current user's real Internet Settings value, which is put back
 * afterwards.
 */
#include "TestEnv.h"
#include "lab/SettingsStore.h"

#include <QSettings>
#include <QTest>

// The Windows side of the settings: the registry key with the subkeys "Proxy" and "USER", the
// two passwords sealed by the system, the values an earlier installation left for every user,
// and the browser's proxy. On Linux the INI file is tested by tst_settings.
class TestRegistrySettings : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before every test function, so a skip here keeps the test body from
    // running.
    void init();
    void layoutAndSealedPasswords();
    void clearPasswordsSealedAtNextWrite();
    void machineValuesReadWhereUserHasNone();
    // QtTest pairs this with the slot of the same name without the suffix and runs that slot once
    // per row.
    void browserProxyFromInternetSettings_data();
    void browserProxyFromInternetSettings();

private:
    // Builds the path of the program's key under the given root. The last part is read from the
    // environment at each call, so the variable must already be set when this is called.
    static QString key(const char* root) {
        return QStringLiteral("%1\\Software\\%2")
            .arg(QLatin1String(root), qEnvironmentVariable("PRAVIX_SETTINGS_KEY"));
    }
};

void TestRegistrySettings::init() {
#ifndef Q_OS_WIN
    QSKIP("the registry is Windows'");
#endif
}

void TestRegistrySettings::layoutAndSealedPasswords() {
    TestEnv env;
    SettingsStore store;
    store.writeProxy({QStringLiteral("proxy.local"), QStringLiteral("3128"), QStringLiteral("Пётр"),
                      QStringLiteral("proxy-pass-5519")});
    store.writeUser({QStringLiteral("ООО «Фото»"), QStringLiteral("Москва"), QStringLiteral("123"),
                     QStringLiteral("Иван"), QStringLiteral("shop@example.ru"),
                     QStringLiteral("acc-pass-7731")});
    QVERIFY(store.fileName().endsWith(key("HKEY_CURRENT_USER"))); // Qt puts a backslash first

    // A plain QSettings returns the stored text itself, without the store's unsealing.
    const QSettings raw(key("HKEY_CURRENT_USER"), QSettings::NativeFormat);
    QCOMPARE(raw.value("Proxy/Address").toString(), QStringLiteral("proxy.local"));
    QCOMPARE(raw.value("Proxy/Port").toString(), QStringLiteral("3128"));
    QCOMPARE(raw.value("Proxy/User").toString(), QStringLiteral("Пётр"));
    QCOMPARE(raw.value("USER/U_0").toString(), QStringLiteral("ООО «Фото»"));
    QCOMPARE(raw.value("USER/U_4").toString(), QStringLiteral("shop@example.ru"));
    for (const char* secret : {"Proxy/Password", "USER/U_5"}) {
        const QString stored = raw.value(secret).toString();
        QVERIFY2(stored.startsWith(QLatin1String("dpapi1:")), secret);
        // Both sample passwords contain "pass", so one search covers the two stored values.
        QVERIFY(!stored.contains(QLatin1String("pass")));
    }
    const SettingsStore again;
    QCOMPARE(again.readProxy().ProxyPassword, QStringLiteral("proxy-pass-5519"));
    QCOMPARE(again.readUser()[5], QStringLiteral("acc-pass-7731"));
}

// A password without the "dpapi1:" mark is taken as clear text when read, and gets sealed once it
// is written back.
void TestRegistrySettings::clearPasswordsSealedAtNextWrite() {
    TestEnv env;
    {
        QSettings raw(key("HKEY_CURRENT_USER"), QSettings::NativeFormat);
        raw.setValue("Proxy/Password", "old-proxy-pw");
        raw.setValue("USER/U_5", "old-account-pw");
    }
    SettingsStore store;
    QCOMPARE(store.readProxy().ProxyPassword, QStringLiteral("old-proxy-pw"));
    QCOMPARE(store.readUser()[5], QStringLiteral("old-account-pw"));
    store.writeProxy(store.readProxy());
    store.writeUser(store.readUser());
    const QSettings raw(key("HKEY_CURRENT_USER"), QSettings::NativeFormat);
    QVERIFY(raw.value("Proxy/Password").toString().startsWith(QLatin1String("dpapi1:")));
    QVERIFY(raw.value("USER/U_5").toString().startsWith(QLatin1String("dpapi1:")));
    QCOMPARE(SettingsStore().readUser()[5], QStringLiteral("old-account-pw"));
}

// The fallback works value by value: U_0 exists only for the machine and is read from there, while
// U_1 exists in both places and the user's text wins.
void TestRegistrySettings::machineValuesReadWhereUserHasNone() {
    TestEnv env;
    {
        QSettings machine(key("HKEY_LOCAL_MACHINE"), QSettings::NativeFormat);
        machine.setValue("Proxy/Address", "machine.proxy");
        machine.setValue("Proxy/Password", "machine-pw");
        machine.setValue("USER/U_0", "Фирма для всех");
        machine.setValue("USER/U_1", "Адрес для всех");
        // Without the sync, status() might not yet report a refused write to the machine key, and
        // the test would fail instead of being skipped.
        machine.sync();
        if (machine.status() != QSettings::NoError)
            QSKIP("HKEY_LOCAL_MACHINE cannot be written here");
    }
    {
        QSettings user(key("HKEY_CURRENT_USER"), QSettings::NativeFormat);
        user.setValue("USER/U_1", "Мой адрес");
    }
    SettingsStore store;
    QCOMPARE(store.readProxy().Proxy, QStringLiteral("machine.proxy"));
    QCOMPARE(store.readProxy().ProxyPassword, QStringLiteral("machine-pw"));
    QCOMPARE(store.readUser()[0], QStringLiteral("Фирма для всех"));
    QCOMPARE(store.readUser()[1], QStringLiteral("Мой адрес"));

    // Written back, the values are the user's own, the password sealed; the machine's stay.
    store.writeProxy(store.readProxy());
    const QSettings user(key("HKEY_CURRENT_USER"), QSettings::NativeFormat);
    QCOMPARE(user.value("Proxy/Address").toString(), QStringLiteral("machine.proxy"));
    QVERIFY(user.value("Proxy/Password").toString().startsWith(QLatin1String("dpapi1:")));
    QSettings machine(key("HKEY_LOCAL_MACHINE"), QSettings::NativeFormat);
    QCOMPARE(machine.value("Proxy/Password").toString(), QStringLiteral("machine-pw"));
    // Empties the machine key, so that later reads do not fall back to these values.
    machine.clear();
}

void TestRegistrySettings::browserProxyFromInternetSettings_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("host and port") << "proxy.example:3128"
                                   << "proxy.example"
                                   << "3128";
    // The split is at the first colon. With none, the whole text becomes the port and the host
    // stays empty.
    QTest::newRow("no colon") << "8080"
                              << ""
                              << "8080";
    // Only the first colon counts: "http=a" is the host, and everything after it, later colons
    // included, is the port.
    QTest::newRow("several protocols") << "http=a:1;https=b:2"
                                       << "http=a"
                                       << "1;https=b:2";
}

void TestRegistrySettings::browserProxyFromInternetSettings() {
    QFETCH(QString, value);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QSettings internet(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"),
        QSettings::NativeFormat);
    // An invalid QVariant means the value did not exist, which is different from an empty one; it
    // decides below between restoring and removing.
    const QVariant before = internet.value("ProxyServer");
    internet.setValue("ProxyServer", value);
    internet.sync();
    QString gotHost, gotPort;
    const bool found = BrowserProxy(gotHost, gotPort);
    // Restored before the checks, because a failing QVERIFY or QCOMPARE returns at once and would
    // leave the test's proxy in the user's settings.
    if (before.isValid())
        internet.setValue("ProxyServer", before);
    else
        internet.remove("ProxyServer");
    QVERIFY(found);
    QCOMPARE(gotHost, host);
    QCOMPARE(gotPort, port);
}

// Nothing here needs a window, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestRegistrySettings)
#include "tst_registrysettings.moc"
