/*
 * Checks what the program decides at start from its arguments, the signed profile, the lab marker
 * file and the stored settings. A test lays out these files in a TestEnv, calls DecideStartup and
 * inspects the returned decisions; ApplyStartup then carries them into the App values. Decisions
 * are a snapshot, so a test that changes a file has to decide again. The last tests run the admin
 * and command-line programs as separate processes against the same folders.
 */
#include "ProcessRun.h"
#include "Programs.h"
#include "TestEnv.h"
#include "app/DeploymentProfile.h"
#include "app/KeyFile.h"
#include "app/Startup.h"
#include "common/AppValues.h"
#include "lab/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

namespace {

// Creates the folders on the way, so callers need no setup. A failed check leaves only this
// helper; the calling test carries on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void writeProfile(const TestEnv& env, const QString& host) {
    // Signed with the built-in keys, the pair that startup checks against; another pair would make
    // it fall back to the default server.
    writeFile(ProfileFileName(env.dataDir()), DeploymentProfile::write({host, {}}, App::KeyMaterial()));
}

const QString DefaultServer = App::DefaultServer();

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void noProfile();
    void profileSwitches_data();
    void profileSwitches();
    void orderNumberArguments_data();
    void orderNumberArguments();
    void tamperedProfileIsIgnored();
    void unreadableProfileIsReported();
    void labModeSavePath();
    void captionCarriesVersion();
    void settingsAndShutdown();
    void adminProfileReadBack();
    void adminKeygenAndVerify();
    void cliInfo();
};

void TestStartup::noProfile() {
    TestEnv env;
    const TStartupDecisions d = DecideStartup({});
    // A profile that does not exist is a normal start, not an error.
    QVERIFY(d.profileError.isEmpty());
    QCOMPARE(d.SERVER, DefaultServer);
    QVERIFY(!d.IsMorvik);
    QVERIFY(!d.IsZoradu);
    QCOMPARE(d.btnDesignerCaption, QStringLiteral("Спец. заказ"));
    QVERIFY(d.btnDesignerEnabled);
    QVERIFY(d.hiddenButtons.isEmpty());
    QVERIFY(!d.FolderSelectBtnVisible);
    QVERIFY(!d.labMode);
    QCOMPARE(d.SYSTEMPATH, env.systemDir());
    QCOMPARE(d.SavePath, env.root() + QStringLiteral("/home/Documents/save"));
    // Deciding only reads: it must not leave a settings file behind. dataDir() already ends in a
    // slash, while systemDir() does not.
    QVERIFY(!QFile::exists(env.dataDir() + QStringLiteral("pravix.ini")));
}

// The host name drives the switches. "kadrum" disables the designer button unless an order number
// is given, "morvik" changes its caption, and "zoradu" hides three buttons.
void TestStartup::profileSwitches_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("marker");
    QTest::addColumn<bool>("morvik");
    QTest::addColumn<bool>("zoradu");
    QTest::addColumn<bool>("designerEnabled");
    QTest::addColumn<bool>("folderVisible");

    QTest::newRow("kadrum, no argument")
        << "print.kadrum.example" << QStringList() << false << false << false << false << false;
    QTest::newRow("kadrum, one argument")
        << "print.kadrum.example" << QStringList{"1C-0042"} << false << false << false << true << false;
    // An argument of blanks counts as none, so the button stays disabled as in the first row.
    QTest::newRow("kadrum, blank argument")
        << "print.kadrum.example" << QStringList{"  "} << false << false << false << false << false;
    // The names are looked for anywhere in the host, so one host can set both switches.
    QTest::newRow("morvik and zoradu")
        << "morvik.zoradu.example" << QStringList() << false << true << true << true << false;
    QTest::newRow("zoradu with lab marker")
        << "zoradu.example" << QStringList() << true << false << true << true << true;
    // None of the three names matches in this spelling, so even the designer button stays enabled.
    QTest::newRow("tests are case-sensitive")
        << "MORVIK.Zoradu.KADRUM" << QStringList() << false << false << false << true << false;
}

