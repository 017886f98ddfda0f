/*
 * Tests the settings from the stored file up to the window and the command line programs. The
 * lower tests write through one SettingsStore and read through another, or look at the raw INI
 * bytes, so that a value merely held in memory cannot pass for a saved one. The window tests hand
 * their clicks to DriveModal, then call Options, and check the in-memory values, the file and the
 * reload count once it returns. The last tests run the real programs as child processes and read
 * the outcome through the store. Environment variables and App::USER() are shared by the whole
 * process, so tests set them up themselves.
 */
#include "ProcessRun.h"
#include "Programs.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "common/AppValues.h"
#include "common/DataProtection.h"
#include "common/Errors.h"
#include "common/gui/ModalDriver.h"
#include "lab/SettingsStore.h"
#include "lab/gui/OptionU.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The order matters, since index n is stored as USER/U_n: slot 4 is the e-mail address and slot 5
// the account password, the one slot that is stored protected.
const std::array<QString, 6> SampleUser = {"ООО «Снимок»", "Тверская, 1",     "+7 495 000",
                                           "Ирина",        "shop@example.ru", "acc-pass-7731"};
const TProxySettings SampleProxy = {"proxy.local", "3128", "puser", "proxy-pass-5519"};

// Records what the lock prompt asked and whether it was masked; answers from a list.
class LockPrompt final : public DialogHandler {
public:
    // Installs itself as the dialog handler for its own lifetime and puts the former one back at
    // the end. Two prompts alive together must therefore end in reverse order of creation.
    LockPrompt() : m_previous(SetDialogHandler(this)) {}
    ~LockPrompt() override { SetDialogHandler(m_previous); }
    QStringList answers;
    QStringList asked;
    bool masked = false;
    int messages = 0;
    // The comma expression counts the message first and then answers No.
    int confirm(const QString&) override { return ++messages, mrNo; }
    void showError(const QString&) override { ++messages; }
    void showInfo(const QString&) override { ++messages; }
    QString getInputString(const QString& caption, const QString& prompt, const QString& defaultText,
                           bool isMasked) override {
        // The three texts are joined with bars so that one comparison covers them; an empty
        // default leaves a bar at the end.
        asked << caption + QLatin1Char('|') + prompt + QLatin1Char('|') + defaultText;
        masked = isMasked;
        // With no answers left, the default text is returned, as if the user had accepted the
        // prompt unchanged.
        return answers.isEmpty() ? defaultText : answers.takeFirst();
    }

private:
    DialogHandler* m_previous;
};

// A temp tree with the sample user and proxy in memory, ready for one run of the settings window.
struct SampleOptions {
    // Must stay the first member: members are built in order and destroyed in reverse, so the temp
    // tree is there before the store is made and outlasts it.
    TestEnv env;
    LockPrompt prompt;
    TProxySettings current = SampleProxy;
    SettingsStore store;
    int reloads = 0;

    // App::USER() is global and keeps what an earlier test left in it, hence the fresh assignment
    // for each sample.
    SampleOptions() { App::USER() = SampleUser; }
    // Opens the settings window as the main window does, counting the reloads it asks for.
    void open() {
        Options(nullptr, store, current, [this] {
            ++reloads;
            return QString();
        });
    }
};

// Searches the whole widget tree below the form and gives null when no line edit has that name;
// dialogLayout relies on the null to report a missing field.
QLineEdit* field(QWidget* form, const char* name) {
    return form->findChild<QLineEdit*>(QLatin1String(name));
}

// A missing button marks the test as failed, but QVERIFY returns only from this helper, so the
// caller carries on with its next step.
void press(QWidget* form, const char* name) {
    auto* button = form->findChild<QPushButton*>(QLatin1String(name));
    QVERIFY(button);
    button->click();
}

} // namespace

// QtTest runs the slots in the order declared here, and a slot ending in _data supplies the rows
// for its namesake. The tests that touch stored settings each build their own TestEnv, so none
// depends on what another has written.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void emptySettingsReadEmpty();
    void passwordsStoredProtected();
    void legacyClearPasswordsAccepted();
    void undecryptableValuesReadEmpty_data();
    void undecryptableValuesReadEmpty();
    void unwritableSettingsRaise();
    void lockCode_data();
    void lockCode();
    void browserProxy_data();
    void browserProxy();
    void gnomeProxy_data();
    void gnomeProxy();
    void dialogLayout();
    void optionsSavesAndReloads();
    void optionsCancelStillReloads();
    void optionsLocked();
    void cliSettings();
    void cliSettingsLocked();
};

