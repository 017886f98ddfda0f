#include "../design/DesignFixtures.h"
#include "BillDriver.h"
#include "LabServer.h"
#include "OrderWindow.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "app/Startup.h"
#include "app/gui/MainU.h"
#include "common/AppValues.h"
#include "common/LongWorkNotice.h"
#include "common/SleepInhibitor.h"
#include "common/gui/ModalDriver.h"
#include "lab/SettingsStore.h"
#include "lab/gui/UploadPanel.h"
#include "net/HttpUtils.h"
#include "order/DPOFU.h"
#include "order/OrderFolder.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <QVariantMap>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString SecretsName = QStringLiteral("org.freedesktop.secrets");
const std::array<QString, 6> SampleUser = {"ООО «Кадр»", "Тверская, 1",     "+7 495 000",
                                           "Ирина",      "shop@example.ru", "acc-pass-4410"};
const TProxySettings SampleProxy = {"proxy.local", "3128", "puser", "proxy-pass-8812"};

QString keyFile(const TestEnv& env) {
    return env.root() + QStringLiteral("/config/Kadrum-OPT.key");
}

bool busHasName(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
}

// A D-Bus daemon of the test's own, standing in for both the session and the system bus of this
// process and of the programs it starts, and a gnome-keyring on it when asked. Both stop with it.
class PrivateBus {
public:
    PrivateBus() {
        const QString dir = m_dir.path();
        QFile config(dir + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly)) {
            m_error = config.errorString();
            return;
        }
        // No service files: nothing is started on demand, so a keyring is there only when the test
        // starts one.
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                           "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen>\n"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n")
                .arg(dir)
                .toUtf8());
        config.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(30000)) {
            m_error = m_daemon.errorString();
            return;
        }
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(30000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (m_address.isEmpty()) {
            m_error = QStringLiteral("dbus-daemon gave no address: ") + m_daemon.readAllStandardError();
            return;
        }
        exportAddress();
    }

    // Points this process and the programs it starts at the bus.
    void exportAddress() const {
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    }

    ~PrivateBus() {
        stop(m_keyring);
        stop(m_daemon);
    }

    bool isRunning() const { return !m_address.isEmpty(); }
    QString error() const { return m_error; }
    QString address() const { return m_address; }

    // Starts gnome-keyring's secret service on the bus, its keyrings under dataHome, the login
    // keyring unlocked with a password from stdin; true once it owns its bus name.
    bool startKeyring(const QString& dataHome) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        m_keyring.setProcessEnvironment(env);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(30000))
            return false;
        m_keyring.write("keyring-test-password");
        m_keyring.closeWriteChannel();
        const bool up = QTest::qWaitFor([] { return busHasName(SecretsName); }, 30000);
        if (!up)
            qWarning() << "keyring:" << m_keyring.state() << m_keyring.readAllStandardError()
                       << m_keyring.readAllStandardOutput();
        return up;
    }

    // Stops the keyring; true once its name has left the bus.
    bool stopKeyring() {
        stop(m_keyring);
        return QTest::qWaitFor([] { return !busHasName(SecretsName); }, 30000);
    }

private:
    static void stop(QProcess& process) {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QProcess m_keyring;
    QString m_address;
    QString m_error;
};

// What the stand-in services saw; read and written from both threads.
struct Seen {
    QMutex mutex;
    QStringList notifications; // "summary|body"
    QStringList inhibits;      // "what|mode" for logind, "flags" for the portal
    int pipeEnd = -1;          // our end of the last logind inhibitor
    QStringList closedRequests;

    QStringList notified() {
        QMutexLocker lock(&mutex);
        return notifications;
    }
    QStringList inhibited() {
        QMutexLocker lock(&mutex);
        return inhibits;
    }
    QStringList closed() {
        QMutexLocker lock(&mutex);
        return closedRequests;
    }

