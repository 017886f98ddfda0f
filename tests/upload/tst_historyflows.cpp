/*
 * Sends, saves and kills real orders against a local lab server and checks the record each leaves
 * in the history. Each test first creates a TestEnv, since the order folder, the settings and the
 * history all lie in its tree, then runs a flow and reads the records back with history() or
 * through the command-line program. The send flows get their answers from the small user interface
 * classes here and from ScriptedDialogs, so nothing waits for a person. Request counts follow one
 * rule: one request opens the order and one more goes out for each photo.
 */
#include "LabServer.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "UploadFixtures.h"

#include "common/Errors.h"
#include "common/Globals.h"
#include "lab/DesignOrder.h"
#include "lab/SettingsStore.h"
#include "lab/Upload.h"
#include "order/HistoryAttempt.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "order/SaveOrder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace fixtures;

namespace {

// A customer who confirms the bill and the order dialog with a fixed place and comment.
class ConfirmingUi : public SendOrderUi {
public:
    // Confirms the bill at once, whatever it shows, so the flow goes on to askOrder().
    int showBill(const QByteArray&, bool) override { return BillSend; }
    bool askOrder(TOrderChoices& c) override {
        c = TOrderChoices{QStringLiteral("Пункт выдачи на Садовой"), QStringLiteral("срочно\r\nдо пятницы"),
                          true};
        return true;
    }
    void uploadStarted(const QString&) override {}
    void setLabels(const QString&, const QString&) override {}
    void progress(const TUploadProgress&) override {}
    void uploadFinished() override {}
};

// Takes the reports of a special order and drops them: the test looks only at the result and the
// history.
class QuietDesignUi : public DesignSendUi {
public:
    void status(const QString&) override {}
    void fileStarted(const QString&, qint64) override {}
    void blockSent(qint64, const TUploadProgress&) override {}
    void fileDone(const TUploadProgress&) override {}
};

// Runs the whole flow in this process and returns when it has ended. The order is listed at the
// call, so entries must be in the folder before it.
TSendResult send(const LabServer& lab) {
    ConfirmingUi ui;
    SendOrder flow(TLabAccess{lab.server(), demoUser(), {}}, QString(), ui);
    return flow.run(OrderFolder(), ListOrder(OrderFolder()));
}

// Two photos: a (150000 bytes) and b (90000 bytes).
void makeOrder() {
    addEntry(OrderFolder(), "a", record("Как есть", "10x15", "Глянец", 2), 150000);
    addEntry(OrderFolder(), "b", record("Как есть", "13x18", "Матовая", 1), 90000);
}

// The load error goes to the caller only when asked for; records can come back together with an
// error, so an empty list and a failed load are different things.
QList<THistoryRecord> history(QString* error = nullptr) {
    QList<THistoryRecord> records;
    QString why;
    LoadHistory(records, why);
    if (error)
        *error = why;
    return records;
}

// The line ends are "\n\r", in this order, and the tests compare them exactly, both in the dialog
// and in the record.
const QString Accepted = QStringLiteral("Ваш заказ принят.\n\rСпасибо, что выбрали нашу лабораторию!\n\r");

} // namespace

class TestHistoryFlows : public QObject {
    Q_OBJECT

private slots:
    void unwritableHistoryDoesNotStopTheSend();
    void lowResolutionIsAskedBeforeSending_data();
    void lowResolutionIsAskedBeforeSending();
    void programKilledMidSendLeavesInterrupted_data();
    void programKilledMidSendLeavesInterrupted();
    void savesAreRecorded();
    void specialOrdersAreRecorded_data();
    void specialOrdersAreRecorded();
};