// With no file yet, reading gives defaults and raises nothing. With no lock set, checkLock accepts
// even an empty code, so callers need no separate hasLock() test first.
void TestSettings::emptySettingsReadEmpty() {
    TestEnv env;
    SettingsStore store;
    QCOMPARE(store.fileName(), env.root() + QStringLiteral("/config/Kadrum-OPT.ini"));
    QCOMPARE(store.readProxy(), TProxySettings());
    QVERIFY(store.readProxy().ProxyPort.isEmpty());
    for (const QString& slot : store.readUser())
        QVERIFY(slot.isEmpty());
    QVERIFY(!store.hasLock());
    QVERIFY(store.checkLock(QString()));
}

void TestSettings::passwordsStoredProtected() {
    TestEnv env;
    {
        // The inner block ends this store before the next one opens, so the values compared below
        // come from the file.
        SettingsStore store;
        store.writeProxy(SampleProxy);
        store.writeUser(SampleUser);
    }
    SettingsStore store;
    QCOMPARE(store.readProxy(), SampleProxy);
    QCOMPARE(store.readUser(), SampleUser);

    const QByteArray ini = fileBytes(store.fileName());
    QVERIFY(!ini.contains("acc-pass-7731"));
    QVERIFY(!ini.contains("proxy-pass-5519"));
    // The "dp1:" mark shows that the passwords were written in protected form, and the next two
    // checks show that ordinary values stay readable.
    QVERIFY(ini.contains("dp1:"));
    QVERIFY(ini.contains("proxy.local"));
    QVERIFY(ini.contains("shop@example.ru"));
    const QSettings raw(store.fileName(), QSettings::IniFormat);
    QCOMPARE(raw.value("Proxy/Port").toString(), QStringLiteral("3128"));
    QCOMPARE(raw.value("USER/U_0").toString(), SampleUser[0]);

    const QString keyFile = env.root() + QStringLiteral("/config/Kadrum-OPT.key");
    // Gathers the six permission bits for group and others. The mask must come out empty: a key
    // file with mode 0600 passes, while 0640 fails on ReadGroup.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(keyFile) & others, QFileDevice::Permissions());
    QVERIFY(QFile::permissions(keyFile) & QFileDevice::ReadOwner);
    // The key file holds exactly 32 raw bytes, with no header or line end.
    QCOMPARE(fileBytes(keyFile).size(), 32);
}

// Unmarked passwords are read as they stand, and writing the same values back replaces the clear
// text in the file with protected text.
void TestSettings::legacyClearPasswordsAccepted() {
    TestEnv env;
    {
        // The temporary store only supplies the file name. The raw settings reach the disk when
        // this block ends, before the store below reads them.
        QSettings raw(SettingsStore().fileName(), QSettings::IniFormat);
        raw.setValue("Proxy/Password", "old-proxy-pw");
        raw.setValue("USER/U_5", "old-account-pw");
    }
    SettingsStore store;
    QCOMPARE(store.readProxy().ProxyPassword, QStringLiteral("old-proxy-pw"));
    QCOMPARE(store.readUser()[5], QStringLiteral("old-account-pw"));

    store.writeProxy(store.readProxy());
    store.writeUser(store.readUser());
    const QByteArray ini = fileBytes(store.fileName());
    QVERIFY(!ini.contains("old-proxy-pw"));
    QVERIFY(!ini.contains("old-account-pw"));
    QCOMPARE(SettingsStore().readUser()[5], QStringLiteral("old-account-pw"));
}