    // Whether the last logind inhibitor is still held: its other end is open somewhere.
    bool inhibitorHeld() {
        QMutexLocker lock(&mutex);
        if (pipeEnd < 0)
            return false;
        char byte;
        const ssize_t got = ::read(pipeEnd, &byte, 1);
        return got < 0 && errno == EAGAIN;
    }
};

// The freedesktop notification service, as far as the program uses it.
class NotificationStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationStandIn(Seen& seen) : m_seen(seen) {}
public slots:
    Q_SCRIPTABLE uint Notify(const QString&, uint, const QString&, const QString& summary,
                             const QString& body, const QStringList&, const QVariantMap&, int) {
        QMutexLocker lock(&m_seen.mutex);
        m_seen.notifications << summary + QLatin1Char('|') + body;
        return uint(m_seen.notifications.size());
    }
    Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("body")}; }

private:
    Seen& m_seen;
};

// logind's manager: Inhibit hands out one end of a pipe, the other end tells when it is closed.
class LogindStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit LogindStandIn(Seen& seen) : m_seen(seen) {}
public slots:
    Q_SCRIPTABLE QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&,
                                                 const QString& mode) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return {};
        QMutexLocker lock(&m_seen.mutex);
        m_seen.inhibits << what + QLatin1Char('|') + mode;
        if (m_seen.pipeEnd >= 0)
            ::close(m_seen.pipeEnd);
        m_seen.pipeEnd = fds[0];
        QDBusUnixFileDescriptor handed(fds[1]);
        ::close(fds[1]);
        return handed;
    }

private:
    Seen& m_seen;
};

// The desktop portal's Inhibit and the Close of the request it returns.
class PortalStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    explicit PortalStandIn(Seen& seen) : m_seen(seen) {}
public slots:
    Q_SCRIPTABLE QDBusObjectPath Inhibit(const QString&, uint flags, const QVariantMap&) {
        QMutexLocker lock(&m_seen.mutex);
        m_seen.inhibits << QString::number(flags);
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1"));
    }

private:
    Seen& m_seen;
};

class PortalRequestStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    explicit PortalRequestStandIn(Seen& seen) : m_seen(seen) {}
public slots:
    Q_SCRIPTABLE void Close() {
        QMutexLocker lock(&m_seen.mutex);
        m_seen.closedRequests << QStringLiteral("1");
    }

private:
    Seen& m_seen;
};

// The stand-ins on their own connection and thread, so that the program's blocking calls are
// answered while its thread waits. Taken off the bus when destroyed.
class StandIns {
public:
    enum Service { Notifications = 1, Logind = 2, Portal = 4 };

    StandIns(const QString& address, int services) : m_name(QStringLiteral("standins%1").arg(++s_count)) {
        m_thread.start();
        QDBusConnection bus = QDBusConnection::connectToBus(address, m_name);
        auto add = [&](QObject* object, const QString& service, const QString& path) {
            object->moveToThread(&m_thread);
            m_objects.emplace_back(object);
            bus.registerService(service);
            bus.registerObject(path, object, QDBusConnection::ExportScriptableSlots);
        };
        if (services & Notifications)
            add(new NotificationStandIn(seen), QStringLiteral("org.freedesktop.Notifications"),
                QStringLiteral("/org/freedesktop/Notifications"));
        if (services & Logind)
            add(new LogindStandIn(seen), QStringLiteral("org.freedesktop.login1"),
                QStringLiteral("/org/freedesktop/login1"));
        if (services & Portal) {
            add(new PortalStandIn(seen), QStringLiteral("org.freedesktop.portal.Desktop"),
                QStringLiteral("/org/freedesktop/portal/desktop"));
            add(new PortalRequestStandIn(seen), QStringLiteral("org.freedesktop.portal.Desktop"),
                QStringLiteral("/org/freedesktop/portal/desktop/request/1"));
        }
    }

    ~StandIns() {
        QDBusConnection::disconnectFromBus(m_name);
        m_thread.quit();
        m_thread.wait();
        if (seen.pipeEnd >= 0)
            ::close(seen.pipeEnd);
    }