// A history that cannot be stored must neither stop a send nor show an error to the customer; it
// is reported in the result and in the record's note.
void TestHistoryFlows::unwritableHistoryDoesNotStopTheSend() {
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    makeOrder();
    // A folder where the database should be: no file can be opened or set aside there.
    QVERIFY(QDir().mkpath(OrderHistory::DefaultPath()));

    const TSendResult sent = send(lab);
    QCOMPARE(int(sent.outcome), int(TSendOutcome::Completed));
    // The lab keeps one folder per order, named by its number, so the number in the message can be
    // checked without knowing it beforehand.
    const QStringList ids = QDir(lab.storeDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(ids.size(), 1);
    QCOMPARE(dialogs.texts("info"), QStringList{Accepted + "Номер заказа в лаборатории: " + ids.first()});
    QCOMPARE(dialogs.texts("error"), QStringList());
    // One opening request and two photos make three.
    QCOMPARE(requestsTo(lab, "rcv3.php").size(), 3);
    QVERIFY(ListOrder(OrderFolder()).isEmpty());
    QVERIFY(!sent.historyError.isEmpty());

    // The history says what happened and that the database did not take it.
    QString error;
    // The record is still found although the database cannot be read, and the load reports its
    // error beside it.
    const QList<THistoryRecord> records = history(&error);
    QVERIFY(!error.isEmpty());
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().result, THistoryResult::Sent);
    QCOMPARE(records.first().message, Accepted);
    QVERIFY(records.first().note.contains(sent.historyError));
}

void TestHistoryFlows::lowResolutionIsAskedBeforeSending_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("go back") << mrNo;
    QTest::newRow("send as it is") << mrYes;
}

// Marks two of three photos as too small and checks that the question comes before the first
// request to the lab, so that going back leaves no trace.
void TestHistoryFlows::lowResolutionIsAskedBeforeSending() {
    QFETCH(int, answer);
    TestEnv env;
    ScriptedDialogs dialogs;
    // Must be set before the send, which asks while it runs.
    dialogs.confirmAnswers = {answer};
    LabServer lab;
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    makeOrder();
    addEntry(OrderFolder(), "c", record("Как есть", "20x30", "Глянец", 1), 1000);
    // The first size falls short of the second: 600x800 against 1500x2102 on both sides, and
    // 1200x900 against 2398x3602 whichever way it is turned. Photo a gets no mark, so the question
    // must not name it.
    QVERIFY(MarkIfLowResolution(OrderFolder() + "b.jm", QSize(600, 800), QSize(1500, 2102)));
    QVERIFY(MarkIfLowResolution(OrderFolder() + "c.jm", QSize(1200, 900), QSize(2398, 3602)));

    const TSendResult sent = send(lab);
    QCOMPARE(dialogs.texts("confirm"), QStringList{LowResolutionSendQuestion({"b", "c"})});
    // One name to a line, with a line break on both sides of the list.
    QVERIFY(dialogs.texts("confirm").first().contains("\nb\nc\n"));
    QVERIFY(dialogs.texts("confirm").first().contains(QStringLiteral("Разрешени")));
    // Going back sends nothing, records nothing and leaves all three entries in the order.
    if (answer == mrNo) {
        QCOMPARE(int(sent.outcome), int(TSendOutcome::LowResolution));
        QVERIFY(lab.requests().isEmpty());
        QVERIFY(history().isEmpty());
        QCOMPARE(ListOrder(OrderFolder()).size(), 3);
    } else {
        QCOMPARE(int(sent.outcome), int(TSendOutcome::Completed));
        // The opening and three photos, the marked ones included.
        QCOMPARE(requestsTo(lab, "rcv3.php").size(), 4);
    }
}

// With one photo the order takes two requests, so a count of 1 means the opening is pending and 2
// means the last photo has arrived.
void TestHistoryFlows::programKilledMidSendLeavesInterrupted_data() {
    QTest::addColumn<QStringList>("labFlags");
    QTest::addColumn<int>("requests"); // the order's requests the lab holds when the program dies
    QTest::addColumn<bool>("closing");
    // Every reply is late, so the program is surely waiting for one when it is killed.
    QTest::newRow("waiting for the opening") << QStringList{"--slow", "5000"} << 1 << false;
    // The lab has the whole order and is closing it: the user must not simply send it again.
    QTest::newRow("waiting for the lab to close the order")
        << QStringList{"--slow-last", "5000"} << 2 << true;
}

