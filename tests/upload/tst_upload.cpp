/*
 * Sends photo orders to a lab server on loopback and checks both ends of the exchange. A typical
 * test builds a TestEnv, puts entries into the order folder and runs SendOrder with a RecordingUi
 * that answers its questions. It then compares the requests the lab logged, the files in its
 * store, the dialogs shown and what is left in the folder. A snapshot taken before the send is the
 * yardstick for an order that must stay untouched. The command-line tests take the same path
 * through a child process, which reads the user from the stored settings.
 */
#include "LabServer.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "UploadFixtures.h"

#include "common/AppValues.h"
#include "lab/SettingsStore.h"
#include "lab/Upload.h"
#include "net/NetTimeouts.h"
#include "order/HistoryAttempt.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"

#include <QtTest>
#include <csignal>

using namespace fixtures;

namespace {

// Answers the upload's questions like a user who confirms everything, and records the calls.
class RecordingUi : public SendOrderUi {
public:
    // Returned when the bill is shown for confirmation. stopsBeforeTheServer sets it from plain
    // numbers: 1 lets the send go on to the order questions, 2 ends it as BillDeclined.
    int billAnswer = BillSend;
    bool dialogAnswer = true;
    // The place, the comment and the wish for correction, in that order. checkOrderAttempt and
    // threePhotosArrive repeat these texts literally, so a change here must be made there too. The
    // comment holds a line break on purpose: it has to reach the lab and the history as \r\n.
    TOrderChoices choices{QStringLiteral("Пункт выдачи на Садовой"), QStringLiteral("строка 1\r\nстрока 2"),
                          true};
    // The calls in the order they came, as short strings. Tests compare the whole list or its last
    // element, so an extra call from the send shows up as a failure.
    QStringList calls;
    QList<TUploadProgress> steps;
    QStringList offeredPlaces;
    // Used by askOrder for its own places request. A test sets it before it builds the SendOrder,
    // which is given the same access.
    TLabAccess access;
    // The send's stop, for the places request.
    THttpCancel* stop = nullptr;

    // billAnswer counts just when the caller asks for confirmation; a bill that is merely shown is
    // answered with BillSend whatever the test has set.
    int showBill(const QByteArray& html, bool confirm) override {
        calls << QStringLiteral("bill");
        lastBill = html;
        return confirm ? billAnswer : BillSend;
    }
    // Fetches the places from the lab for real before it gives the scripted answer. A send
    // therefore has a places request between the bill and the opening, and a stop can strike while
    // that request waits. The scripted choices replace whatever c held on entry, and dialogAnswer
    // says whether the customer confirmed.
    bool askOrder(TOrderChoices& c) override {
        calls << QStringLiteral("ask");
        try {
            offeredPlaces = LoadPlaces(access, stop);
        } catch (const THttpCancelled&) {
            // As the order dialog does: no places to offer.
            c = choices;
            // The answer is still a confirmed one, but with no place chosen. The send must
            // therefore look at its stop before it complains about a missing place:
            // stopEndsTheBillAndThePlaces expects Stopped here, not NoPlace.
            c.place.clear();
            return true;
        }
        c = choices;
        return dialogAnswer;
    }
    void uploadStarted(const QString& status) override { calls << QStringLiteral("started:") + status; }
    void setLabels(const QString& file, const QString& status) override {
        // A label equal to the last recorded call is dropped, so repeated refreshes of the panel
        // don't lengthen the list. The same label is recorded again once another call has come
        // between.
        if (calls.isEmpty() || calls.last() != file + QLatin1Char('|') + status)
            calls << file + QLatin1Char('|') + status;
        // The hook runs for repeated labels too, which calls does not show. What a test hangs on
        // it must bear being run more than once for the same photo.
        if (onLabels)
            onLabels(file, status);
    }
    // Keeps a copy of each figure reported, so the whole course of the upload can be checked after
    // it has ended.
    void progress(const TUploadProgress& p) override { steps << p; }
    void uploadFinished() override { calls << QStringLiteral("finished"); }
    void rescanOrder() override { calls << QStringLiteral("rescan"); }