    Seen seen;

private:
    static inline int s_count = 0;
    QString m_name;
    QThread m_thread;
    std::vector<std::unique_ptr<QObject>> m_objects;
};

// Waits until everything this process has told the notification service so far has reached it:
// the bus keeps one sender's messages in order and the stand-in takes them in turn, so once a
// later question is answered, a notification sent before it has been seen. False without an answer.
bool notificationsDelivered() {
    const QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
    return QDBusConnection::sessionBus().call(question, QDBus::Block, 30000).type() ==
           QDBusMessage::ReplyMessage;
}

// What a new process of this test reads from the settings, after writing when asked (see
// settingsMain): the key's place, the company, the account password, the proxy password.
QStringList settingsChild(const QStringList& args) {
    const ProcessRun run =
        RunProcess(QCoreApplication::applicationFilePath(), QStringList{"--settings"} + args);
    if (run.exitCode != 0)
        return {QStringLiteral("(exit %1: %2)").arg(run.exitCode).arg(QString::fromUtf8(run.err))};
    return QString::fromUtf8(run.out).split(QLatin1Char('\n')).mid(0, 4);
}

// The child of settingsChild: "read", or "write COMPANY ACCOUNT-PASSWORD PROXY-PASSWORD" where
// "-" keeps the account password as read; prints what a new store reads afterwards. "hold COMPANY
// PROXY-PASSWORD" is a window's store: opened and read at once, it writes only after a line on
// stdin ("ready" on stdout says it is open).
int settingsMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(2);
    if (args.value(0) == QLatin1String("hold") && args.size() == 3) {
        SettingsStore store;
        TOptionValues values{store.readUser(), store.readProxy()};
        QTextStream(stdout) << "ready" << Qt::endl;
        QTextStream(stdin).readLine();
        values.USER[0] = args[1];
        values.proxy.ProxyPassword = args[2];
        TProxySettings current;
        SaveOptions(store, values, current);
        return 0;
    }
    if (args.value(0) == QLatin1String("write") && args.size() == 4) {
        SettingsStore store;
        TOptionValues values{store.readUser(), SampleProxy};
        values.USER[0] = args[1];
        if (args[2] != QLatin1String("-"))
            values.USER[5] = args[2];
        values.proxy.ProxyPassword = args[3];
        TProxySettings current;
        SaveOptions(store, values, current);
    }
    const SettingsStore store;
    const char* place = store.keyPlace() == DataProtector::KeyPlace::Keyring ? "keyring"
                        : store.keyPlace() == DataProtector::KeyPlace::File  ? "file"
                                                                             : "none";
    QTextStream out(stdout);
    out << place << '\n'
        << store.readUser()[0] << '\n'
        << store.readUser()[5] << '\n'
        << store.readProxy().ProxyPassword << '\n';
    return 0;
}

QString cliInfoKey() {
    const ProcessRun run = RunProcess(PravixCliBin(), {QStringLiteral("info")});
    for (const QByteArray& line : run.out.split('\n'))
        if (line.startsWith("key="))
            return QString::fromUtf8(line.mid(4));
    return QStringLiteral("(no key line, exit %1: %2)").arg(run.exitCode).arg(QString::fromUtf8(run.err));
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void keyringHoldsTheKey();
    void keyFileMovesIntoKeyring();
    void keyringAwayThenBack();
    void longLivedStoreAfterKeyMoved();
    void unreadablePasswordNeverSent_data();
    void unreadablePasswordNeverSent();
    void longSendIsToldAndKeepsAwake_data();
    void longSendIsToldAndKeepsAwake();
    void specialOrderIsToldAndKeepsAwake_data();
    void specialOrderIsToldAndKeepsAwake();
    void portalInhibitsWithoutLogind();
    void noServicesNoTrouble();

private:
    // Sends a three-photo order from the main window; whileSending is called again and again
    // while the photos are on their way.
    void sendFromWindow(const QStringList& labFlags, const std::function<void(TMainForm&)>& whileSending);

    TestEnv m_env;
};