void TestSettings::undecryptableValuesReadEmpty_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("dropKey");
    // The first two rows break the format: one is not base64 after the mark, and "AAAA" decodes to
    // just three bytes. The third is well-formed base64 of forty bytes that were never encrypted
    // with this key.
    QTest::newRow("not base64") << "dp1:@@@###" << false;
    QTest::newRow("too short") << "dp1:AAAA" << false;
    QTest::newRow("wrong tag") << QString("dp1:" + QByteArray(40, 'A').toBase64()) << false;
    // Here the stored value is left as the store wrote it and only the key disappears, so the text
    // column goes unused.
    QTest::newRow("key file gone") << QString() << true;
}

void TestSettings::undecryptableValuesReadEmpty() {
    QFETCH(QString, stored);
    QFETCH(bool, dropKey);
    TestEnv env;
    SettingsStore store;
    // Writes a complete, valid set first, creating the key file as well; each row then spoils one
    // thing.
    store.writeUser(SampleUser);
    if (dropKey) {
        QVERIFY(QFile::remove(env.root() + QStringLiteral("/config/Kadrum-OPT.key")));
    } else {
        QSettings raw(store.fileName(), QSettings::IniFormat);
        raw.setValue("USER/U_5", stored);
    }
    const auto user = SettingsStore().readUser();
    // A password that cannot be decrypted reads as empty without an exception, and its neighbours
    // are unaffected: slot 4 still holds the address.
    QVERIFY(user[5].isEmpty());
    QCOMPARE(user[4], SampleUser[4]);

    // A fresh write works again afterwards.
    SettingsStore().writeUser(SampleUser);
    // In the row without a key file this also shows that writing makes a new key, which a separate
    // store can then use.
    QCOMPARE(SettingsStore().readUser()[5], SampleUser[5]);
}

void TestSettings::unwritableSettingsRaise() {
    TestEnv env;
    // A file where the configuration folder should be: no write can succeed, even as root.
    const QString blocked = env.root() + QStringLiteral("/blocked");
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Set after TestEnv and before the store is made, so that this store takes its path from the
    // blocked location.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocked));
    SettingsStore store;
    // Reading from the unusable location still gives defaults; only the writes below raise.
    QCOMPARE(store.readProxy(), TProxySettings());
    TProxySettings current;
    QVERIFY_THROWS_EXCEPTION(PravixError, SaveOptions(store, {SampleUser, {"h", "1", "", ""}}, current));
    QVERIFY_THROWS_EXCEPTION(PravixError, store.writeProxy(SampleProxy));
    QVERIFY_THROWS_EXCEPTION(PravixError, store.setLock(QStringLiteral("code")));
}

// The code must match character for character: blanks are not trimmed and case is not folded. An
// empty entry, which is what a cancelled prompt amounts to, does not open a lock that is set.
void TestSettings::lockCode_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("opens");
    QTest::newRow("exact") << "Код 42" << true;
    QTest::newRow("leading blank") << " Код 42" << false;
    QTest::newRow("trailing blank") << "Код 42 " << false;
    QTest::newRow("other case") << "код 42" << false;
    QTest::newRow("cancelled") << "" << false;
}

void TestSettings::lockCode() {
    QFETCH(QString, typed);
    QFETCH(bool, opens);
    TestEnv env;
    SettingsStore store;
    store.setLock(QStringLiteral("Код 42"));
    QVERIFY(store.hasLock());
    // A new store does the checking, so the result rests on what setLock saved and not on the
    // first object's memory.
    QCOMPARE(SettingsStore().checkLock(typed), opens);
    const QByteArray ini = fileBytes(store.fileName());
    // The file names the hash method, argon2id, and does not contain the code itself.
    QVERIFY(ini.contains("argon2id"));
    QVERIFY(!ini.contains(QStringLiteral("Код 42").toUtf8()));
    store.clearLock();
    QVERIFY(!SettingsStore().hasLock());
}

void TestSettings::browserProxy_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("host:port") << QByteArray("proxy.corp:8080") << "proxy.corp"
                               << "8080";
    // As on Windows, text without a scheme is split at the first colon, and text without any colon
    // goes entirely to the port.
    QTest::newRow("no colon") << QByteArray("proxy.corp") << ""
                              << "proxy.corp";
    QTest::newRow("several protocols") << QByteArray("http=a.corp:80;https=b.corp:443") << "http=a.corp"
                                       << "80;https=b.corp:443";
    QTest::newRow("url with credentials") << QByteArray("http://u:p@10.0.0.5:3128/") << "10.0.0.5"
                                          << "3128";
}