void TestStartup::profileSwitches() {
    QFETCH(QString, host);
    QFETCH(QStringList, args);
    QFETCH(bool, marker);
    QFETCH(bool, morvik);
    QFETCH(bool, zoradu);
    QFETCH(bool, designerEnabled);
    QFETCH(bool, folderVisible);

    TestEnv env;
    writeProfile(env, host);
    // The presence of the file is what counts: one byte that is no library at all switches lab
    // mode on.
    if (marker)
        writeFile(env.systemDir() + QStringLiteral("/smaillib32.dll"), "x");
    const TStartupDecisions d = DecideStartup(args);
    QCOMPARE(d.SERVER, host);
    QCOMPARE(d.IsMorvik, morvik);
    QCOMPARE(d.IsZoradu, zoradu);
    QCOMPARE(d.btnDesignerCaption, morvik ? QStringLiteral("Сувенирка") : QStringLiteral("Спец. заказ"));
    QCOMPARE(d.btnDesignerEnabled, designerEnabled);
    const QStringList hidden = zoradu ? QStringList{"PriceBtn", "TotalBtn", "SaveBtn"} : QStringList();
    QCOMPARE(d.hiddenButtons, hidden);
    QCOMPARE(d.FolderSelectBtnVisible, folderVisible);
    QCOMPARE(d.labMode, marker);
}

void TestStartup::orderNumberArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("order1c");
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("one") << QStringList{"A-17"} << QStringLiteral("A-17");
    // Only a sole argument is taken as the order number. With two there is no telling which is
    // meant, so the result is empty.
    QTest::newRow("two") << QStringList{"A-17", "B-18"} << QString();
}

void TestStartup::orderNumberArguments() {
    QFETCH(QStringList, args);
    QFETCH(QString, order1c);
    TestEnv env;
    const TStartupDecisions d = DecideStartup(args);
    QCOMPARE(d.Order1C, order1c);
    // From here on the number and the server are read through App, as the rest of the program sees
    // them.
    ApplyStartup(d);
    QCOMPARE(App::Order1C(), order1c);
    QCOMPARE(App::SERVER(), DefaultServer);
}

void TestStartup::tamperedProfileIsIgnored() {
    TestEnv env;
    QByteArray profile =
        DeploymentProfile::write({QStringLiteral("zoradu.kadrum.example"), {}}, App::KeyMaterial());
    // Flips one bit in the encrypted body, three bytes from the end, so the signature no longer
    // fits.
    profile[profile.size() - 3] = static_cast<char>(profile[profile.size() - 3] ^ 0x40);
    writeFile(ProfileFileName(env.dataDir()), profile);
    const TStartupDecisions d = DecideStartup({});
    // A bad signature is passed over silently and the default server is used. The host would have
    // hidden buttons, so the empty list shows that nothing of it was taken.
    QVERIFY(d.profileError.isEmpty());
    QCOMPARE(d.SERVER, DefaultServer);
    QVERIFY(!d.IsZoradu);
    QVERIFY(d.btnDesignerEnabled);
    QVERIFY(d.hiddenButtons.isEmpty());
}

void TestStartup::unreadableProfileIsReported() {
    TestEnv env;
    // A folder in the profile's place exists but cannot be opened as a file, even by root.
    QVERIFY(QDir().mkpath(ProfileFileName(env.dataDir())));
    const TStartupDecisions d = DecideStartup({});
    // Unlike a bad signature, a profile that is there but cannot be opened has to be reported.
    QVERIFY(!d.profileError.isEmpty());
}

void TestStartup::labModeSavePath() {
    TestEnv env;
    writeFile(env.systemDir() + QStringLiteral("/smaillib32.dll"), "x");
    // Lab mode without pravix.ini falls back to the same folder as customer mode.
    QCOMPARE(DecideStartup({}).SavePath, env.root() + QStringLiteral("/home/Documents/save"));
    writeFile(env.dataDir() + QStringLiteral("pravix.ini"), "[main]\nsavepath=/srv/lab/orders\n");
    const TStartupDecisions d = DecideStartup({});
    QVERIFY(d.labMode);
    QCOMPARE(d.SavePath, QStringLiteral("/srv/lab/orders"));

    // Customer mode never reads the lab's file.
    QFile::remove(env.systemDir() + QStringLiteral("/smaillib32.dll"));
    QCOMPARE(DecideStartup({}).SavePath, env.root() + QStringLiteral("/home/Documents/save"));
}

void TestStartup::captionCarriesVersion() {
    TestEnv env;
    const QString caption = DecideStartup({}).caption;
    QCOMPARE(caption, App::MainCaption());
    // The blank followed by {3} asks for exactly three spaces, then comes a version of four
    // numbers, such as 1.2.3.4. The last check ties those digits to the program's own version.
    const QRegularExpression form(QStringLiteral("^Модуль Оптовой Фотопечати {3}\\d+\\.\\d+\\.\\d+\\.\\d+$"));
    QVERIFY2(form.match(caption).hasMatch(), qPrintable(caption));
    QVERIFY(caption.endsWith(QStringLiteral("   ") + App::FileVersion()));
}