// Kills the real program while it waits for the lab, then lets a second run of it read the
// history. The record must therefore be written before the end of the send, as a killed process
// gets no chance to add anything.
void TestHistoryFlows::programKilledMidSendLeavesInterrupted() {
    QFETCH(QStringList, labFlags);
    QFETCH(int, requests);
    QFETCH(bool, closing);
    TestEnv env;
    LabServer lab(labFlags);
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    // The program is given only the server and the place; the account must already be in the
    // settings it shares with this test.
    SettingsStore().writeUser(demoUser());
    addEntry(OrderFolder(), "a", record("Как есть", "10x15", "Глянец", 1), 5000);

    QProcess cli;
    cli.start(PravixCliBin(), {"send", "--server", lab.server(), "--place", "Пункт выдачи на Садовой"});
    QVERIFY(cli.waitForStarted());
    // At least, not exactly: the condition is polled, and a request may arrive between two looks.
    QVERIFY(QTest::qWaitFor([&] { return requestsTo(lab, "rcv3.php").size() >= requests; }, 60000));
    // The lab holding the last request does not prove that the program has already noted it in its
    // history. Killing it before the detail is stored would make the outcome depend on timing.
    if (closing)
        QVERIFY(QTest::qWaitFor(
            [] {
                QList<THistoryRecord> records;
                QString error;
                return LoadHistory(records, error) && !records.isEmpty() && !records.first().detail.isEmpty();
            },
            10000));
    cli.kill();
    QVERIFY(cli.waitForFinished());

    // A new process reads the record, so nothing here rests on the memory of the killed one.
    const ProcessRun json = RunProcess(PravixCliBin(), {"history", "--json"});
    QCOMPARE(json.exitCode, 0);
    const QJsonArray records = QJsonDocument::fromJson(json.out).array();
    QCOMPARE(records.size(), 1);
    const QJsonObject r = records.first().toObject();
    QCOMPARE(r.value("result").toString(), QStringLiteral("interrupted"));
    // An interrupted send has no end time, unlike a failed one.
    QVERIFY(r.value("ended").isNull());
    QCOMPARE(r.value("kind").toString(), QStringLiteral("order"));
    QCOMPARE(r.value("photos").toInt(), 1);
    QCOMPARE(r.value("place").toString(), QStringLiteral("Пункт выдачи на Садовой"));
    const QString orderId = r.value("order_id").toString();
    // Only an order that may have reached the lab whole carries the warning, with its number; one
    // killed at the opening has no detail.
    QCOMPARE(r.value("detail").toString(), closing ? UploadText::Unconfirmed.arg(orderId) : QString());
    // The lab did store this order, though the program never learned of it.
    if (closing)
        QVERIFY(QFileInfo::exists(lab.storeDir() + "/" + orderId + "/orderstat.info"));

    // The plain listing must tell the same as the JSON. value() gives an empty string for a
    // missing column, so a short line fails the comparison and does not crash.
    const ProcessRun text = RunProcess(PravixCliBin(), {"history"});
    QCOMPARE(text.exitCode, 0);
    const QStringList fields = QString::fromUtf8(text.out).trimmed().split('\t');
    QCOMPARE(fields.value(2), QStringLiteral("Заказ"));
    QCOMPARE(fields.value(3), QStringLiteral("Прервано"));
    QCOMPARE(fields.value(6), QStringLiteral("1"));
    QCOMPARE(fields.value(8), QStringLiteral("Пункт выдачи на Садовой"));
}