void TestSettings::browserProxy() {
    QFETCH(QByteArray, value);
    QFETCH(QString, host);
    QFETCH(QString, port);
    TestEnv env;
    QString h = "x", p = "y";
    // With the variable not set, no proxy may be found; this shows that the success below is due
    // to the variable.
    QVERIFY(!BrowserProxy(h, p));
    qputenv("http_proxy", value);
    QVERIFY(BrowserProxy(h, p));
    // Unset before the comparisons, because a failing one returns at once and would leave the
    // proxy to the tests that follow.
    qunsetenv("http_proxy");
    QCOMPARE(h, host);
    QCOMPARE(p, port);
}

void TestSettings::gnomeProxy_data() {
    QTest::addColumn<QByteArray>("keyfile");
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    const QByteArray manual =
        "[system/proxy]\nmode='manual'\n\n[system/proxy/http]\nhost='gnome.lan'\nport=3128\n";
    QTest::newRow("manual proxy") << manual << QByteArray() << true << "gnome.lan"
                                  << "3128";
    // A host and port are still present, but mode 'none' overrules them. "x" and "y" are the
    // values the test puts in beforehand, so expecting them shows that a failed search leaves its
    // outputs alone.
    QTest::newRow("proxy switched off") << QByteArray("[system/proxy]\nmode='none'\n\n[system/proxy/http]\n"
                                                      "host='gnome.lan'\nport=3128\n")
                                        << QByteArray() << false << "x"
                                        << "y";
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << false << "x"
                                 << "y";
    // Both sources are filled here, and http_proxy wins over the desktop's gnome.lan.
    QTest::newRow("the environment first") << manual << QByteArray("env.lan:8080") << true << "env.lan"
                                           << "8080";
}

void TestSettings::gnomeProxy() {
    QFETCH(QByteArray, keyfile);
    QFETCH(QByteArray, environment);
    QFETCH(bool, found);
    QFETCH(QString, host);
    QFETCH(QString, port);
    if (QStandardPaths::findExecutable("gsettings").isEmpty())
        QSKIP("gsettings is not installed");
    TestEnv env;
    if (!keyfile.isEmpty()) {
        // GLib's keyfile backend looks for its settings at this place below the configuration
        // folder.
        const QString path = env.root() + "/config/glib-2.0/settings/keyfile";
        // QFile does not create missing folders, so the path must exist before the file is opened.
        QDir().mkpath(QFileInfo(path).path());
        // Local to this block, so the file is closed and its buffer written out before
        // BrowserProxy looks for the settings.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(keyfile);
    }
    if (!environment.isEmpty())
        qputenv("http_proxy", environment);
    QString h = "x", p = "y";
    const bool result = BrowserProxy(h, p);
    qunsetenv("http_proxy");
    QCOMPARE(result, found);
    QCOMPARE(h, host);
    QCOMPARE(p, port);
}

void TestSettings::dialogLayout() {
    TOptionForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Настройки программы"));
    for (const char* name : {"Edit971", "Edit972", "Edit973", "Edit974", "Edit975", "Edit978", "Edit979",
                             "Edit9710", "Edit9711", "Edit9712"})
        QVERIFY2(field(&form, name), name);
    QCOMPARE(field(&form, "Edit978")->echoMode(), QLineEdit::Password);
    QCOMPARE(field(&form, "Edit9712")->echoMode(), QLineEdit::Password);
    QCOMPARE(field(&form, "Edit975")->echoMode(), QLineEdit::Normal);
    for (const char* name : {"Edit978", "Edit9712"}) {
        field(&form, name)->setText(QStringLiteral("pw1"));
        // Three typed characters show as three asterisks, which fixes the mask character as well
        // as the hiding.
        QCOMPARE(field(&form, name)->displayText(), QStringLiteral("***"));
    }
    QStringList groups;
    for (auto* box : form.findChildren<QGroupBox*>())
        groups << box->title();
    // The comparison includes the order: findChildren lists siblings in the order they were added,
    // so the company group must come first.
    QCOMPARE(groups, (QStringList{"Информация о предприятии", "Информация о подключении к Internet"}));
    QCOMPARE(form.findChild<QPushButton*>("ToolbarButton971")->text(), QStringLiteral("Сохранить настройки"));
    QCOMPARE(form.findChild<QPushButton*>("ToolbarButton972")->text(), QStringLiteral("Отмена"));
    // The hint says where the proxy comes from on this desktop, "настройки" spelt right.
    QCOMPARE(form.findChild<QPushButton*>("ToolbarButton973")->toolTip(),
             QStringLiteral("Взять настройки прокси из системы (переменная http_proxy или настройки GNOME)"));
    form.setValues({SampleUser, SampleProxy});
    // What setValues puts into the form must come back unchanged from values(), both passwords
    // included.
    QCOMPARE(form.values(), (TOptionValues{SampleUser, SampleProxy}));
}