void TestStartup::settingsAndShutdown() {
    TestEnv env;
    TStartupDecisions d = DecideStartup({});
    // Nothing is stored yet, so the proxy equals a default-constructed one and the user slots are
    // empty.
    QCOMPARE(d.proxy, TProxySettings());
    for (const QString& slot : d.USER)
        QVERIFY(slot.isEmpty());

    // The position is the meaning: slot 0 is the company and slot 5 the password, the two checked
    // at the end.
    SettingsStore().writeUser({"ООО Фото", "Адрес", "", "", "a@b.example", "secret"});
    WriteShutdownSettings(
        {QStringLiteral("proxy.local"), QStringLiteral("3128"), QStringLiteral("u"), QStringLiteral("pw")});
    // The earlier decisions still hold the empty settings, so they are made afresh after both
    // writes.
    d = DecideStartup({});
    QCOMPARE(d.proxy.Proxy, QStringLiteral("proxy.local"));
    QCOMPARE(d.proxy.ProxyPassword, QStringLiteral("pw"));
    ApplyStartup(d);
    QCOMPARE(App::USER()[0], QStringLiteral("ООО Фото"));
    QCOMPARE(App::USER()[5], QStringLiteral("secret"));
}

void TestStartup::adminProfileReadBack() {
    TestEnv env;
    // The folder is made here because the admin program gets a finished path and this test does
    // not go through writeFile().
    QDir().mkpath(env.dataDir());
    const ProcessRun run = RunProcess(
        PravixAdminBin(), {"profile", "--host", "shop.morvik.example", "-o", ProfileFileName(env.dataDir())});
    QCOMPARE(run.exitCode, 0);
    // No key file was named, so the program signed with the built-in pair and startup accepts the
    // result.
    const TStartupDecisions d = DecideStartup({});
    QCOMPARE(d.SERVER, QStringLiteral("shop.morvik.example"));
    QVERIFY(d.IsMorvik);
    QCOMPARE(d.btnDesignerCaption, QStringLiteral("Сувенирка"));
}

void TestStartup::adminKeygenAndVerify() {
    TestEnv env;
    const QString keys = env.root() + QStringLiteral("/deploy.keys");
    const QString profile = env.root() + QStringLiteral("/deploy.cert");
    const QString admin = PravixAdminBin();
    QCOMPARE(RunProcess(admin, {"keygen", "-o", keys}).exitCode, 0);
    // The file holds the private exponent, so neither the group nor others may read it.
    QCOMPARE(QFile::permissions(keys) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    QFile keyFile(keys);
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const auto pair = KeyFile::parse(keyFile.readAll());
    QVERIFY(pair);
    QCOMPARE(pair->N.size(), 45);
    QCOMPARE(pair->E.size(), 6);

    QCOMPARE(RunProcess(admin, {"profile", "--host", "lab.example", "--keys", keys, "-o", profile}).exitCode,
             0);
    ProcessRun run = RunProcess(admin, {"verify", profile, "--keys", keys});
    QCOMPARE(run.exitCode, 0);
    // Standard output carries just the host and a line end, which lets a script use it directly.
    QCOMPARE(run.out.trimmed(), QByteArray("lab.example"));

    // The same profile without --keys is checked against the built-in pair and refused. The reason
    // goes to standard error and standard output stays empty, so no host can be picked up by
    // mistake.
    run = RunProcess(admin, {"verify", profile});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains("signature"));
    QVERIFY(run.out.isEmpty());

    // Exit code 2 marks a wrong call, here the absent --host, while 1 means that the work itself
    // failed.
    QCOMPARE(RunProcess(admin, {"profile", "-o", profile}).exitCode, 2);
    QCOMPARE(RunProcess(admin, {"verify", env.root() + QStringLiteral("/missing.cert")}).exitCode, 1);
}

void TestStartup::cliInfo() {
    TestEnv env;
    writeProfile(env, QStringLiteral("zoradu.example"));
    writeFile(env.systemDir() + QStringLiteral("/smaillib32.dll"), "x");
    // The child process finds the profile and the marker because it inherits the folders of this
    // TestEnv.
    const ProcessRun run = RunProcess(PravixCliBin(), {"info"});
    QCOMPARE(run.exitCode, 0);
    const QString out = QString::fromUtf8(run.out);
    QVERIFY2(out.contains(QStringLiteral("server=zoradu.example\n")), qPrintable(out));
    QVERIFY(out.contains(QStringLiteral("mode=lab\n")));
    QVERIFY(
        out.contains(QStringLiteral("savepath=") + env.root() + QStringLiteral("/home/Documents/save\n")));
    QVERIFY(out.contains(QStringLiteral("version=") + App::FileVersion() + QLatin1Char('\n')));
    // A value that is not set still gets its line, with nothing after the equals sign.
    QVERIFY(out.contains(QStringLiteral("order1c=\n")));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