    QByteArray lastBill;
    // Runs while the upload is under way, before the photo named in file goes out.
    std::function<void(const QString& file, const QString& status)> onLabels;
};

// The id of the one order the lab opened: its folder in the lab's store.
QString openedOrderId(const LabServer& lab) {
    // Empty both when the lab opened no order and when it opened several, so a non-empty result
    // also proves there was exactly one. A test that sends twice to the same lab must ask for the
    // id before the second order is opened.
    const QStringList ids = QDir(lab.storeDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return ids.size() == 1 ? ids.first() : QString();
}

TLabAccess accessTo(const LabServer& lab) {
    return {lab.server(), demoUser(), {}};
}

// Three photos in grid order: a_1, a_2, a_10 (natural order), the middle one with red-eye.
QMap<QString, QByteArray> makeOrder(const QString& folder) {
    // The sizes add up to 360000 bytes and the copies are 2, 1 and 3; other checks rely on these
    // numbers. The map sorts its keys as text (a_1, a_10, a_2), so it serves for looking a photo
    // up by name, not for walking the photos in grid order.
    QMap<QString, QByteArray> pics;
    pics["a_1"] = addEntry(folder, "a_1", record("Как есть", "10x15", "Глянец", 2), 150000);
    pics["a_2"] = addEntry(folder, "a_2", record("Как есть", "13x18", "Матовая", 1, true), 90000);
    pics["a_10"] = addEntry(folder, "a_10", record("Вписать", "10x15", "Глянец", 3), 120000);
    return pics;
}

QByteArray readFile(const QString& path) {
    // A file that cannot be opened gives empty bytes, which then fail the caller's comparison with
    // the photo it expects.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A helper that returns nothing cannot end the calling test with QVERIFY, so a failed or short
    // write aborts the whole test program instead of letting a test go on with a wrong folder.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The names of the files the lab stored for 10x15 glossy single prints of an order, sorted.
QStringList storedPrints(const LabServer& lab, const QString& orderId) {
    // The lab's store is laid out as order, crop, paper, then format--copies. Photos ordered in
    // two or more copies lie in another folder and are not seen here; a folder that does not exist
    // gives an empty list.
    QStringList names =
        QDir(lab.storeDir() + "/" + orderId + "/Как есть/Глянец/10x15--1").entryList(QDir::Files);
    names.sort();
    return names;
}

// The contents are sorted as bytes and carry no names, so two sets of photos can be compared even
// after their files were renamed. Callers must sort the bytes they sent in the same way.
QList<QByteArray> storedBytes(const LabServer& lab, const QString& orderId) {
    const QString dir = lab.storeDir() + "/" + orderId + "/Как есть/Глянец/10x15--1/";
    QList<QByteArray> all;
    for (const QString& name : storedPrints(lab, orderId)) {
        QFile file(dir + name);
        file.open(QIODevice::ReadOnly);
        all << file.readAll();
    }
    std::sort(all.begin(), all.end());
    return all;
}

// A lab on loopback, scripted dialogs and an order folder holding one 10x15 glossy photo, ready to send.
struct OnePhotoOrder {
    // Members are built in the order they are declared, so env stands first: the initialiser of
    // folder calls OrderFolder(), which has to find the test's own surroundings in place. They are
    // destroyed in reverse, so the lab goes before env does.
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    const QString folder = OrderFolder();
    RecordingUi ui;

    // copies decides where the lab stores the print (10x15--copies) and what the statistic counts.
    // Tests may still change ui before send(), for instance to turn the correction off or choose
    // another place.
    OnePhotoOrder(const QString& name, int copies, int bytes) {
        addEntry(folder, name, record("Как есть", "10x15", "Глянец", copies), bytes);
        ui.access = accessTo(lab);
    }
    // Runs the whole upload as the program would, with the accounting order number Order1C.
    TSendResult send(const QString& Order1C = QString()) {
        // A SendOrder is built anew for each call, from ui as it stands at that moment, and the
        // folder is listed again, so a second call would send what is in the folder then.
        SendOrder flow(ui.access, Order1C, ui);
        return flow.run(folder, ListOrder(folder));
    }
};

// The attempts the history holds, newest first; error says why the database could not be read.
QList<THistoryRecord> recordedAttempts(QString& error) {
    // An empty list can mean an empty history or a database that could not be read. Callers check
    // that error is empty before they rely on the count.
    QList<THistoryRecord> records;
    LoadHistory(records, error);
    return records;
}

// Checks what an attempt to send makeOrder's photos, as RecordingUi chooses, must record besides
// its result: begun at since or later, ended, the lab's session as the photos carried it (empty
// when no order was opened).
void checkOrderAttempt(const THistoryRecord& r, const QDateTime& since, const QString& session) {
    // A failing QCOMPARE in a helper leaves the helper but not its caller. A caller with more to
    // do must ask QTest::currentTestFailed() afterwards, as failuresKeepTheOrder does.
    QCOMPARE(r.kind, THistoryKind::Order);
    QVERIFY(r.started >= since);
    QVERIFY(r.ended >= r.started);
    QCOMPARE(r.photos, 3);
    // 150000 + 90000 + 120000, the prints that makeOrder writes. The full size is recorded even
    // when the attempt broke off after the first photo.
    QCOMPARE(r.bytes, 360000);
    QCOMPARE(r.place, QStringLiteral("Пункт выдачи на Садовой"));
    QCOMPARE(r.comment, QStringLiteral("строка 1\r\nстрока 2"));
    QVERIFY(r.note.isEmpty());
    QCOMPARE(r.session, session);
    // The recorded id must be the one taken from the session, and the two are empty together:
    // without an opened order there is neither.
    QCOMPARE(r.orderId, OrderIdOf(session));
    QCOMPARE(r.orderId.isEmpty(), session.isEmpty());
}

// The session an opened order's first photo carried: the photo follows the opening request
// numbered opening (from 0) among all requests to rcv3.php.
QString sessionOfPhotos(const LabServer& lab, qsizetype opening) {
    // With opening 0 the first photo is request 1. After an attempt that made three requests the
    // retry opens with number 3 and its first photo is request 4. When no photo followed the
    // opening the result is empty, which the callers compare with an order that was not opened.
    const QList<LabServer::Request> requests = requestsTo(lab, "rcv3.php");
    return requests.size() > opening + 1 ? field(parts(requests.at(opening + 1).body), "cat") : QString();
}

// The lab's line breaks are \n\r, in that order, and the history keeps them as they came. The
// command-line program prints the same text with plain line breaks, as cliSend checks.
const QString Accepted = QStringLiteral("Ваш заказ принят.\n\rСпасибо, что выбрали нашу лабораторию!\n\r");

// The fields of a photo request in the order the lab must get them. The last photo of an order
// carries last, stat and orderstat as well, between zipfile and path.
const QStringList PhotoFields{"zipfile", "path",    "orderid", "cat",   "pwd",
                              "eml",     "correct", "ship_to", "coupon"};

} // namespace

// A slot ending in _data fills a table, and Qt Test runs the slot of the same name without that
// ending once for each row. The class holds no state: environment, lab and order folder are locals
// of the tests, so one row cannot leave an order behind for the next.
class TestUpload : public QObject {
    Q_OBJECT

private slots:
    void threePhotosArrive();
    void photosArriveOnceOverKeptAliveConnections_data();
    void photosArriveOnceOverKeptAliveConnections();
    void singlePhotoCarriesTheStatistic();
    void onlyWhatWasSentIsRemoved();
    void fileNamesOnTheWire_data();
    void fileNamesOnTheWire();
    void everyPhotoArrivesUnderItsOwnName_data();
    void everyPhotoArrivesUnderItsOwnName();
    void olderEntriesAreRenamed();
    void cutShortRenamingIsFinished();
    void refusedBeforeOpening_data();
    void refusedBeforeOpening();
    void slowClosingReply_data();
    void slowClosingReply();
    void stopKeepsTheOrder_data();
    void stopKeepsTheOrder();
    void failuresKeepTheOrder_data();
    void failuresKeepTheOrder();
    void requestTheLabHasIsNotSentAgain_data();
    void requestTheLabHasIsNotSentAgain();
    void requestCutOffIsSentAgain();
    void stopsBeforeTheServer_data();
    void stopsBeforeTheServer();
    void homeDeliverySendsTheAddress();
    void accountingOrderEndsTheProgram();
    void places_data();
    void places();
    void orderId_data();
    void orderId();
    void cliSend();
    void stopEndsTheBillAndThePlaces_data();
    void stopEndsTheBillAndThePlaces();
    void cliSendStopsOnCtrlC_data();
    void cliSendStopsOnCtrlC();
};

// The whole path of a successful send with three photos that differ in crop, paper, format and
// copies. It checks in turn what the customer sees, what goes over the wire, what the lab stores
// and how the progress figures run.
void TestUpload::threePhotosArrive() {
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    const QString folder = OrderFolder();
    const QMap<QString, QByteArray> pics = makeOrder(folder);
    const QStringList entries = ListOrder(folder);

    RecordingUi ui;
    ui.access = accessTo(lab);
    SendOrder flow(ui.access, QString(), ui);
    const TSendResult result = flow.run(folder, entries);

    QCOMPARE(int(result.outcome), int(TSendOutcome::Completed));
    QVERIFY(!result.endProgram);
    QCOMPARE(dialogs.texts("error"), QStringList());
    // The lab's closing message, then the number the lab keeps the order under.
    const QString closing = "Ваш заказ принят.\n\rСпасибо, что выбрали нашу лабораторию!\n\r";
    QVERIFY(!openedOrderId(lab).isEmpty());
    // The number of the order is added to the dialog's text alone; result.message below keeps the
    // lab's own words, so a caller can show or record them unchanged.
    QCOMPARE(dialogs.texts("info"),
             QStringList{closing + "Номер заказа в лаборатории: " + openedOrderId(lab)});
    QCOMPARE(result.message, closing);
    QVERIFY2(snapshot(folder).isEmpty(), "a completed order is cleared");
    QVERIFY(QDir(folder).exists());
    // The order of these calls is part of what is checked: the bill comes before the upload
    // starts, the sizes are counted before the customer is asked, and the label about the closing
    // order follows the last photo's own label.
    QCOMPARE(ui.calls,
             (QStringList{"bill", "started:Подсчет размера файлов ...", "ask", "Файл : a_1|Отправка заказа ",
                          "Файл : a_2|Отправка заказа ", "Файл : a_10|Отправка заказа ",
                          "Файл : a_10|Лаборатория закрывает заказ, ждем ответа ...", "finished"}));
    QCOMPARE(ui.offeredPlaces.size(), 3);

    // The opening request, then the photos in grid order with their fields in order.
    const QList<LabServer::Request> orders = requestsTo(lab, "rcv3.php");
    // One request opens the order and each of the three photos takes one of its own.
    QCOMPARE(orders.size(), 4);
    const QList<Part> open = parts(orders[0].body);
    QCOMPARE(names(open),
             (QStringList{"version", "eml", "pwd", "correct", "coupon", "order1C", "comment", "ship_to"}));
    QCOMPARE(field(open, "correct"), QString("Да"));
    QCOMPARE(field(open, "comment"), QString("строка 1\r\nстрока 2"));
    QCOMPARE(field(open, "ship_to"), QString("Пункт выдачи на Садовой"));
    // The lab answered the opening with its date and the number of the order it stored.
    const QString orderId = openedOrderId(lab);
    QVERIFY(!orderId.isEmpty());
    // Photos carry the session in cat. It looks like 2009-0616-1234, two groups of four digits and
    // then the order's id, and the pattern holds the last part to the folder name found in the
    // lab's store.
    const QString session = field(parts(orders[1].body), "cat");
    QVERIFY2(QRegularExpression("^\\d{4}-\\d{4}-" + orderId + "$").match(session).hasMatch(),
             qPrintable(session));

    const QStringList bases{"a_1", "a_2", "a_10"};
    // Runs parallel to bases: crop, paper, then format--copies, so a_1 with 2 copies on glossy
    // paper goes to 10x15--2. The photo marked for red-eye gets RED_EYE in front of its crop.
    const QStringList paths{"Как есть/Глянец/10x15--2", "RED_EYE/Как есть/Матовая/13x18--1",
                            "Вписать/Глянец/10x15--3"};
    for (int i = 0; i < 3; ++i) {
        const QList<Part> photo = parts(orders[i + 1].body);
        QStringList expected = PhotoFields;
        // Index 2 is the last photo. zipfile is written out in front of the three extra fields, so
        // mid(1) leaves it out of the common list to avoid naming it twice.
        if (i == 2)
            expected = QStringList{"zipfile", "last", "stat", "orderstat"} + PhotoFields.mid(1);
        QCOMPARE(names(photo), expected);
        // The bare name, as the lab is to keep it: no folder of the sender's.
        QVERIFY2(orders[i + 1].body.contains("; filename=\"" + bases[i].toLatin1() + ".jpg\"\r\n"),
                 qPrintable(bases[i]));
        QVERIFY(photo[0].value == pics[bases[i]]);
        // On the wire the path starts with the whole session, while the lab's folder starts with
        // the id alone; the file stored below is looked up under the id.
        QCOMPARE(field(photo, "path"), session + "/" + paths[i]);
        QCOMPARE(field(photo, "orderid"), orderId);
        QCOMPARE(field(photo, "cat"), session);
        QCOMPARE(field(photo, "correct"), QString("Да"));
        // What the lab stored is what was in the order folder.
        QFile stored(lab.storeDir() + "/" + orderId + "/" + paths[i] + "/" + bases[i] + ".jpg");
        QVERIFY2(stored.open(QIODevice::ReadOnly), qPrintable(stored.fileName()));
        QVERIFY(stored.readAll() == pics[bases[i]]);
    }
    // The sums of the order travel with its last photo. The copies come out as 2 for a_1, then 1
    // for the red-eye work and 1 for the print of a_2, then 3 for a_10. stat is sent too, but
    // empty.
    const QList<Part> last = parts(orders[3].body);
    QCOMPARE(field(last, "last"), QString("1"));
    QCOMPARE(field(last, "stat"), QString());
    // Sums by crop, format and paper in grid order, the red-eye line where it was first met.
    QCOMPARE(field(last, "orderstat"), QString("Фотопечать=10x15=2=Глянец\r\nПрочее=Красные глаза=1=\r\n"
                                               "Фотопечать=13x18=1=Матовая\r\nВписать=10x15=3=Глянец"));

    // The panel's figures grow to the whole order.
    const qint64 total = 150000 + 90000 + 120000;
    // Must come first, since first() and last() below may not be called on an empty list.
    QVERIFY(!ui.steps.isEmpty());
    QCOMPARE(ui.steps.first().orderSize, total);
    QCOMPARE(ui.steps.last().orderSent, total);
    QCOMPARE(ui.steps.last().photo, 3);
    QCOMPARE(ui.steps.last().photos, 3);
    // Under the lab's closing message the last photo's line stands full as well.
    QCOMPARE(ui.steps.last().fileSize, qint64(120000));
    QCOMPARE(ui.steps.last().fileSent, qint64(120000));
    // Starts at 1 because each step is compared with the one before. The order's total may stand
    // still but not fall, also where one photo ends and the next begins and the count for the file
    // starts again.
    for (int i = 1; i < ui.steps.size(); ++i) {
        QVERIFY(ui.steps[i].orderSent >= ui.steps[i - 1].orderSent);
        QVERIFY(ui.steps[i].fileSent <= ui.steps[i].fileSize);
    }
}

void TestUpload::photosArriveOnceOverKeptAliveConnections_data() {
    QTest::addColumn<int>("closeEvery"); // 0: the lab keeps every connection open
    QTest::newRow("lab keeps the connection") << 0;
    QTest::newRow("lab hangs up after every reply") << 1;
    QTest::newRow("lab hangs up after every second reply") << 2;
    QTest::newRow("lab hangs up after every third reply") << 3;
}

// The lab's habit of closing connections must not show in what it receives: a photo lost at a
// hang-up or sent a second time would change the number of requests or the stored files.
void TestUpload::photosArriveOnceOverKeptAliveConnections() {
    QFETCH(int, closeEvery);
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab(closeEvery > 0 ? QStringList{"--close-every", QString::number(closeEvery)} : QStringList{});
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    const QString folder = OrderFolder();
    QMap<QString, QByteArray> pics;
    // Sizes run from 49000 to 103000 bytes in steps of 9000, so no two photos are alike and a
    // print stored under another's name is noticed.
    for (int i = 1; i <= 7; ++i) {
        const QString base = QStringLiteral("p_%1").arg(i);
        pics[base] = addEntry(folder, base, record("Как есть", "10x15", "Глянец", 1), 40000 + i * 9000);
    }
    RecordingUi ui;
    ui.access = accessTo(lab);
    SendOrder flow(ui.access, QString(), ui);
    const TSendResult result = flow.run(folder, ListOrder(folder));
    QVERIFY2(result.outcome == TSendOutcome::Completed, qPrintable(dialogs.texts("error").join("|")));

    // The opening and each photo exactly once, whatever the lab did with its connections.
    const QList<LabServer::Request> orders = requestsTo(lab, "rcv3.php");
    // Eight requests: the opening and seven photos. A request repeated on a fresh connection would
    // make it nine.
    QCOMPARE(orders.size(), 1 + pics.size());
    QSet<int> connections;
    for (const LabServer::Request& request : orders)
        connections.insert(request.connection);
    // Connections are counted in the two clear cases: a lab that keeps them open gets the order
    // over one, and a lab that hangs up after each reply gets as many as there are requests. For
    // every second or third reply just the requests are counted.
    if (closeEvery == 0)
        QCOMPARE(connections.size(), 1);
    if (closeEvery == 1)
        QCOMPARE(connections.size(), orders.size());
    const QString orderId = openedOrderId(lab);
    for (auto it = pics.cbegin(); it != pics.cend(); ++it) {
        QFile stored(lab.storeDir() + "/" + orderId + "/Как есть/Глянец/10x15--1/" + it.key() + ".jpg");
        QVERIFY2(stored.open(QIODevice::ReadOnly), qPrintable(stored.fileName()));
        QVERIFY2(stored.readAll() == it.value(), qPrintable(it.key()));
    }
}

// With one photo the first request after the opening is also the last, so it has to carry the
// statistic. Turning the correction off must show as "Нет" in both the opening and the photo, and
// the 4 copies must appear in the sum.
void TestUpload::singlePhotoCarriesTheStatistic() {
    OnePhotoOrder order("only", 4, 5000);
    order.ui.choices.correction = false;
    QCOMPARE(int(order.send().outcome), int(TSendOutcome::Completed));
    const QList<LabServer::Request> orders = requestsTo(order.lab, "rcv3.php");
    QCOMPARE(orders.size(), 2);
    const QList<Part> photo = parts(orders[1].body);
    QCOMPARE(names(photo).mid(0, 5), (QStringList{"zipfile", "last", "stat", "orderstat", "path"}));
    QCOMPARE(field(photo, "orderstat"), QString("Фотопечать=10x15=4=Глянец"));
    QCOMPARE(field(photo, "correct"), QString("Нет"));
    QCOMPARE(field(parts(orders[0].body), "correct"), QString("Нет"));
}

// The send works on the list it was given at the start. A photo that arrives later is neither sent
// nor deleted, so clearing the folder has to go by the entries sent and not by what the folder
// holds at the end.
void TestUpload::onlyWhatWasSentIsRemoved() {
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    const QString folder = OrderFolder();
    makeOrder(folder);
    RecordingUi ui;
    ui.access = accessTo(lab);
    // setLabels runs the hook for repeated labels too; the flag keeps the late photo from being
    // written again on the next refresh.
    bool added = false;
    QByteArray late;
    ui.onLabels = [&](const QString& file, const QString&) {
        // Another program (pravix-cli add, say) puts a photo into the folder mid-send.
        if (file == "Файл : a_2" && !added) {
            late = addEntry(folder, "late", record("Как есть", "10x15", "Глянец", 1), 777);
            added = true;
        }
    };
    SendOrder flow(ui.access, QString(), ui);
    QCOMPARE(int(flow.run(folder, ListOrder(folder)).outcome), int(TSendOutcome::Completed));
    QCOMPARE(dialogs.texts("error"), QStringList());
    // The three files that make up an entry. All of them must survive, and the entry must still be
    // listed as ready to send.
    QCOMPARE(snapshot(folder).keys(), (QStringList{"late.jm", "late.jm.dpof", "late.pic"}));
    QCOMPARE(ListOrder(folder), QStringList{folder + "late.jm"});
    // Still the opening and three photos: the late one did not slip into the order under way.
    QCOMPARE(requestsTo(lab, "rcv3.php").size(), 4);
    // The sent photos are deleted after the send has answered; the late one is not among them.
    QTRY_VERIFY_WITH_TIMEOUT(
        QDir(env.dataDir() + "sent").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(), 10000);
    QCOMPARE(snapshot(folder).value("late.pic"), late);
}

// Two characters of a line break become two underscores, so "a\r\nb" turns into "a__b". The last
// row leaves source empty to get past that renaming and put a quote straight into the folder.
void TestUpload::fileNamesOnTheWire_data() {
    QTest::addColumn<QString>("source"); // the photo added; empty: the entry was made as it stands
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("sent");
    QTest::newRow("plain") << "IMG_0001.JPG"
                           << "IMG_0001" << true;
    QTest::newRow("Cyrillic and a blank") << "Фото 1.jpg"
                                          << "Фото 1" << true;
    QTest::newRow("double quote") << "ph\"oto.jpg"
                                  << "ph_oto" << true;
    QTest::newRow("line break") << "a\r\nb.jpg"
                                << "a__b" << true;
    QTest::newRow("quote in an older entry") << ""
                                             << "old\"one" << false;
}

void TestUpload::fileNamesOnTheWire() {
    QFETCH(QString, source);
    QFETCH(QString, entry);
    QFETCH(bool, sent);
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    // Called before the entry is written. OrderFolder() mends unfit names it finds, as
    // olderEntriesAreRenamed shows, so in the last row the bad name has to come after it to reach
    // the send at all.
    const QString folder = OrderFolder();
    if (!source.isEmpty())
        QCOMPARE(QFileInfo(ReserveOrderEntry(folder, env.root() + "/photos/" + source).pic).fileName(),
                 entry + ".pic");
    const QByteArray data = addEntry(folder, entry, record("Как есть", "10x15", "Глянец", 1), 4000);
    const QMap<QString, QByteArray> before = snapshot(folder);
    RecordingUi ui;
    ui.access = accessTo(lab);
    SendOrder flow(ui.access, QString(), ui);
    const TSendResult result = flow.run(folder, ListOrder(folder));
    const QList<LabServer::Request> orders = requestsTo(lab, "rcv3.php");
    // The lab's whole request log must be empty, which rules out the bill as well as the opening,
    // and the folder must be exactly as before.
    if (!sent) {
        // Refused before the lab opens an order, naming the file.
        QCOMPARE(int(result.outcome), int(TSendOutcome::FileRefused));
        QCOMPARE(dialogs.texts("error"),
                 QStringList{UploadText::FileRefused.arg(entry + ".jpg", UploadText::NameUnfit)});
        QCOMPARE(lab.requests().size(), 0);
        QVERIFY(snapshot(folder) == before);
        return;
    }
    QCOMPARE(int(result.outcome), int(TSendOutcome::Completed));
    QCOMPARE(orders.size(), 2);
    // The name goes into the request's header in the lab's code page, not in UTF-8; the Cyrillic
    // row tells the two apart. The lab must turn it back into the same name on its disk.
    const QByteArray wireName = AnsiText::toAnsi(entry + ".jpg");
    QVERIFY2(orders[1].body.contains("; filename=\"" + wireName + "\"\r\n"),
             orders[1].body.left(200).constData());
    QFile stored(lab.storeDir() + "/" + openedOrderId(lab) + "/Как есть/Глянец/10x15--1/" + entry + ".jpg");
    QVERIFY2(stored.open(QIODevice::ReadOnly), qPrintable(stored.fileName()));
    QVERIFY(stored.readAll() == data);
}

// The lab holds its last reply for 12000 ms. A closing limit of 120000 outlasts that and the order
// completes; a limit of 5000 runs out first and the order stays unconfirmed.
void TestUpload::slowClosingReply_data() {
    QTest::addColumn<int>("closingMs");
    QTest::addColumn<int>("outcome");
    QTest::newRow("waited for") << 120000 << int(TSendOutcome::Completed);
    QTest::newRow("never comes") << 5000 << int(TSendOutcome::Unconfirmed);
}

void TestUpload::slowClosingReply() {
    QFETCH(int, closingMs);
    QFETCH(int, outcome);
    TestEnv env;
    ScriptedDialogs dialogs;
    // The lab takes far longer over the last reply than the idle time-out allows any request.
    LabServer lab({"--slow-last", "12000"});
    const QString folder = OrderFolder();
    makeOrder(folder);
    const QMap<QString, QByteArray> before = snapshot(folder);
    // The time-outs are shared by the whole test program. They are put back straight after the run
    // and before the checks, because a failing QCOMPARE leaves the function and would pass the
    // short limits on to the next tests.
    const TNetTimeouts saved = NetTimeouts();
    // 4000 ms is shorter than the lab's 12000 ms, so the first row can complete only if the wait
    // for the closing reply goes by closingMs instead of the idle limit.
    NetTimeouts().idleMs = 4000;
    NetTimeouts().closingMs = closingMs;
    RecordingUi ui;
    ui.access = accessTo(lab);
    SendOrder flow(ui.access, QString(), ui);
    const TSendResult result = flow.run(folder, ListOrder(folder));
    NetTimeouts() = saved;
    QCOMPARE(int(result.outcome), outcome);
    QVERIFY(ui.calls.contains("Файл : a_10|Лаборатория закрывает заказ, ждем ответа ..."));
    // Holds in both rows: running out of time must not make the client send the last photo again,
    // since the lab may have it already.
    QCOMPARE(requestsTo(lab, "rcv3.php").size(), 4);
    if (outcome == int(TSendOutcome::Completed)) {
        QCOMPARE(dialogs.texts("error"), QStringList());
        QVERIFY(snapshot(folder).isEmpty());
        return;
    }
    QCOMPARE(dialogs.texts("error"),
             QStringList{"Лаборатория не подтвердила прием заказа № " + openedOrderId(lab) +
                         ". Возможно, заказ уже получен: прежде чем отправлять его снова, уточните в "
                         "лаборатории, принят ли он.\nСервер не отвечает"});
    QVERIFY(snapshot(folder) == before);
    QVERIFY(ui.calls.contains("rescan"));

    // The lab may hold that order whole: the next send asks first, naming it, and sends nothing
    // unless the customer says so.
    const QString id = openedOrderId(lab);
    // The id is taken while the lab's store holds a single order; once the second send has opened
    // another, openedOrderId would return an empty string.
    const QString question = "Лаборатория не подтвердила прием заказа № " + id +
                             ", отправленного раньше: возможно, он уже получен целиком, и новая отправка "
                             "напечатает фотографии дважды. Уточните в лаборатории, принят ли заказ № " +
                             id + ". Отправить заказ снова?";
    // Answering no ends the send as NotRepeated. The count of requests is taken first, to show
    // that not even the bill was asked for before the question.
    dialogs.confirmAnswers = {mrNo};
    const qsizetype requests = lab.requests().size();
    QCOMPARE(int(SendOrder(ui.access, QString(), ui).run(folder, ListOrder(folder)).outcome),
             int(TSendOutcome::NotRepeated));
    QCOMPARE(dialogs.texts("confirm"), QStringList{question});
    QCOMPARE(lab.requests().size(), requests);
    QVERIFY(snapshot(folder) == before);
    dialogs.confirmAnswers = {mrYes};
    // The lab is as slow over the second order as over the first, so the repeated send needs the
    // long limit to complete. The idle limit is already back at its usual value.
    NetTimeouts().closingMs = 120000;
    QCOMPARE(int(SendOrder(ui.access, QString(), ui).run(folder, ListOrder(folder)).outcome),
             int(TSendOutcome::Completed));
    NetTimeouts() = saved;
    // The dialogs keep what both sends asked, so the question stands there twice: once answered
    // with no and once with yes.
    QCOMPARE(dialogs.texts("confirm"), (QStringList{question, question}));
    QVERIFY(snapshot(folder).isEmpty());
}

// Stopped at the label of the second photo, the lab has had two requests: the opening and the
// first photo. The label is set before its photo goes out, so the second one is not among them.
void TestUpload::stopKeepsTheOrder_data() {
    QTest::addColumn<bool>("beforeOpening");
    QTest::addColumn<int>("requests"); // to rcv3.php
    QTest::newRow("before the order is opened") << true << 0;
    QTest::newRow("at the second photo") << false << 2;
}

void TestUpload::stopKeepsTheOrder() {
    QFETCH(bool, beforeOpening);
    QFETCH(int, requests);
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    const QString folder = OrderFolder();
    makeOrder(folder);
    const QMap<QString, QByteArray> before = snapshot(folder);
    RecordingUi ui;
    ui.access = accessTo(lab);
    SendOrder flow(ui.access, QString(), ui);
    // A stop given before run() must be remembered. The send then ends as Stopped and does not
    // clear the flag when it starts.
    if (beforeOpening)
        flow.cancel();
    ui.onLabels = [&](const QString& file, const QString&) {
        if (file == "Файл : a_2")
            flow.cancel();
    };
    QCOMPARE(int(flow.run(folder, ListOrder(folder)).outcome), int(TSendOutcome::Stopped));
    QCOMPARE(requestsTo(lab, "rcv3.php").size(), requests);
    // The number of an incomplete order is named just when one was opened; a stop before the
    // opening has nothing to warn about.
    const QString told = beforeOpening ? QString("Отправка заказа прервана.")
                                       : "Отправка заказа прервана. В лаборатории может остаться неполный "
                                         "заказ № " +
                                             openedOrderId(lab) + ".";
    QCOMPARE(dialogs.texts("error"), QStringList{told});
    QVERIFY(snapshot(folder) == before);
    // Stopped before it began, the send asks the lab nothing, not even the bill.
    if (beforeOpening)
        QVERIFY(lab.requests().isEmpty());
    else
        QCOMPARE(ui.calls.last(), QString("finished"));
}

// The part before the first point decides about a device name, so aux.tar becomes aux_.tar, while
// com10 and console merely begin like one and stay. In the first row 日本 and 中国 both turn into two
// underscores, which makes the second name a repeat.
void TestUpload::everyPhotoArrivesUnderItsOwnName_data() {
    QTest::addColumn<QStringList>("sources"); // added in this order
    QTest::addColumn<QStringList>("stored");  // what the lab's Windows disk must hold
    // Windows-1251 has no 日, 本, 中, 国 or é: each becomes "_", and a name met again is numbered.
    QTest::newRow("letters Windows-1251 lacks")
        << QStringList{"a/фото_日本.jpg", "a/фото_中国.jpg", "a/Café.jpg"}
        << QStringList{"Caf_.jpg", "фото____001.jpg", "фото___.jpg"};
    // Case does not make two names different on the lab's disk. The first keeps its name; the
    // second gets a number but keeps its own small letters.
    QTest::newRow("names differing in case")
        << QStringList{"x/IMG.jpg", "y/img.jpg"} << QStringList{"IMG.jpg", "img_001.jpg"};
    // "a<b>" and "a:b?" both become "a_b_", so replacing characters can itself create a repeat,
    // and the number has to be given after the replacement.
    QTest::newRow("characters a Windows name cannot hold")
        << QStringList{"a/a<b>.jpg", "a/a:b?.jpg", "a/x*y|z.jpg"}
        << QStringList{"a_b_.jpg", "a_b__001.jpg", "x_y_z.jpg"};
    // Windows keeps these names for its devices, with any extension, and drops the points and
    // spaces that end a name: the lab could store none of them as they are.
    QTest::newRow("device names of Windows")
        << QStringList{"a/con.jpg",     "a/NUL.jpg",   "a/com1.jpg",   "a/LPT1.jpg",
                       "a/aux.tar.jpg", "a/com10.jpg", "a/console.jpg"}
        << QStringList{"LPT1_.jpg", "NUL_.jpg", "aux_.tar.jpg", "com10.jpg",
                       "com1_.jpg", "con_.jpg", "console.jpg"};
    // Each trailing point or space is replaced, not dropped: "x. " ends as "x__". "photo." and
    // "photo " meet in "photo_", and the second of them is numbered.
    QTest::newRow("names ending in a point or a space")
        << QStringList{"a/photo..jpg", "a/photo .jpg", "a/x. .jpg"}
        << QStringList{"photo_.jpg", "photo__001.jpg", "x__.jpg"};
    // The second p takes p_001. P_001 then meets that number in another case and is numbered in
    // its turn, giving P_001_001: a name that already ends in a number gets no special treatment.
    QTest::newRow("numbered name met in another case") << QStringList{"x/p.jpg", "y/p.jpg", "z/P_001.jpg"}
                                                       << QStringList{"P_001_001.jpg", "p.jpg", "p_001.jpg"};
}

void TestUpload::everyPhotoArrivesUnderItsOwnName() {
    QFETCH(QStringList, sources);
    QFETCH(QStringList, stored);
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    const QString folder = OrderFolder();
    QList<QByteArray> sent;
    for (const QString& source : sources) {
        // The entry is written under the reserved name, not the source's. completeBaseName drops
        // just the last extension, so aux_.tar.jm gives aux_.tar and the inner part is kept.
        const OrderEntryNames names = ReserveOrderEntry(folder, env.root() + "/photos/" + source);
        // The length grows by one byte with each photo, so their contents cannot be equal and a
        // photo overwritten by another would be missed in the comparison of bytes.
        sent << addEntry(folder, QFileInfo(names.jm).completeBaseName(),
                         record("Как есть", "10x15", "Глянец", 1), 3000 + int(sent.size()));
    }
    std::sort(sent.begin(), sent.end());
    RecordingUi ui;
    ui.access = accessTo(lab);
    const TSendResult result = SendOrder(ui.access, QString(), ui).run(folder, ListOrder(folder));
    QCOMPARE(int(result.outcome), int(TSendOutcome::Completed));
    QCOMPARE(dialogs.texts("error"), QStringList());
    // Sorted in the same way as storedPrints sorts, so the rows of the table may name the files in
    // whatever order reads best.
    stored.sort();
    QCOMPARE(storedPrints(lab, openedOrderId(lab)), stored);
    QVERIFY(storedBytes(lab, openedOrderId(lab)) == sent);
}

void TestUpload::olderEntriesAreRenamed() {
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    // An order made before names were kept fit for the lab.
    const QString folder = env.orderDir();
    const QStringList old{"фото_日本", "фото_中国", "Café", "IMG", "img", "ok"};
    QMap<QString, QByteArray> pics;
    // IMG and img are separate files here, so this test needs a file system that tells capitals
    // from small letters.
    for (const QString& base : old)
        pics[base] = addEntry(folder, base, record("Как есть", "10x15", "Глянец", 1), 2000);
    // The mark of a photo below its print's resolution belongs to the entry too.
    writeFile(folder + "Café.jm.lowres", "low");
    QCOMPARE(OrderFolder(), folder);

    // The entries keep their natural order; the first of a name keeps it, a later one is numbered.
    const QMap<QString, QString> renamed{{"фото_中国", "фото___"}, {"фото_日本", "фото____001"},
                                         {"Café", "Caf_"},         {"IMG", "IMG"},
                                         {"img", "img_001"},       {"ok", "ok"}};
    // Six entries of three files and the one low-resolution mark make 19 names. The list is
    // compared whole, so a file left behind under an old name, or a journal of the renaming, would
    // be noticed.
    QStringList expectedFiles;
    for (const QString& base : renamed)
        expectedFiles << base + ".jm" << base + ".jm.dpof" << base + ".pic";
    expectedFiles << "Caf_.jm.lowres";
    expectedFiles.sort();
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    QCOMPARE(files, expectedFiles);
    // All files of an entry moved together.
    for (auto it = renamed.begin(); it != renamed.end(); ++it) {
        // The thumbnail holds the name the entry was made under. Together with the print it shows
        // that the files of one entry did not get mixed with those of another: фото_中国 took the
        // plain name although it was created second.
        QCOMPARE(readFile(folder + it.value() + ".pic"), pics[it.key()]);
        QCOMPARE(readFile(folder + it.value() + ".jm"), "thumbnail of " + it.key().toUtf8());
    }

    RecordingUi ui;
    ui.access = accessTo(lab);
    dialogs.confirmAnswers = {mrYes}; // send the photo of low resolution all the same
    const TSendResult result = SendOrder(ui.access, QString(), ui).run(folder, ListOrder(folder));
    QCOMPARE(int(result.outcome), int(TSendOutcome::Completed));
    QCOMPARE(storedPrints(lab, openedOrderId(lab)).size(), 6);
    QList<QByteArray> sent = pics.values();
    std::sort(sent.begin(), sent.end());
    QVERIFY(storedBytes(lab, openedOrderId(lab)) == sent);
}

void TestUpload::cutShortRenamingIsFinished() {
    TestEnv env;
    // A renaming killed after the record had moved: the journal still names the pair.
    const QString folder = env.orderDir();
    const QByteArray pic = addEntry(folder, "half?done", record("Как есть", "10x15", "Глянец", 4), 1500);
    // Leaves the entry torn in two: the record under the new name, the thumbnail and the print
    // still under the old one.
    QVERIFY(QFile::rename(folder + "half?done.jm.dpof", folder + "half_done.jm.dpof"));
    QFile journal(folder + "names.renaming");
    QVERIFY(journal.open(QIODevice::WriteOnly));
    // One line of the journal: the old name, a tab, the new name and a line break.
    journal.write("half?done\thalf_done\n");
    journal.close();

    // Asking for the folder finishes the work from the journal. The listing below has three files
    // and no names.renaming, so the journal must be gone as well once the pair is complete.
    QCOMPARE(OrderFolder(), folder);
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    QCOMPARE(files, (QStringList{"half_done.jm", "half_done.jm.dpof", "half_done.pic"}));
    QCOMPARE(readFile(folder + "half_done.pic"), pic);
    // The 4 copies were given to the record before it was moved by hand. Finding them again shows
    // that the moved record was kept and not replaced by a new one.
    QCOMPARE(TDPOF::LoadFromFile(folder + "half_done.jm.dpof").Qty(), 4);
}

void TestUpload::refusedBeforeOpening_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("named"); // the file the message names
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty print") << "empty"
                                 << "p.jpg" << UploadText::PrintEmpty;
    QTest::newRow("print missing") << "no print"
                                   << "p.jpg" << UploadText::PrintUnreadable;
    QTest::newRow("record unreadable") << "bad record"
                                       << "p.jpg" << UploadText::RecordUnreadable;
    QTest::newRow("names differing in case") << "twin"
                                             << "p.jpg" << UploadText::NameRepeated;
}

// The intact entry a comes first in the order, and still nothing may reach the lab: the check has
// to go over the whole order before the first request, not photo by photo as they are sent.
void TestUpload::refusedBeforeOpening() {
    QFETCH(QString, damage);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    const QString folder = OrderFolder();
    addEntry(folder, "a", record("Как есть", "10x15", "Глянец", 1), 1000);
    addEntry(folder, "p", record("Как есть", "10x15", "Глянец", 1), 1000);
    // The twin row needs a file system that keeps P and p apart. P is listed first and counts as
    // the owner of the name, so the message names p.jpg, the later one.
    if (damage == "empty")
        QVERIFY(QFile(folder + "p.pic").resize(0));
    else if (damage == "no print")
        QVERIFY(QFile::remove(folder + "p.pic"));
    else if (damage == "bad record")
        writeFile(folder + "p.jm.dpof", "not a record");
    else if (damage == "twin") // an entry the lab would store over "p.jpg", listed first
        addEntry(folder, "P", record("Как есть", "10x15", "Глянец", 1), 1000);
    // Taken after the damage is done, so the comparison at the end shows that the refusal itself
    // changed nothing.
    const QMap<QString, QByteArray> before = snapshot(folder);
    RecordingUi ui;
    ui.access = accessTo(lab);
    const TSendResult result = SendOrder(ui.access, QString(), ui).run(folder, ListOrder(folder));
    QCOMPARE(int(result.outcome), int(TSendOutcome::FileRefused));
    QCOMPARE(dialogs.texts("error"), QStringList{UploadText::FileRefused.arg(named, reason)});
    QCOMPARE(result.error, dialogs.texts("error").first());
    // The lab saw nothing: no bill, no opened order.
    QCOMPARE(lab.requests().size(), 0);
    QVERIFY(snapshot(folder) == before);
}

void TestUpload::failuresKeepTheOrder_data() {
    // What the send does and shows.
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // the start of the text shown
    QTest::addColumn<bool>("retryCompletes");
    // What the history records of it: no attempt (-1) when the customer never got to send.
    QTest::addColumn<int>("recorded");    // THistoryResult
    QTest::addColumn<QString>("detail");  // the start of the record's detail; empty: none
    QTest::addColumn<QString>("closing"); // the lab's closing message recorded
    QTest::addColumn<bool>("opened");     // whether the lab opened the order

    // Stands for "no record expected" in a column that otherwise holds THistoryResult values as
    // numbers.
    const int none = -1;
    const int refused = int(THistoryResult::Refused);
    const int failed = int(THistoryResult::Failed);
    const QString sizeText = "Ошибка передачи данных. Несовпадение контрольной суммы файла на сервере.";
    const QString transfer = "Ошибка передачи данных. ";
    const QString versionText = "Сменилась версия программы! Обновитесь с сервера!";
    const QString loginText = "Проверьте настройки, Ваши e-mail и пароль не опознаны!";
    const QString apology = "ИЗВИНИТЕ. Заказ не может быть принят сейчас.\n\rПовторите отправку позже.\n\r";
    const QString unreachable = "Ошибка связи с сервером учета заказов: ";
    QTest::newRow("version refused") << QStringList{"--refuse-version"} << int(TSendOutcome::VersionRefused)
                                     << "error" << versionText << false << refused << versionText << ""
                                     << false;
    QTest::newRow("login refused") << QStringList{"--refuse-login"} << int(TSendOutcome::LoginRefused)
                                   << "info" << loginText << false << refused << loginText << "" << false;
    // The number counts photos, while in rcv3.php:3 below it counts requests to that script.
    // Request 1 is the opening, so request 3 is the second photo.
    QTest::newRow("wrong size of the second photo")
        << QStringList{"--wrong-size", "2"} << int(TSendOutcome::SizeMismatch) << "error" << sizeText << true
        << failed << sizeText << "" << true;
    QTest::newRow("last reply without OK")
        << QStringList{"--no-ok"} << int(TSendOutcome::SizeMismatch) << "error" << sizeText << false << failed
        << sizeText << "" << true;
    // The apology is not an error: it comes as information and goes into the record's message,
    // while detail stays empty. The order was opened, and the attempt still counts as refused.
    QTest::newRow("apology") << QStringList{"--apologise"} << int(TSendOutcome::Apology) << "info" << apology
                             << false << refused << "" << apology << true;
    // A fault tied to the number of a request is over once that request has passed, so the retry
    // against the same lab completes. A flag such as --refuse-version holds for the second attempt
    // too.
    QTest::newRow("500 on the second photo")
        << QStringList{"--error500", "rcv3.php:3"} << int(TSendOutcome::TransferFailed) << "error" << transfer
        << true << failed << transfer << "" << true;
    QTest::newRow("dropped on the first photo")
        << QStringList{"--drop", "rcv3.php:2"} << int(TSendOutcome::TransferFailed) << "error" << transfer
        << true << failed << transfer << "" << true;
    QTest::newRow("dropped on the second photo")
        << QStringList{"--drop", "rcv3.php:3"} << int(TSendOutcome::TransferFailed) << "error" << transfer
        << true << failed << transfer << "" << true;
    // A failure at the first request leaves no order in the lab, so the record has no session and
    // the message names no incomplete order.
    QTest::newRow("500 on opening") << QStringList{"--error500", "rcv3.php:1"}
                                    << int(TSendOutcome::ConnectionFailed) << "error" << unreachable << true
                                    << failed << unreachable << "" << false;
    // Without a bill the customer never reaches the send. This row is why the history may be empty
    // after the first attempt and hold one record after the second.
    QTest::newRow("bill unreachable")
        << QStringList{"--error500", "getbill3.php:1"} << int(TSendOutcome::BillDeclined) << "error"
        << "Невозможно установить соединение с сервером!" << true << none << ""
        << "" << false;
}

void TestUpload::failuresKeepTheOrder() {
    QFETCH(QStringList, flags);
    QFETCH(int, outcome);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(bool, retryCompletes);
    QFETCH(int, recorded);
    QFETCH(QString, detail);
    QFETCH(QString, closing);
    QFETCH(bool, opened);
    TestEnv env;
    LabServer lab(flags);
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    const QString folder = OrderFolder();
    makeOrder(folder);
    const QMap<QString, QByteArray> before = snapshot(folder);

    // Shared by both attempts, so its calls pile up. The checks on them stand inside the first
    // block, before the retry adds its own.
    RecordingUi ui;
    ui.access = accessTo(lab);
    // A millisecond early, to leave room for an attempt that begins in the same instant as the
    // test takes the time.
    const QDateTime started = QDateTime::currentDateTimeUtc().addMSecs(-1);
    QString error;
    {
        // The block ends the life of these dialogs before the retry makes its own, so the texts of
        // the two attempts are not mixed.
        ScriptedDialogs dialogs;
        SendOrder flow(ui.access, QString(), ui);
        const TSendResult result = flow.run(folder, ListOrder(folder));
        QCOMPARE(int(result.outcome), outcome);
        QVERIFY(result.historyError.isEmpty());
        // The customer is told of a failure once: a second dialog for the same attempt would fail
        // here.
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, kind);
        QVERIFY2(dialogs.shown[0].text.startsWith(message), qPrintable(dialogs.shown[0].text));
        const QList<THistoryRecord> records = recordedAttempts(error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(records.size(), recorded == -1 ? 0 : 1);
        if (recorded != -1) {
            const THistoryRecord& r = records.first();
            QCOMPARE(int(r.result), recorded);
            // Every text starts with an empty one, so startsWith alone would accept anything when
            // no detail is expected. The second half demands that both are empty or neither is.
            QVERIFY2(r.detail.startsWith(detail) && detail.isEmpty() == r.detail.isEmpty(),
                     qPrintable(r.detail));
            QCOMPARE(r.message, closing);
            const QString session = opened ? sessionOfPhotos(lab, 0) : QString();
            QCOMPARE(session.isEmpty(), !opened);
            checkOrderAttempt(r, started, session);
            // checkOrderAttempt returns just from itself when a check fails; without this line the
            // test would run on after the failure.
            if (QTest::currentTestFailed())
                return;
        }
        // A failure after the opening names the order the lab may keep incomplete, the history too.
        if (outcome == int(TSendOutcome::TransferFailed) || outcome == int(TSendOutcome::SizeMismatch)) {
            const QString incomplete =
                "\nВ лаборатории может остаться неполный заказ № " + openedOrderId(lab) + ".";
            QVERIFY2(dialogs.shown[0].text.endsWith(incomplete), qPrintable(dialogs.shown[0].text));
            QCOMPARE(result.error, dialogs.shown[0].text);
            QCOMPARE(records.first().detail, dialogs.shown[0].text);
        }
        QVERIFY2(snapshot(folder) == before, "the order folder is untouched");
        // finished pairs with the start of the upload. A declined bill ends the send before that,
        // so there must be no finished at all; in the other rows it comes once and last.
        if (outcome != int(TSendOutcome::BillDeclined)) {
            QCOMPARE(ui.calls.last(), QString("finished"));
            QCOMPARE(ui.calls.count("finished"), 1);
        } else {
            QVERIFY(!ui.calls.contains("finished"));
        }
        QCOMPARE(ui.calls.contains("rescan"), outcome == int(TSendOutcome::TransferFailed));
    }
    // A new attempt opens a new order and, once the server behaves, completes; it is a record of
    // its own, newest first.
    ScriptedDialogs dialogs;
    // The number of requests so far is also the index, counted from 0, at which the retry's
    // opening will stand in the lab's log.
    const qsizetype openingAgain = requestsTo(lab, "rcv3.php").size();
    SendOrder again(ui.access, QString(), ui);
    const TSendResult retry = again.run(folder, ListOrder(folder));
    QCOMPARE(retry.completed(), retryCompletes);
    QVERIFY(retry.historyError.isEmpty());
    if (retryCompletes) {
        QVERIFY(snapshot(folder).isEmpty());
        QCOMPARE(dialogs.texts("error"), QStringList());
    } else {
        QVERIFY(snapshot(folder) == before);
    }
    const QList<THistoryRecord> records = recordedAttempts(error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Two attempts leave two records, except where the first broke off at the bill. A retry that
    // fails is recorded like one that succeeds.
    QCOMPARE(records.size(), recorded == -1 ? 1 : 2);
    if (records.size() == 2) {
        // Two attempts may begin within the same millisecond, so equal times are allowed; the ids
        // must differ and grow with the later attempt.
        QVERIFY(records.at(0).started >= records.at(1).started);
        QVERIFY(records.at(0).id > records.at(1).id);
    }
    if (retryCompletes) {
        const THistoryRecord& r = records.first();
        QCOMPARE(r.result, THistoryResult::Sent);
        QCOMPARE(r.detail, QString());
        QCOMPARE(r.message, Accepted);
        checkOrderAttempt(r, started, sessionOfPhotos(lab, openingAgain));
    }
}

// Where the reply is lost decides the outcome. Without the opening's reply the send has no order
// to work with; after a middle photo the order is incomplete; after the last photo the lab may
// have the order whole, so the customer is told to ask before sending again.
void TestUpload::requestTheLabHasIsNotSentAgain_data() {
    QTest::addColumn<QString>(
        "hangUp"); // the request to rcv3.php the lab reads whole, acts on and leaves unanswered
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message"); // the start of the error shown; %1: the lab's order id
    QTest::addColumn<int>("requests");    // to rcv3.php, each once
    QTest::newRow("the opening") << "rcv3.php:1" << int(TSendOutcome::ConnectionFailed)
                                 << "Ошибка связи с сервером учета заказов: Связь с сервером лаборатории "
                                    "прервалась, когда запрос был уже передан целиком"
                                 << 1;
    QTest::newRow("the middle photo") << "rcv3.php:3" << int(TSendOutcome::TransferFailed)
                                      << "Ошибка передачи данных. Связь с сервером лаборатории прервалась, "
                                         "когда запрос был уже передан целиком"
                                      << 3;
    QTest::newRow("the last photo") << "rcv3.php:4" << int(TSendOutcome::Unconfirmed)
                                    << "Лаборатория не подтвердила прием заказа № %1. Возможно, заказ уже "
                                       "получен: прежде чем отправлять его снова, уточните в лаборатории, "
                                       "принят ли он.\nСвязь с сервером лаборатории прервалась, когда запрос "
                                       "был уже передан целиком"
                                    << 4;
}

void TestUpload::requestTheLabHasIsNotSentAgain() {
    QFETCH(QString, hangUp);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(int, requests);
    TestEnv env;
    ScriptedDialogs dialogs;
    // The bill and the places go first over the same kept-alive connection, so the request the
    // lab hangs up on is one a client might be tempted to send again on a fresh one.
    LabServer lab({"--hang-up", hangUp});
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    const QString folder = OrderFolder();
    const QMap<QString, QByteArray> pics = makeOrder(folder);
    const QMap<QString, QByteArray> before = snapshot(folder);
    RecordingUi ui;
    ui.access = accessTo(lab);
    SendOrder flow(ui.access, QString(), ui);
    const TSendResult result = flow.run(folder, ListOrder(folder));
    QCOMPARE(int(result.outcome), outcome);

    // One order opened, every request once: none of them twice.
    const QList<LabServer::Request> orders = requestsTo(lab, "rcv3.php");
    QCOMPARE(orders.size(), requests);
    QSet<QString> names;
    // The opening has no file name in its first part, so its key is the e-mail alone; a photo's
    // key begins with its file name. As many different keys as requests means that none was
    // repeated.
    for (const LabServer::Request& request : orders)
        names.insert(parts(request.body).first().filename + field(parts(request.body), "eml"));
    QCOMPARE(names.size(), requests);
    const QString orderId = openedOrderId(lab);
    QVERIFY2(!orderId.isEmpty(), "the lab opened exactly one order");
    // In the row of the last photo the lab has stored it whole although it gave no answer, which
    // is why the outcome is not simply a failed transfer.
    if (requests == 4)
        QCOMPARE(readFile(lab.storeDir() + "/" + orderId + "/Вписать/Глянец/10x15--3/a_10.jpg"),
                 pics["a_10"]);

    const QStringList errors = dialogs.texts("error");
    QCOMPARE(errors.size(), 1);
    // Rows without %1 pass through replace unchanged, so one line serves all three messages.
    QVERIFY2(errors.first().startsWith(QString(message).replace("%1", orderId)), qPrintable(errors.first()));
    QCOMPARE(result.error, errors.first());
    QString error;
    const QList<THistoryRecord> records = recordedAttempts(error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(records.size(), 1);
    // An unconfirmed order is recorded as failed too; what sets it apart is the detail, which
    // repeats the text the customer saw.
    QCOMPARE(records.first().result, THistoryResult::Failed);
    QCOMPARE(records.first().detail, errors.first());
    QVERIFY2(snapshot(folder) == before, "the order folder is untouched");
}

void TestUpload::requestCutOffIsSentAgain() {
    TestEnv env;
    ScriptedDialogs dialogs;
    // The connection that carried the bill, the places, the opening and the first photo is cut
    // early in the second photo, with far more of it left than the loopback's buffers hold: the
    // lab cannot have it, and it goes again on a fresh connection.
    const int first = 30 * 1024 * 1024;
    // The cut comes after 34 MiB. The first photo takes 30 of them, so it falls about 4 MiB into
    // the second, with some 28 MiB still to go. The second and third photos together stay near 32
    // MiB, so a count begun afresh would not reach the limit.
    LabServer lab({"--cut-request", QString::number(first + 4 * 1024 * 1024)});
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    const QString folder = OrderFolder();
    QMap<QString, QByteArray> pics;
    pics["c_1"] = addEntry(folder, "c_1", record("Как есть", "10x15", "Глянец", 1), first);
    pics["c_2"] = addEntry(folder, "c_2", record("Как есть", "10x15", "Глянец", 1), 32 * 1024 * 1024);
    pics["c_3"] = addEntry(folder, "c_3", record("Как есть", "10x15", "Глянец", 1), 100000);
    RecordingUi ui;
    ui.access = accessTo(lab);
    SendOrder flow(ui.access, QString(), ui);
    const TSendResult result = flow.run(folder, ListOrder(folder));
    QVERIFY2(result.outcome == TSendOutcome::Completed, qPrintable(dialogs.texts("error").join("|")));
    const QList<LabServer::Request> orders = requestsTo(lab, "rcv3.php");
    // The lab logs the opening and three photos; the part of the second photo that was cut off
    // does not count as a request.
    QCOMPARE(orders.size(), 4);
    // Request 1 is c_1 and request 2 is c_2, so the change of connection must lie between these
    // two.
    QVERIFY2(orders.at(2).connection != orders.at(1).connection, "the cut photo went on a fresh connection");
    const QString orderId = openedOrderId(lab);
    for (auto it = pics.cbegin(); it != pics.cend(); ++it)
        QVERIFY2(readFile(lab.storeDir() + "/" + orderId + "/Как есть/Глянец/10x15--1/" + it.key() +
                          ".jpg") == it.value(),
                 qPrintable(it.key()));
}

// The rows follow the order in which a send can end before the opening: no photos, missing contact
// data, a declined bill, a cancelled dialog, no place. Blanks around the company don't count: " 2
// " is treated as 2 and two spaces as nothing.
void TestUpload::stopsBeforeTheServer_data() {
    QTest::addColumn<int>("photos");
    QTest::addColumn<QString>("company");
    QTest::addColumn<int>("bill");
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("shown");

    const QString contact = "Отсутствует необходимая контактная информация!\n\rЗайдите в настройки и "
                            "дополните информацию о себе.";
    QTest::newRow("no photo") << 0 << "ООО" << 1 << true << "X" << int(TSendOutcome::NothingToSend)
                              << "info:Нет фотографий для отправки!";
    QTest::newRow("company 2") << 1 << " 2 " << 1 << true << "X" << int(TSendOutcome::ContactMissing)
                               << "info:" + contact;
    QTest::newRow("company blank") << 1 << "  " << 1 << true << "X" << int(TSendOutcome::ContactMissing)
                                   << "info:" + contact;
    QTest::newRow("bill cancelled") << 1 << "ООО" << 2 << true << "X" << int(TSendOutcome::BillDeclined)
                                    << "";
    QTest::newRow("dialog cancelled")
        << 1 << "ООО" << 1 << false << "X" << int(TSendOutcome::Cancelled) << "";
    QTest::newRow("no place") << 1 << "ООО" << 1 << true << "" << int(TSendOutcome::NoPlace)
                              << "error:Не выбрано место выдачи заказа!";
}

void TestUpload::stopsBeforeTheServer() {
    QFETCH(int, photos);
    QFETCH(QString, company);
    QFETCH(int, bill);
    QFETCH(bool, dialog);
    QFETCH(QString, place);
    QFETCH(int, outcome);
    QFETCH(QString, shown);
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    const QString folder = OrderFolder();
    if (photos > 0)
        addEntry(folder, "p", record("Как есть", "10x15", "Глянец", 1), 1000);
    const QMap<QString, QByteArray> before = snapshot(folder);
    RecordingUi ui;
    ui.access = accessTo(lab);
    // The first element of the user's data is the company. It must be changed before the SendOrder
    // is built from this access.
    ui.access.user[0] = company;
    ui.billAnswer = bill;
    ui.dialogAnswer = dialog;
    ui.choices.place = place;
    SendOrder flow(ui.access, QString(), ui);
    QCOMPARE(int(flow.run(folder, ListOrder(folder)).outcome), outcome);
    QStringList texts;
    for (const auto& s : dialogs.shown)
        texts << s.kind + ":" + s.text;
    // An empty text in the table means no dialog at all: a customer who cancels is not told about
    // it.
    QCOMPARE(texts, shown.isEmpty() ? QStringList() : QStringList{shown});
    QCOMPARE(requestsTo(lab, "rcv3.php").size(), 0);
    // Whatever starts the panel must also close it. Both counts are 0 when the send ends before
    // the upload starts, and they must still match when the order dialog is cancelled after that.
    QCOMPARE(ui.calls.count("started:Подсчет размера файлов ..."), ui.calls.count("finished"));
    QVERIFY(snapshot(folder) == before);
}

// The place for home delivery stands for the customer's own address, which goes out in the opening
// and with the photo. The whole text is compared and case is ignored, so "На дом 2" is an ordinary
// place and passes unchanged.
void TestUpload::homeDeliverySendsTheAddress() {
    OnePhotoOrder order("p", 1, 1000);
    order.ui.choices.place = "на дом";
    QVERIFY(order.send().completed());
    const QList<LabServer::Request> orders = requestsTo(order.lab, "rcv3.php");
    QCOMPARE(orders.size(), 2);
    QCOMPARE(field(parts(orders[0].body), "ship_to"), QString("ул. Мира, 5"));
    QCOMPARE(field(parts(orders[1].body), "ship_to"), QString("ул. Мира, 5"));
    QCOMPARE(ShipTo("На Дом", demoUser()), QString("ул. Мира, 5"));
    QCOMPARE(ShipTo("На дом 2", demoUser()), QString("На дом 2"));
}

// An accounting number turns the end of a good send around: the caller is told to end the program
// and no closing message is shown. The sent photos must be gone from the folder by the time send()
// returns.
void TestUpload::accountingOrderEndsTheProgram() {
    OnePhotoOrder order("p", 1, 1000);
    const TSendResult result = order.send("A-77");
    QVERIFY(result.completed());
    QVERIFY(result.endProgram);
    QVERIFY2(order.dialogs.shown.isEmpty(), "the program ends without the message");
    QVERIFY(snapshot(order.folder).isEmpty());
    QCOMPARE(field(parts(requestsTo(order.lab, "rcv3.php")[0].body), "order1C"), QString("A-77"));
}

// A final line break adds no empty place. A reply with nothing but blanks offers the customer's
// address, so the list of places is not empty even then.
void TestUpload::places_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("places");
    QTest::newRow("lines, final line break")
        << AnsiText::toAnsi("Офис\r\nНа дом\r\n") << QStringList{"Офис", "На дом"};
    QTest::newRow("no final line break") << QByteArray("A\r\nB") << QStringList{"A", "B"};
    QTest::newRow("only blanks: the address") << QByteArray(" \r\n \t") << QStringList{"ул. Мира, 5"};
    QTest::newRow("empty: the address") << QByteArray() << QStringList{"ул. Мира, 5"};
}

void TestUpload::places() {
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, places);
    TestEnv env;
    const QString file = env.root() + "/places.reply";
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(reply);
    out.close();
    // The lab answers places.php with the bytes of this file, so the file must be complete and
    // closed before the request is made.
    LabServer lab({"--reply-file", "places.php=" + file});
    QCOMPARE(LoadPlaces(accessTo(lab)), places);
    const LabServer::Request request = lab.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    // The e-mail goes in the address of the request, so its at sign has to be encoded as %40.
    QVERIFY2(request.target.contains("eml=demo%40example.com&pwd=demo-password"), request.target.constData());
}

void TestUpload::orderId_data() {
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("id");
    QTest::newRow("dated") << "2009-0616-1234"
                           << "1234";
    QTest::newRow("no dash") << "77"
                             << "77";
    QTest::newRow("trailing dash") << "2009-"
                                   << "";
}

// The id is what follows the last dash: 2009-0616-1234 gives 1234, a session without a dash is the
// id itself, and one that ends in a dash gives an empty id.
void TestUpload::orderId() {
    QFETCH(QString, session);
    QFETCH(QString, id);
    QCOMPARE(OrderIdOf(session), id);
}

void TestUpload::cliSend() {
    TestEnv env;
    LabServer lab;
    const std::array<QString, 6> user = demoUser();
    // The child process shares no memory with the test, so the user has to be written to the
    // settings for it to find; the lab's address goes on the command line.
    SettingsStore().writeUser(user);
    const QString folder = OrderFolder();
    addEntry(folder, "p", record("Как есть", "10x15", "Глянец", 2), 3000);
    addEntry(folder, "q", record("Как есть", "10x15", "Глянец", 1), 2000);
    // out and err are replaced by each run, so they must be checked before the next one.
    const auto run = [&](const QStringList& args, QByteArray& out, QByteArray& err) {
        const ProcessRun process = RunProcess(PravixCliBin(), args);
        out = process.out;
        err = process.err;
        return process.exitCode;
    };
    QByteArray out, err;
    QCOMPARE(run({"stat"}, out, err), 0);
    // Both photos share crop, format and paper, so their 2 and 1 copies are added up in one line.
    QCOMPARE(QString::fromUtf8(out), QString("Фотопечать=10x15=3=Глянец\n"));

    // An unknown place ends the program with 1 and the error lists the places there are. Nothing
    // is removed: two entries of three files each make the 6 files counted below.
    QCOMPARE(run({"send", "--server", lab.server(), "--place", "Нет такого"}, out, err), 1);
    QVERIFY2(QString::fromUtf8(err).contains("Пункт выдачи на Садовой"), err.constData());
    QCOMPARE(snapshot(folder).size(), 6);

    // Only the entries go: what else lies in the folder stays.
    QFile notes(folder + "notes.txt");
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("not a photo") > 0);
    notes.close();
    QCOMPARE(run({"send", "--server", lab.server(), "--place", "На дом", "--no-correction", "--comment",
                  "срочно", "--order1c", "42"},
                 out, err),
             0);
    QCOMPARE(QString::fromUtf8(out), QString("Ваш заказ принят.\nСпасибо, что выбрали нашу лабораторию!\n"));
    QCOMPARE(snapshot(folder).keys(), QStringList{"notes.txt"});
    // Index 0 is the opening of the run that succeeded, so the run with the unknown place must not
    // have sent anything to rcv3.php.
    const QList<Part> open = parts(requestsTo(lab, "rcv3.php")[0].body);
    QCOMPARE(field(open, "correct"), QString("Нет"));
    QCOMPARE(field(open, "comment"), QString("срочно"));
    QCOMPARE(field(open, "order1C"), QString("42"));
    QCOMPARE(field(open, "ship_to"), QString("ул. Мира, 5"));
    // What is left in the folder is notes.txt, which is not an entry, so the same command now
    // finds nothing to send.
    QCOMPARE(run({"send", "--server", lab.server(), "--place", "На дом"}, out, err), 1);
    QVERIFY2(QString::fromUtf8(err).contains("Нет фотографий для отправки!"), err.constData());
}