void TestSettings::optionsSavesAndReloads() {
    SampleOptions options;
    qputenv("http_proxy", "gateway.lan:8118");
    // The steps are handed over before open() is called, because they have to run while the window
    // is up; by the time open() returns it has closed.
    DriveModal([](QWidget* form) {
        field(form, "Edit971")->setText(QStringLiteral("ЗАО Кадр"));
        field(form, "Edit978")->setText(QStringLiteral("new-acc-pass"));
        // Takes over only the host and port from http_proxy. The proxy's user and password keep
        // the values the form was opened with, as the next four checks show.
        press(form, "ToolbarButton973");
        QCOMPARE(field(form, "Edit979")->text(), QStringLiteral("gateway.lan"));
        QCOMPARE(field(form, "Edit9710")->text(), QStringLiteral("8118"));
        QCOMPARE(field(form, "Edit9711")->text(), SampleProxy.ProxyUsername);
        QCOMPARE(field(form, "Edit9712")->text(), SampleProxy.ProxyPassword);
        press(form, "ToolbarButton971");
    });
    options.open();
    // The variable must last until open() returns, since it is read when the button is pressed
    // inside the window.
    qunsetenv("http_proxy");
    QCOMPARE(options.reloads, 1);
    // No lock is set in this tree, so the window opens without asking for a code.
    QVERIFY(options.prompt.asked.isEmpty());
    QCOMPARE(options.prompt.messages, 0);
    QCOMPARE(App::USER()[0], QStringLiteral("ЗАО Кадр"));
    QCOMPARE(App::USER()[5], QStringLiteral("new-acc-pass"));
    QCOMPARE(options.current.Proxy, QStringLiteral("gateway.lan"));
    QCOMPARE(options.current.ProxyPort, QStringLiteral("8118"));
    QCOMPARE(options.current.ProxyUsername, SampleProxy.ProxyUsername);
    const SettingsStore reread;
    // Saving has to update three places alike: the global user values, the caller's proxy settings
    // and the file.
    QCOMPARE(reread.readUser(), App::USER());
    QCOMPARE(reread.readProxy(), options.current);
    QVERIFY(!fileBytes(reread.fileName()).contains("new-acc-pass"));
}

// Cancel drops the edits but still asks for one reload. The settings file must not even come into
// being, so opening and cancelling writes nothing.
void TestSettings::optionsCancelStillReloads() {
    SampleOptions options;
    DriveModal([](QWidget* form) {
        QCOMPARE(field(form, "Edit975")->text(), SampleUser[4]);
        field(form, "Edit971")->setText(QStringLiteral("changed"));
        field(form, "Edit979")->setText(QStringLiteral("changed"));
        press(form, "ToolbarButton972");
    });
    options.open();
    QCOMPARE(options.reloads, 1);
    QCOMPARE(App::USER(), SampleUser);
    QCOMPARE(options.current, SampleProxy);
    QVERIFY(!QFile::exists(options.store.fileName()));
}

