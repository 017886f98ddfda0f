#include "LabServer.h"
#include "OrderWindow.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "app/gui/MainU.h"
#include "lab/SettingsStore.h"
#include "order/DPOFU.h"
#include "order/OrderLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QtTest>
#include <optional>

namespace {

// Every file of the order folder with a digest of its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        QFile file(folder + name);
        if (file.open(QIODevice::ReadOnly))
            files.insert(name, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
    }
    return files;
}

void writeAccount() {
    SettingsStore().writeUser({QStringLiteral("Фотостудия"), QStringLiteral("ул. Примерная, 1"), QString(),
                               QString(), LabServer::DemoEmail, LabServer::DemoPassword});
}

// A pravix-cli send that holds the order while the lab keeps it waiting for the last reply.
class HoldingSend {
public:
    explicit HoldingSend(const LabServer& lab) {
        m_process.start(PravixCliBin(),
                        {"send", "--server", lab.server(), "--place", QStringLiteral("На дом")});
    }
    ~HoldingSend() { kill(); }
    // Like a logout or an out-of-memory kill: no chance to let go of the lock.
    void kill() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

} // namespace

class TestCliLock : public QObject {
    Q_OBJECT

private slots:
    void secondProgramChangesNothing();
    void lockOfKilledProgramTakenOver_data();
    void lockOfKilledProgramTakenOver();
    void lockLetGoAfterEachCommand();
    void waitingProgramIsSeenAndLetIn();
};

void TestCliLock::secondProgramChangesNothing() {
    TestEnv env;
    // The lab answers the last photo only after a minute: the send holds the order meanwhile.
    LabServer lab({"--slow-last", "60000"});
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    writeAccount();
    WriteOrderEntry(env.orderDir(), "a", 2);
    WriteOrderEntry(env.orderDir(), "b", 1);
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(Qt::red);
    const QString photoPath = env.root() + "/new.jpg";
    QVERIFY(photo.save(photoPath, "JPG"));

    HoldingSend holder(lab);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(OrderLock::FileName(env.dataDir())), 20000);
    const QMap<QString, QByteArray> before = snapshot(env.orderDir());

    const QList<QStringList> changes = {
        {"add", "--format", "10x15", "--paper", QStringLiteral("Глянец"), photoPath},
        {"qty", "0", "7"},
        {"delete", "1"},
        {"clear"},
        {"send", "--server", lab.server(), "--place", QStringLiteral("На дом")},
        {"save", "--surname", QStringLiteral("Иванов")},
    };
    for (const QStringList& args : changes) {
        const ProcessRun second = RunProcess(PravixCliBin(), args);
        QVERIFY2(second.exitCode == 3, qPrintable(args.first() + ": " + QString::fromUtf8(second.err)));
        QVERIFY2(QString::fromUtf8(second.err).contains(OrderBusyText), second.err.constData());
        QCOMPARE(snapshot(env.orderDir()), before);
    }
    // Nothing was saved either.
    QVERIFY(!QFileInfo::exists(env.root() + "/home/Documents/save"));

    // The window is told the same and keeps the order as it is.
    ScriptedDialogs dialogs;
    dialogs.confirmAnswers = {mrYes};
    const auto form = OpenMainWindow(lab.server());
    RunCommand([&form] { form->ClearOrder(); });
    QCOMPARE(dialogs.texts("error"), QStringList{OrderBusyText});
    QCOMPARE(snapshot(env.orderDir()), before);
}

void TestCliLock::lockOfKilledProgramTakenOver_data() {
    QTest::addColumn<bool>("nameless");
    QTest::newRow("killed while sending") << false;
    // Killed after making the lock file and before writing its name into it: the file names no
    // program that could still be running.
    QTest::newRow("killed while taking the lock") << true;
}

void TestCliLock::lockOfKilledProgramTakenOver() {
    QFETCH(bool, nameless);
    TestEnv env;
    LabServer lab({"--slow-last", "60000"});
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    writeAccount();
    WriteOrderEntry(env.orderDir(), "a", 2);
    const QString lockFile = OrderLock::FileName(env.dataDir());
    if (nameless) {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::NewOnly));
    } else {
        HoldingSend holder(lab);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lockFile), 20000);
        holder.kill();
    }
    // The killed program's lock is still there; the next program takes it over.
    QVERIFY(QFileInfo::exists(lockFile));
    const ProcessRun qty = RunProcess(PravixCliBin(), {"qty", "0", "5"});
    QVERIFY2(qty.exitCode == 0, qty.err.constData());
    QCOMPARE(TDPOF::LoadFromFile(env.orderDir() + "a.jm.dpof").Qty(), 5);
}

void TestCliLock::lockLetGoAfterEachCommand() {
    TestEnv env;
    WriteOrderEntry(env.orderDir(), "a", 2);
    WriteOrderEntry(env.orderDir(), "b", 1);
    for (const QStringList& args : QList<QStringList>{{"qty", "0", "3"}, {"delete", "1"}, {"clear"}}) {
        const ProcessRun run = RunProcess(PravixCliBin(), args);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(!QFileInfo::exists(OrderLock::FileName(env.dataDir())));
    }
    QVERIFY(snapshot(env.orderDir()).isEmpty());
}

void TestCliLock::waitingProgramIsSeenAndLetIn() {
    TestEnv env;
    WriteOrderEntry(env.orderDir(), "a", 2);
    QVERIFY(!OrderLock::OthersWaiting(env.dataDir()));
    // While it waits, a holder that takes the lock again and again (a watch) can see it and hold
    // back; once let go, the waiting program gets the order. A program waits a few seconds only:
    // on a machine so loaded that its wait ran out before the test let go, it is tried again.
    QProcess qty;
    for (int attempt = 1;; ++attempt) {
        std::optional<OrderLock> held(std::in_place, env.dataDir());
        qty.start(PravixCliBin(), {"qty", "0", "3"});
        QTRY_VERIFY_WITH_TIMEOUT(
            OrderLock::OthersWaiting(env.dataDir()) || qty.state() == QProcess::NotRunning, 20000);
        const bool waiting = OrderLock::OthersWaiting(env.dataDir()) && !qty.waitForFinished(0);
        held.reset();
        if (waiting)
            break;
        qty.waitForFinished(60000);
        QVERIFY2(attempt < 5, "the waiting program gave up before the holder let go, five times");
    }
    QVERIFY(qty.waitForFinished(60000));
    QVERIFY2(qty.exitCode() == 0, qty.readAllStandardError().constData());
    QCOMPARE(TDPOF::LoadFromFile(env.orderDir() + "a.jm.dpof").Qty(), 3);
    QVERIFY(!OrderLock::OthersWaiting(env.dataDir()));
}

QTEST_MAIN(TestCliLock)
#include "tst_cli_lock.moc"