// One save that works and one that fails, each leaving its own record.
void TestHistoryFlows::savesAreRecorded() {
    TestEnv env;
    makeOrder();
    SaveOrderUi quiet;
    const TSaveResult saved = SaveOrder(
        TSaveSettings{OrderFolder(), env.systemDir(), QString(), GetMyDocuments()}, "Иванов", quiet);
    QVERIFY(saved.complete());

    // A save that cannot make its folder fails before anything moves, and says so.
    makeOrder();
    // A plain file stands where the documents folder should be, so no folder can be made below it,
    // not even by root.
    const QString notAFolder = env.root() + "/documents-file";
    QFile blocker(notAFolder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("x");
    blocker.close();
    QVERIFY_THROWS_EXCEPTION(
        PravixError, SaveOrder(TSaveSettings{OrderFolder(), env.systemDir(), QString(), notAFolder + "/"},
                               "Иванов", quiet));

    const QList<THistoryRecord> records = history();
    QCOMPARE(records.size(), 2);
    // The newest record comes first, so the failed save, made last, is at 0.
    const THistoryRecord& failed = records.at(0);
    const THistoryRecord& done = records.at(1);
    QCOMPARE(done.kind, THistoryKind::Save);
    QCOMPARE(done.result, THistoryResult::Saved);
    QCOMPARE(done.detail, saved.target);
    QCOMPARE(done.photos, 2);
    // 150000 + 90000: only the .pic files count, not the thumbnails or the .dpof files.
    QCOMPARE(done.bytes, 240000);
    QVERIFY(done.ended >= done.started);
    QCOMPARE(failed.kind, THistoryKind::Save);
    QCOMPARE(failed.result, THistoryResult::Failed);
    QVERIFY(!failed.detail.isEmpty());
    QVERIFY(failed.ended.isValid());
}

// The last column tells whether the lab gave the order a number. In the third row the order is
// already open when the connection drops, so a number is expected beside the failure.
void TestHistoryFlows::specialOrdersAreRecorded_data() {
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("opened");
    QTest::newRow("confirmed") << QStringList() << int(THistoryResult::Sent) << true;
    QTest::newRow("login refused") << QStringList{"--refuse-login"} << int(THistoryResult::Refused) << false;
    QTest::newRow("cut off on the first file")
        << QStringList{"--drop", "rcvdesign.php:3"} << int(THistoryResult::Failed) << true;
}

// Compares the record with what the flow itself returned, so both must tell the same story in
// success, refusal and failure.
void TestHistoryFlows::specialOrdersAreRecorded() {
    QFETCH(QStringList, flags);
    QFETCH(int, result);
    QFETCH(bool, opened);
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab(flags);
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    TDesignOrderData data;
    data.group = "Фотокниги";
    data.product = "Фотокнига 20x20, 20 страниц";
    data.item = TPriceItem(101, 1500);
    data.price = 1500;
    data.description = QStringList{"Обложка синяя"};
    // Two files of 3000 bytes give the 6000 checked below.
    for (const char* name : {"one.jpg", "two.jpg"}) {
        QFile file(env.root() + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, 'x'));
        data.files << file.fileName();
    }
    data.order = TOrderChoices{"Пункт выдачи на Садовой", "позвонить", true};
    QuietDesignUi ui;
    const TDesignResult sent =
        SendDesignOrder(TLabAccess{lab.server(), demoUser(), {}}, "1C-9", ui).run(data);

    const QList<THistoryRecord> records = history();
    QCOMPARE(records.size(), 1);
    const THistoryRecord& r = records.first();
    QCOMPARE(r.kind, THistoryKind::Special);
    QCOMPARE(int(r.result), result);
    QCOMPARE(r.photos, 2);
    QCOMPARE(r.bytes, 6000);
    QCOMPARE(r.place, QStringLiteral("Пункт выдачи на Садовой"));
    QCOMPARE(r.comment, QStringLiteral("позвонить"));
    QCOMPARE(r.order1C, QStringLiteral("1C-9"));
    QCOMPARE(r.orderId, opened ? sent.orderId : QString());
    // Needed beside the line above, which would also pass if both numbers were empty.
    QCOMPARE(r.orderId.isEmpty(), !opened);
    QCOMPARE(r.detail, sent.error);
    QCOMPARE(r.message, sent.confirmation);
    QVERIFY(r.ended.isValid());
}

// No window is opened here, so the tests run without a display.
QTEST_GUILESS_MAIN(TestHistoryFlows)
#include "tst_historyflows.moc"