void TestUpload::stopEndsTheBillAndThePlaces_data() {
    QTest::addColumn<QByteArray>("script"); // the request the lab never answers
    QTest::newRow("the bill") << QByteArray("getbill3.php");
    QTest::newRow("the places") << QByteArray("places.php");
}

void TestUpload::stopEndsTheBillAndThePlaces() {
    QFETCH(QByteArray, script);
    TestEnv env;
    ScriptedDialogs dialogs;
    // Long enough that waiting for the lab cannot be mistaken for a stop: the run has to end in
    // less than half of it.
    const int silentMs = 60000;
    LabServer lab({"--slow", QString::number(silentMs), "--slow-only", QString::fromLatin1(script)});
    const QString folder = OrderFolder();
    makeOrder(folder);
    const QMap<QString, QByteArray> before = snapshot(folder);
    RecordingUi ui;
    ui.access = accessTo(lab);
    SendOrder flow(ui.access, QString(), ui);
    // The places are fetched by RecordingUi, not by the flow itself. Without the flow's stopper
    // that request would not hear of the stop and would wait for the lab.
    ui.stop = flow.stopper();
    // The stop comes once the lab holds the request, from the loop the request runs.
    QTimer watch;
    // The request stays in the lab's log, so the timer goes on calling cancel() every 10 ms until
    // run() returns; a repeated stop must do no harm. It also needs the request to keep the event
    // loop running, or the timer would not fire.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!requestsTo(lab, script).isEmpty())
            flow.cancel();
    });
    watch.start(10);
    QElapsedTimer took;
    took.start();
    const TSendResult result = flow.run(folder, ListOrder(folder));
    QVERIFY2(took.elapsed() < silentMs / 2, "the stop waited for the lab");
    // In the row of the places the dialog came back confirmed but without a place; the stop has to
    // win over that.
    QCOMPARE(int(result.outcome), int(TSendOutcome::Stopped));
    QCOMPARE(dialogs.texts("error"), QStringList{"Отправка заказа прервана."});
    QCOMPARE(requestsTo(lab, "rcv3.php").size(), 0);
    QVERIFY(snapshot(folder) == before);
}