void TestSettings::optionsLocked() {
    TestEnv env;
    SettingsStore store;
    store.setLock(QStringLiteral("s3cret"));
    TProxySettings current;
    int reloads = 0;
    {
        LockPrompt prompt;
        // The blank at the end makes the code wrong. The refusal is silent: one masked prompt, no
        // message, no window and no reload.
        prompt.answers << QStringLiteral("s3cret ");
        Options(nullptr, store, current, [&] {
            ++reloads;
            return QString();
        });
        QCOMPARE(prompt.asked, QStringList{"Введите пароль|Пароль|"});
        QVERIFY(prompt.masked);
        QCOMPARE(prompt.messages, 0);
        QCOMPARE(reloads, 0);
        QVERIFY(!QApplication::activeModalWidget());
    }
    LockPrompt prompt;
    prompt.answers << QStringLiteral("s3cret");
    bool opened = false;
    DriveModal([&](QWidget* form) {
        // Recorded inside the callback, because the form is gone by the time the result can be
        // checked. It stays false if the window never appears.
        opened = form->objectName() == QLatin1String("OptionForm");
        press(form, "ToolbarButton972");
    });
    Options(nullptr, store, current, [&] {
        ++reloads;
        return QString();
    });
    QVERIFY(opened);
    QCOMPARE(reloads, 1);
}

// When both password switches are given, standard input is read line by line: the account password
// first, then the proxy password.
void TestSettings::cliSettings() {
    TestEnv env;
    const ProcessRun run =
        RunProcess(PravixCliBin(),
                   {"settings", "--company", "ИП Петров", "--email", "p@example.ru", "--password-stdin",
                    "--proxy", "10.1.1.1:3128", "--proxy-user", "pu", "--proxy-password-stdin"},
                   "cli-acc-pass\ncli-proxy-pass\n");
    QCOMPARE(run.exitCode, 0);
    SettingsStore store;
    const auto user = store.readUser();
    QCOMPARE(user[0], QStringLiteral("ИП Петров"));
    QCOMPARE(user[4], QStringLiteral("p@example.ru"));
    QCOMPARE(user[5], QStringLiteral("cli-acc-pass"));
    // The single --proxy argument is split into host and port before it is stored.
    QCOMPARE(store.readProxy(), (TProxySettings{"10.1.1.1", "3128", "pu", "cli-proxy-pass"}));
    const QByteArray ini = fileBytes(store.fileName());
    QVERIFY(!ini.contains("cli-acc-pass"));
    QVERIFY(!ini.contains("cli-proxy-pass"));

    // Values not named stay as they were.
    QCOMPARE(RunProcess(PravixCliBin(), {"settings", "--manager", "Олег"}, {}).exitCode, 0);
    const auto after = SettingsStore().readUser();
    QCOMPARE(after[3], QStringLiteral("Олег"));
    QCOMPARE(after[5], QStringLiteral("cli-acc-pass"));
    // An unknown switch ends with code 2, distinct from the 1 used when the lock refuses access.
    QCOMPARE(RunProcess(PravixCliBin(), {"settings", "--bogus"}, {}).exitCode, 2);
}

void TestSettings::cliSettingsLocked() {
    TestEnv env;
    const ProcessRun lock = RunProcess(PravixAdminBin(), {"lock"}, "lab code\n");
    QCOMPARE(lock.exitCode, 0);
    QVERIFY(SettingsStore().hasLock());

    // With a lock set, the first input line is the code. Only the line end is removed, so "lab
    // code " does not match, and the company must remain unsaved.
    ProcessRun run = RunProcess(PravixCliBin(), {"settings", "--company", "X"}, "lab code \n");
    QCOMPARE(run.exitCode, 1);
    QVERIFY(SettingsStore().readUser()[0].isEmpty());

    // The code takes the first line here, which moves the account password to the second.
    run = RunProcess(PravixCliBin(), {"settings", "--company", "X", "--password-stdin"},
                     "lab code\nthe-pass\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(SettingsStore().readUser()[0], QStringLiteral("X"));
    QCOMPARE(SettingsStore().readUser()[5], QStringLiteral("the-pass"));

    // The admin program removes the lock without being given the code; its input is empty here.
    QCOMPARE(RunProcess(PravixAdminBin(), {"lock", "--clear"}, {}).exitCode, 0);
    QVERIFY(!SettingsStore().hasLock());
    // An empty line is refused as a new code.
    QCOMPARE(RunProcess(PravixAdminBin(), {"lock"}, "\n").exitCode, 1);
}

// The tests create real widgets, so they need a full QApplication.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