namespace {
// Qt opens the session bus while the application starts: the test's own bus must be up before.
PrivateBus* TheBus = nullptr;
} // namespace

void TestDesktop::initTestCase() {
    QVERIFY2(TheBus->isRunning(), qPrintable(TheBus->error()));
    // The test tree hides the buses from everything; this test brings its own back.
    TheBus->exportAddress();
}

void TestDesktop::init() {
    for (const QString& name : {QStringLiteral("Kadrum-OPT.ini"), QStringLiteral("Kadrum-OPT.key")})
        QFile::remove(m_env.root() + QStringLiteral("/config/") + name);
    QDir(m_env.root() + QStringLiteral("/data/keyrings")).removeRecursively();
    QDir(OrderFolder()).removeRecursively();
}

void TestDesktop::cleanup() {
    QVERIFY(TheBus->stopKeyring());
    LongWorkNotice::threshold() = 20s;
}

void TestDesktop::keyringHoldsTheKey() {
    QVERIFY(TheBus->startKeyring(m_env.root() + QStringLiteral("/data")));
    QCOMPARE(settingsChild({"write", SampleUser[0], SampleUser[5], SampleProxy.ProxyPassword}),
             (QStringList{"keyring", SampleUser[0], SampleUser[5], SampleProxy.ProxyPassword}));
    QVERIFY(!QFile::exists(keyFile(m_env)));
    QFile ini(m_env.root() + QStringLiteral("/config/Kadrum-OPT.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray stored = ini.readAll();
    QVERIFY(stored.contains("dp1:"));
    QVERIFY(!stored.contains(SampleUser[5].toUtf8()));

    // Read back by a new process, and found in the keyring by another program.
    QCOMPARE(settingsChild({"read"}),
             (QStringList{"keyring", SampleUser[0], SampleUser[5], SampleProxy.ProxyPassword}));
    QCOMPARE(cliInfoKey(), QStringLiteral("keyring"));
    const ProcessRun lookup =
        RunProcess(QStringLiteral("secret-tool"), {"lookup", "server", "Kadrum-OPT", "user", keyFile(m_env)});
    QCOMPARE(lookup.exitCode, 0);
    QVERIFY(!lookup.out.isEmpty());
}

void TestDesktop::keyFileMovesIntoKeyring() {
    QCOMPARE(settingsChild({"write", SampleUser[0], SampleUser[5], SampleProxy.ProxyPassword}),
             (QStringList{"file", SampleUser[0], SampleUser[5], SampleProxy.ProxyPassword}));
    QVERIFY(QFile::exists(keyFile(m_env)));
    QCOMPARE(cliInfoKey(), keyFile(m_env));

    QVERIFY(TheBus->startKeyring(m_env.root() + QStringLiteral("/data")));
    QCOMPARE(settingsChild({"read"}),
             (QStringList{"keyring", SampleUser[0], SampleUser[5], SampleProxy.ProxyPassword}));
    QVERIFY(!QFile::exists(keyFile(m_env)));
    QCOMPARE(cliInfoKey(), QStringLiteral("keyring"));
    QCOMPARE(settingsChild({"read"}),
             (QStringList{"keyring", SampleUser[0], SampleUser[5], SampleProxy.ProxyPassword}));
}

void TestDesktop::keyringAwayThenBack() {
    QVERIFY(TheBus->startKeyring(m_env.root() + QStringLiteral("/data")));
    QCOMPARE(settingsChild({"write", SampleUser[0], SampleUser[5], SampleProxy.ProxyPassword}).value(0),
             QStringLiteral("keyring"));
    QVERIFY(TheBus->stopKeyring());

    // Without the keyring its key cannot be read. Saving other settings meanwhile keeps the account
    // password as it was stored; a new proxy password gets a key file.
    QCOMPARE(settingsChild({"read"}), (QStringList{"none", SampleUser[0], "", ""}));
    QCOMPARE(settingsChild({"write", "ООО «Кадр-2»", "-", "proxy-pass-new"}),
             (QStringList{"file", "ООО «Кадр-2»", "", "proxy-pass-new"}));
    QVERIFY(QFile::exists(keyFile(m_env)));

    // Back again: both passwords read, each under its own key; then the keyring's key alone
    // protects them.
    QVERIFY(TheBus->startKeyring(m_env.root() + QStringLiteral("/data")));
    QCOMPARE(settingsChild({"read"}),
             (QStringList{"keyring", "ООО «Кадр-2»", SampleUser[5], "proxy-pass-new"}));
    QVERIFY(!QFile::exists(keyFile(m_env)));
    QCOMPARE(settingsChild({"read"}),
             (QStringList{"keyring", "ООО «Кадр-2»", SampleUser[5], "proxy-pass-new"}));
}

void TestDesktop::longLivedStoreAfterKeyMoved() {
    // The keyring's key protects the account password; while the keyring is away a new proxy
    // password gets a key file.
    QVERIFY(TheBus->startKeyring(m_env.root() + QStringLiteral("/data")));
    QCOMPARE(settingsChild({"write", SampleUser[0], SampleUser[5], SampleProxy.ProxyPassword}).value(0),
             QStringLiteral("keyring"));
    QVERIFY(TheBus->stopKeyring());
    QCOMPARE(settingsChild({"write", SampleUser[0], "-", "proxy-pass-2"}).value(0), QStringLiteral("file"));

    // A window opens its store now, under the key file.
    QProcess window;
    window.start(QCoreApplication::applicationFilePath(),
                 {"--settings", "hold", "ООО «Окно»", "proxy-pass-3"});
    QVERIFY(window.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(window.canReadLine(), 30000);
    QCOMPARE(window.readLine(), QByteArray("ready\n"));

    // The keyring comes back; another program moves everything under its key and retires the file.
    QVERIFY(TheBus->startKeyring(m_env.root() + QStringLiteral("/data")));
    QCOMPARE(settingsChild({"read"}), (QStringList{"keyring", SampleUser[0], SampleUser[5], "proxy-pass-2"}));
    QVERIFY(!QFile::exists(keyFile(m_env)));

    // The window saves its settings: what it writes is read back by every program after it.
    window.write("save\n");
    window.closeWriteChannel();
    QVERIFY(window.waitForFinished(30000));
    QCOMPARE(window.exitCode(), 0);
    const QStringList expected{"keyring", "ООО «Окно»", SampleUser[5], "proxy-pass-3"};
    QCOMPARE(settingsChild({"read"}), expected);
    QCOMPARE(settingsChild({"read"}), expected);
}

void TestDesktop::unreadablePasswordNeverSent_data() {
    QTest::addColumn<QString>("accountPassword");
    QTest::addColumn<QString>("proxyPassword");
    QTest::addColumn<QString>("told");
    QTest::newRow("account") << SampleUser[5] << "" << AccountPasswordUnavailable;
    // The account password in the clear, as an earlier installation left it: only the proxy's is lost.
    QTest::newRow("proxy") << "-" << SampleProxy.ProxyPassword << ProxyPasswordUnavailable;
}

void TestDesktop::unreadablePasswordNeverSent() {
    QFETCH(QString, accountPassword);
    QFETCH(QString, proxyPassword);
    QFETCH(QString, told);
    QVERIFY(TheBus->startKeyring(m_env.root() + QStringLiteral("/data")));
    QCOMPARE(settingsChild({"write", SampleUser[0], accountPassword, proxyPassword}).value(0),
             QStringLiteral("keyring"));
    QVERIFY(TheBus->stopKeyring());
    {
        // The rest of the contact data a send asks for, stored in the clear as always.
        QSettings ini(m_env.root() + QStringLiteral("/config/Kadrum-OPT.ini"), QSettings::IniFormat);
        ini.setValue("USER/U_1", SampleUser[1]);
        ini.setValue("USER/U_4", SampleUser[4]);
        if (accountPassword == "-")
            ini.setValue("USER/U_5", SampleUser[5]);
    }

    LabServer lab;
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    WriteOrderEntry(OrderFolder(), "p1");
    const QList<QStringList> requests = {
        {"catalog", "--server", lab.server()},
        {"bill", "--server", lab.server()},
        {"send", "--server", lab.server(), "--place", QStringLiteral("На дом")},
    };
    for (const QStringList& args : requests) {
        const ProcessRun run = RunProcess(PravixCliBin(), args);
        QVERIFY2(run.exitCode == 1, qPrintable(args.first() + ": " + QString::fromUtf8(run.err)));
        QVERIFY2(QString::fromUtf8(run.err).contains(told), run.err.constData());
    }
    QCOMPARE(lab.requests().size(), 0);
    QVERIFY(QFile::exists(OrderFolder() + "p1.pic"));
}

void TestDesktop::sendFromWindow(const QStringList& labFlags,
                                 const std::function<void(TMainForm&)>& whileSending) {
    LabServer lab(labFlags);
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    for (const char* base : {"p1", "p2", "p3"})
        WriteOrderEntry(OrderFolder(), base);
    const auto window = OpenMainWindow(lab.server());
    TMainForm& form = *window;
    form.FormActivate();
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (form.Panel4->isVisible())
            whileSending(form);
    });
    watch.start();
    ConfirmBillAndOrder();
    form.SendOrder();
}

void TestDesktop::longSendIsToldAndKeepsAwake_data() {
    QTest::addColumn<QStringList>("labFlags");
    QTest::addColumn<int>("thresholdMs");
    QTest::addColumn<bool>("activeAtEnd");
    QTest::addColumn<QString>("notified"); // summary|part of the body; empty: no notification
    QTest::newRow("sent, user away") << QStringList{"--slow", "100"} << 0 << false
                                     << "Заказ отправлен|Ваш заказ принят.";
    QTest::newRow("failed, user away") << QStringList{"--wrong-size", "0", "--slow", "100"} << 0 << false
                                       << "Ошибка передачи данных. Несовпадение контрольной суммы файла на "
                                          "сервере.|";
    QTest::newRow("sent, user at the window") << QStringList{"--slow", "100"} << 0 << true << "";
    QTest::newRow("sent quickly") << QStringList{"--slow", "100"} << 20'000 << false << "";
}

void TestDesktop::longSendIsToldAndKeepsAwake() {
    QFETCH(QStringList, labFlags);
    QFETCH(int, thresholdMs);
    QFETCH(bool, activeAtEnd);
    QFETCH(QString, notified);
    StandIns standIns(TheBus->address(), StandIns::Notifications | StandIns::Logind);
    LongWorkNotice::threshold() = std::chrono::milliseconds(thresholdMs);
    ScriptedDialogs dialogs;

    // While the photos go out: is the inhibitor held, and the user at another window or here?
    bool heldWhileSending = false;
    QWidget elsewhere;
    sendFromWindow(labFlags, [&](TMainForm& form) {
        heldWhileSending = heldWhileSending || standIns.seen.inhibitorHeld();
        QWidget* focus = activeAtEnd ? static_cast<QWidget*>(&form) : &elsewhere;
        if (!focus->isActiveWindow()) {
            focus->show();
            QApplication::setActiveWindow(focus);
        }
    });

    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(standIns.seen.inhibited(), QStringList{"sleep|block"});
    QVERIFY(heldWhileSending);
    QVERIFY(!standIns.seen.inhibitorHeld());
    // The notification goes out without waiting for an answer: one sent has arrived once the
    // service answers a question asked after it.
    QVERIFY(notificationsDelivered());
    if (notified.isEmpty()) {
        QCOMPARE(standIns.seen.notified(), QStringList());
    } else {
        QCOMPARE(standIns.seen.notified().size(), 1);
        const QString summary = notified.section(QLatin1Char('|'), 0, 0);
        const QString bodyPart = notified.section(QLatin1Char('|'), 1);
        QCOMPARE(standIns.seen.notified().first().section(QLatin1Char('|'), 0, 0), summary);
        QVERIFY2(standIns.seen.notified().first().section(QLatin1Char('|'), 1).contains(bodyPart),
                 qPrintable(standIns.seen.notified().first()));
    }
}

void TestDesktop::specialOrderIsToldAndKeepsAwake_data() {
    QTest::addColumn<QStringList>("labFlags");
    QTest::addColumn<QString>("summary");
    QTest::newRow("confirmed") << QStringList{} << "Заказ отправлен";
    QTest::newRow("second photo refused")
        << QStringList{"--wrong-size", "3"}
        << "Ошибка связи с сервером учета заказов: Ошибка передачи файла! Несовпадение контрольной суммы!";
}

void TestDesktop::specialOrderIsToldAndKeepsAwake() {
    QFETCH(QStringList, labFlags);
    QFETCH(QString, summary);
    StandIns standIns(TheBus->address(), StandIns::Notifications | StandIns::Logind);
    LongWorkNotice::threshold() = 0ms;
    ScriptedDialogs dialogs;
    LabServer lab(labFlags);
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    QTemporaryDir photos;
    fixtures::writeNoise(photos.filePath("one.jpg"), 5000);
    fixtures::writeNoise(photos.filePath("two.jpg"), 6000);

    // Asks whether the inhibitor is held as each photo starts on its way.
    struct HeldUi : DesignSendUi {
        Seen* seen = nullptr;
        QList<bool> held;
        void status(const QString&) override {}
        void fileStarted(const QString&, qint64) override { held << seen->inhibitorHeld(); }
        void blockSent(qint64, const TUploadProgress&) override {}
        void fileDone(const TUploadProgress&) override {}
    } ui;
    ui.seen = &standIns.seen;
    TDesignOrderData data;
    data.group = "Фотокниги";
    data.product = "Фотокнига 20x20";
    data.item = TPriceItem(101, 1500);
    data.price = 1500;
    data.files = QStringList{photos.filePath("one.jpg"), photos.filePath("two.jpg")};
    data.order.place = "Пункт выдачи на Садовой";
    SendDesignOrder flow(fixtures::demoAccess(lab), QString(), ui);
    flow.setUserAway([] { return true; });
    flow.run(data);

    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(ui.held, (QList<bool>{true, true}));
    QCOMPARE(standIns.seen.inhibited(), QStringList{"sleep|block"});
    QVERIFY(!standIns.seen.inhibitorHeld());
    QTRY_COMPARE(standIns.seen.notified().size(), 1);
    QCOMPARE(standIns.seen.notified().first().section(QLatin1Char('|'), 0, 0), summary);
}

void TestDesktop::portalInhibitsWithoutLogind() {
    StandIns standIns(TheBus->address(), StandIns::Portal);
    {
        const SleepInhibitor awake(QStringLiteral("Отправка заказа"));
        QVERIFY(awake.isHeld());
        QCOMPARE(standIns.seen.inhibited(), QStringList{"4"});
        QVERIFY(standIns.seen.closed().isEmpty());
    }
    QTRY_COMPARE(standIns.seen.closed().size(), 1);
}

void TestDesktop::noServicesNoTrouble() {
    LongWorkNotice::threshold() = 0ms;
    ScriptedDialogs dialogs;
    {
        const SleepInhibitor awake(QStringLiteral("Отправка заказа"));
        QVERIFY(!awake.isHeld());
    }
    sendFromWindow({}, [](TMainForm&) {});
    QCOMPARE(dialogs.texts("error"), QStringList());
    QCOMPARE(dialogs.texts("info").size(), 1);
    QVERIFY(QDir(OrderFolder()).isEmpty());
}

int main(int argc, char** argv) {
    // Each process asks the keyring afresh: libsecret keeps what it learnt of the bus for good.
    if (argc > 1 && qstrcmp(argv[1], "--settings") == 0)
        return settingsMain(argc, argv);
    PrivateBus bus;
    TheBus = &bus;
    QApplication app(argc, argv);
    TestDesktop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_desktop.moc"