// In the first row the opening has reached the lab but its reply has not come back, so the program
// cannot know the order's number, and the expected text ends before one. In the other two rows
// nothing was opened and the plain message is enough.
void TestUpload::cliSendStopsOnCtrlC_data() {
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QByteArray>("script"); // Ctrl+C once the lab holds its request
    QTest::addColumn<int>("opened");        // requests to rcv3.php
    QTest::addColumn<QString>("told");
    // Every reply comes late, so Ctrl+C finds the order's opening request still waiting.
    QTest::newRow("the opening") << QStringList{"--slow", "3000"} << QByteArray("rcv3.php") << 1
                                 << "Отправка заказа прервана. В лаборатории может остаться неполный заказ";
    // A lab that never answers these: Ctrl+C ends them too, long before the lab would.
    QTest::newRow("the bill") << QStringList{"--slow", "60000", "--slow-only", "getbill3.php"}
                              << QByteArray("getbill3.php") << 0 << "Отправка заказа прервана.";
    QTest::newRow("the places") << QStringList{"--slow", "60000", "--slow-only", "places.php"}
                                << QByteArray("places.php") << 0 << "Отправка заказа прервана.";
}

void TestUpload::cliSendStopsOnCtrlC() {
    QFETCH(QStringList, flags);
    QFETCH(QByteArray, script);
    QFETCH(int, opened);
    QFETCH(QString, told);
    TestEnv env;
    LabServer lab(flags);
    SettingsStore().writeUser(demoUser());
    const QString folder = OrderFolder();
    addEntry(folder, "p", record("Как есть", "10x15", "Глянец", 2), 3000);
    addEntry(folder, "q", record("Как есть", "10x15", "Глянец", 1), 2000);
    const QMap<QString, QByteArray> before = snapshot(folder);
    // Started by hand and not with RunProcess, which hands back a finished run: the signal has to
    // reach the program while it is still waiting.
    QProcess cli;
    cli.start(PravixCliBin(), {"send", "--server", lab.server(), "--place", "На дом"});
    QVERIFY(cli.waitForStarted());
    // Waits until the lab holds the request, so that the signal strikes during that wait and not
    // while the program is still starting.
    QVERIFY(QTest::qWaitFor([&] { return !requestsTo(lab, script).isEmpty(); }, 60000));
    QElapsedTimer took;
    took.start();
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(60000));
    QVERIFY2(took.elapsed() < 30000, "Ctrl+C waited for the lab");
    // A process killed by SIGINT itself would count as crashed. A normal exit with code 1 shows
    // that the program caught the signal and ended the send in its own way.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 1);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.contains(told), qPrintable(err));
    // A places request that was broken off leaves no place either; the program must report the
    // stop and not a missing choice.
    QVERIFY2(!err.contains("Не выбрано место"), qPrintable(err));
    QVERIFY(snapshot(folder) == before);
    // A stopped opening is not tried again, so it stays at one request; in the other rows the
    // order was never opened.
    QCOMPARE(requestsTo(lab, "rcv3.php").size(), opened);
}

// Runs the tests under a QCoreApplication, without a GUI, so no window can open; questions and
// messages have to go through the scripted dialogs and RecordingUi.
QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
