/*
 * Exercises the special-order code from price-list parsing up to a whole exchange with the lab. A
 * network test builds a TestEnv and a LabServer, whose flags stage the fault, writes noise files,
 * and runs SendDesignOrder with a RecordingUi. It then compares several views of the run: the
 * result, the recorded events, the scripted dialogs and the requests the server received. An
 * exchange opens the order, uploads the description, then the files one by one, and last confirms,
 * so the indexes and counts in the checks follow that order. The closing tests start the
 * command-line program as a separate process and judge it by exit code, output and requests.
 */
#include "DayWatch.h"
#include "DesignFixtures.h"
#include "LabServer.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"

#include "common/AnsiText.h"
#include "lab/SettingsStore.h"
#include "net/HttpUtils.h"
#include "net/NetTimeouts.h"
#include "order/OrderHistory.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;

namespace {

// Records what the exchange shows, in order.
class RecordingUi : public DesignSendUi {
public:
    // A transcript of short strings, such as "start 3" or "done 1". Tests compare it whole or look
    // at its first and last entries, so a new event or a changed wording here breaks their
    // expected lists.
    QStringList events;
    QList<qint64> sizes;
    // The sum over all blockSent calls. It counts request bytes rather than file bytes, so it ends
    // above the total size of the files.
    qint64 blockBytes = 0;
    // Overwritten by both blockSent and fileDone, so after a run it holds whichever progress was
    // reported last.
    TUploadProgress last;

    void exchangeStarted(const TDesignOrderData& data) override {
        events << "start " + QString::number(data.files.size());
    }
    // The text is recorded before the hook runs, so a test that cancels from the hook still finds
    // the step in events.
    void status(const QString& text) override {
        events << text;
        if (onStatus)
            onStatus(text);
    }
    void orderOpened(const QString& id) override { events << "opened " + id; }
    void fileStarted(const QString& name, qint64 size) override {
        events << "file " + name;
        sizes << size;
    }
    // Adds no event: the transcript then does not depend on how many blocks a file is cut into.
    void blockSent(qint64 len, const TUploadProgress& progress) override {
        blockBytes += len;
        last = progress;
        if (onBlock)
            onBlock();
    }
    void fileDone(const TUploadProgress& progress) override {
        events << "done " + QString::number(progress.photo);
        last = progress;
    }
    // The outcome is written as its integer value, and the tests build the expected string from
    // the enum by the same cast.
    void exchangeFinished(const TDesignResult& result) override {
        events << "finish " + QString::number(int(result.outcome));
    }

    // Run as a step begins, and as a block of a file goes out.
    std::function<void(const QString&)> onStatus;
    // Both hooks may stay unset and are then skipped. A test that uses one sets it before run(),
    // since they are called from inside the exchange.
    std::function<void()> onBlock;
};

// The order most exchange tests send; only the files differ, and they are expected to go out in
// the order given. Expected values elsewhere come from here: action id 101, price 1500 sent as
// "1500.00", quantity 2, two description lines. The lab comment holds a line break to show that it
// survives the form field.
TDesignOrderData order(const QStringList& files) {
    TDesignOrderData data;
    data.group = "Фотокниги";
    data.product = "Фотокнига 20x20, 20 страниц";
    data.item = TPriceItem(101, 1500);
    data.price = 1500;
    data.qty = 2;
    data.description = QStringList{"Обложка синяя", "Без надписей"};
    data.files = files;
    data.order.place = "Пункт выдачи на Садовой";
    data.order.comment = "позвонить\r\nзаранее";
    return data;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills a table for
// the slot of the same name, which then runs once per row and reads its columns with QFETCH, so
// column names and types must agree in both.
class TestDesignOrder : public QObject {
    Q_OBJECT

private slots:
    void parseFullPrice();
    void badPriceLines_data();
    void badPriceLines();
    void priceListFromTheLab();
    void priceListRefused_data();
    void priceListRefused();
    void zoraduRules_data();
    void zoraduRules();
    void confirmationQuestion();
    void exchangeSendsEverything();
    void refusals_data();
    void refusals();
    void requestTheLabHasIsNotSentAgain_data();
    void requestTheLabHasIsNotSentAgain();
    void failedWithLineEndIsAnOrderId();
    void emptyFile();
    void namesRefusedBeforeTheLab_data();
    void namesRefusedBeforeTheLab();
    void filesArriveUnderLabNames();
    void confirmationWaitsAsLongAsAClosing();
    void stopEndsTheExchange_data();
    void stopEndsTheExchange();
    void cliPriceList();
    void cliDesign();
    void cliPriceOutOfRange_data();
    void cliPriceOutOfRange();

private:
    // One folder for the whole test object, so files stay from one test to the next and are
    // overwritten when a name is reused. Tests that depend on which files exist create a folder of
    // their own.
    QTemporaryDir m_dir;
};

// Groups are matched without regard to case and keep the spelling and place of their first line.
// Fields after the fourth are ignored, as the last line shows, and a line end after the last line
// does not count as an empty line.
void TestDesignOrder::parseFullPrice() {
    const TPriceList list = ParseFullPrice("Книги\tБольшая\t1500.50\t7\r\n"
                                           "Сувениры\tМагнит\t12.5\t8\r\n"
                                           "КНИГИ\tМалая\t900\t9\r\n"
                                           "книги\tБольшая\t1600\t10\r\n"
                                           "Календари\tНастенный\t700\t11\textra\r\n");
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0].Name, QString("Книги"));
    QCOMPARE(list[1].Name, QString("Сувениры"));
    QCOMPARE(list[2].Name, QString("Календари"));
    QCOMPARE(list[0].Products.size(), 3);
    QCOMPARE(list[0].Products[0].Name, QString("Большая"));
    QCOMPARE(list[0].Products[1].Name, QString("Малая"));
    // A repeated product name is a separate entry.
    QCOMPARE(list[0].Products[2].Name, QString("Большая"));
    QCOMPARE(list[0].Products[2].Item.ActionID, 10);
    QCOMPARE(list[0].Products[0].Item.Price, 1500.5);
    QCOMPARE(list[1].Products[0].Item.Price, 12.5);
    QCOMPARE(list[1].Products[0].Item.ActionID, 8);
    QCOMPARE(list[2].Products[0].Item.ActionID, 11);
}

// The second column is the number of the line the error must name, counted from 1 and kept as text
// because it is searched for in the message.
void TestDesignOrder::badPriceLines_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("line");
    QTest::newRow("three fields") << "А\tБ\t1.0\t1\r\nА\tБ\t1.0"
                                  << "2";
    QTest::newRow("price not a number") << "А\tБ\tдорого\t1"
                                        << "1";
    // Only a point separates the decimals; "12,5" is refused instead of being read as 12 or 125.
    QTest::newRow("price with a comma") << "А\tБ\t12,5\t1"
                                        << "1";
    QTest::newRow("action id not an integer") << "А\tБ\t1.0\t1.5"
                                              << "1";
    QTest::newRow("empty line between") << "А\tБ\t1.0\t1\r\n\r\nА\tВ\t2.0\t2"
                                        << "2";
    // 5000 digits followed by "x" are not a number, and the field is long enough to show whether
    // the message cuts its quotation.
    QTest::newRow("long line") << "А\tБ\t" + QString(5000, QChar(u'9')) + "x\t1"
                               << "1";
}

// The space after the number in the searched text matters: without it "строка 1" would also be
// found in "строка 12".
void TestDesignOrder::badPriceLines() {
    QFETCH(QString, reply);
    QFETCH(QString, line);
    try {
        ParseFullPrice(reply);
        QFAIL("a bad line was accepted");
    } catch (const TPriceListFormatError& e) {
        QVERIFY2(e.message().contains("строка " + line + " "), qPrintable(e.message()));
        // The error box quotes the start of the line, not all of it.
        QVERIFY2(e.message().size() < 200, qPrintable(e.message()));
    }
}

// Loads the list the test server serves by default and checks both directions: the groups as
// merged, and the form fields the request carried. The price request is the only one made here, so
// lastRequest() is that request.
void TestDesignOrder::priceListFromTheLab() {
    TestEnv env;
    LabServer lab;
    const TPriceList list = LoadFullPrice(demoAccess(lab));
    QStringList groups;
    for (const TPriceGroup& g : list)
        groups << g.Name;
    // The groups keep the order in which they first appear in the reply; they are not sorted.
    QCOMPARE(groups, (QStringList{"Фотокниги", "Сувениры", "Календари", "Дочки и сыночки"}));
    // "сувениры" of a later line joined the first spelling's group.
    QCOMPARE(list[1].Products.size(), 3);
    QCOMPARE(list[1].Products[2].Name, QString("Футболка с фотографией"));
    QCOMPARE(list[3].Products.size(), 3);
    QCOMPARE(list[3].Products[2].Item.Price, 12.5);
    const QList<Part> fields = parts(lab.lastRequest().body);
    QCOMPARE(names(fields), (QStringList{"version", "eml", "pwd"}));
    QCOMPARE(field(fields, "version"), QString("2.2"));
}

// A refused version and a refused login must give the same text, which only calls the account the
// probable cause. An HTTP error instead passes on the server's own status text.
void TestDesignOrder::priceListRefused_data() {
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("connection");
    QTest::newRow("version")
        << QStringList{"--refuse-version"}
        << "Пустой прайс лист! Сервер лаборатории не выдал прайс лист: "
           "вероятно, он не принял учетную запись. Проверьте e-mail и пароль в настройках программы."
        << true;
    QTest::newRow("login")
        << QStringList{"--refuse-login"}
        << "Пустой прайс лист! Сервер лаборатории не выдал прайс лист: "
           "вероятно, он не принял учетную запись. Проверьте e-mail и пароль в настройках программы."
        << true;
    QTest::newRow("500") << QStringList{"--error500", "getfullprice.php"} << "Internal Server Error" << true;
}

// A refusal must not be mistaken for a malformed price line. Handlers are tried in order, so the
// format error is singled out before the general one. If nothing is thrown, the QFAIL after the
// call ends the test.
void TestDesignOrder::priceListRefused() {
    QFETCH(QStringList, flags);
    QFETCH(QString, message);
    TestEnv env;
    LabServer lab(flags);
    try {
        LoadFullPrice(demoAccess(lab));
        QFAIL("the price list loaded");
    } catch (const TPriceListFormatError&) {
        QFAIL("a refusal taken for a bad line");
    } catch (const PravixError& e) {
        QCOMPARE(e.message(), message);
    }
}

// The rows sit on both sides of each limit: 7 and 8 files, 78 and 79 for a photobook, 100 and 101
// for magnets. An empty refusal means the number of files is accepted.
void TestDesignOrder::zoraduRules_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("photobook");
    QTest::addColumn<bool>("metrika");
    QTest::addColumn<bool>("magnet");
    QTest::addColumn<QString>("refusal");
    const QString g = "Дочки и сыночки";
    QTest::newRow("photobook 7") << g << "Фотокнига малыша" << 7 << true << false << false
                                 << "Для фотокниги небходимо как минимум 8 фотографий!";
    QTest::newRow("photobook 8") << g << "Фотокнига малыша" << 8 << true << false << false << "";
    QTest::newRow("photobook 78") << g << "Фотокнига малыша" << 78 << true << false << false << "";
    QTest::newRow("photobook 79") << g << "Фотокнига малыша" << 79 << true << false << false
                                  << "Максимум 78 фотографий в фотокниге!";
    QTest::newRow("metrika") << g << "Метрика с фотографией" << 3 << false << true << false << "";
    QTest::newRow("magnet") << g << "Магнит 5x7" << 12 << false << false << true << "";
    // The quantity field goes up to 100: the description would count more magnets than ordered.
    QTest::newRow("magnet 100") << g << "Магнит 5x7" << 100 << false << false << true << "";
    QTest::newRow("magnet 101") << g << "Магнит 5x7" << 101 << false << false << true
                                << "Для магнитов можно выбрать не более 100 фотографий!";
    // Same product name and same 7 files as the first row, but another group: no rule applies, so
    // nothing is refused.
    QTest::newRow("other group") << "Фотокниги"
                                 << "Фотокнига малыша" << 7 << false << false << false << "";
    // The group name has to match exactly here, unlike in the price list, where spellings that
    // differ in case are merged.
    QTest::newRow("group in another case") << "дочки и сыночки"
                                           << "Магнит" << 1 << false << false << false << "";
}

// The two refusals are joined before the comparison, so a row also proves that the other rule
// stayed silent. For 79 photobook files the expected text is the photobook message followed by
// nothing; a stray magnet message would make it longer.
void TestDesignOrder::zoraduRules() {
    QFETCH(QString, group);
    QFETCH(QString, product);
    QFETCH(int, files);
    QFETCH(bool, photobook);
    QFETCH(bool, metrika);
    QFETCH(bool, magnet);
    QFETCH(QString, refusal);
    const TZoraduRules rules = TZoraduRules::For(group, product);
    QCOMPARE(rules.photobook, photobook);
    QCOMPARE(rules.metrika, metrika);
    QCOMPARE(rules.magnet, magnet);
    QCOMPARE(rules.photobookRefusal(files) + rules.magnetRefusal(files), refusal);
}

// The price under a comma locale is tested where it is shown and sent: tst_designwindow.
void TestDesignOrder::confirmationQuestion() {
    QCOMPARE(DesignConfirmation("Сувениры", "Магнит", 3),
             QString("Отправить Ваш заказ: \r\nСувениры - Магнит\r\n3 шт. ?"));
}

// Follows one undisturbed order from both ends. With three files the lab gets six requests: 0
// opens the order, 1 carries the description, 2 to 4 the files and 5 the confirmation.
void TestDesignOrder::exchangeSendsEverything() {
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    // The sizes differ and add up to 101000, and the files are later passed as C, B, A. Sorting
    // them, or mixing up two bodies, would therefore show in the checks.
    const QByteArray a = writeNoise(m_dir.filePath("A.jpg"), 70000);
    const QByteArray b = writeNoise(m_dir.filePath("B.pdf"), 1000);
    const QByteArray c = writeNoise(m_dir.filePath("C.png"), 30000);
    RecordingUi ui;
    TDesignOrderData data =
        order({m_dir.filePath("C.png"), m_dir.filePath("B.pdf"), m_dir.filePath("A.jpg")});
    SendDesignOrder flow(demoAccess(lab), "1C-77", ui);
    // Created before the run, so that the date sent can be compared with the days the test
    // touched, even if it passes midnight.
    const DayWatch day;
    const TDesignResult result = flow.run(data);
    QCOMPARE(int(result.outcome), int(TDesignOutcome::Completed));
    QCOMPARE(result.filesSent, 3);
    QVERIFY(!result.orderId.isEmpty());
    QCOMPARE(dialogs.texts("error"), QStringList());
    QCOMPARE(dialogs.texts("info"), QStringList{result.confirmation});
    QVERIFY(result.confirmation.contains(result.orderId));

    // The description has a status line but no "file" or "done" event: those are for the
    // customer's files only, which is why the numbering starts at 1 with C.png.
    QCOMPARE(
        ui.events,
        (QStringList{"start 3", "Авторизация....", "opened " + result.orderId, "Передача описания....",
                     "Передача изображений:  C.png", "file C.png", "done 1", "Передача изображений:  B.pdf",
                     "file B.pdf", "done 2", "Передача изображений:  A.jpg", "file A.jpg", "done 3",
                     "Подтверждаем заказ...", "finish " + QString::number(int(TDesignOutcome::Completed))}));
    // Progress counts the customer's files alone: 30000 + 1000 + 70000 = 101000. The description
    // upload adds nothing to either total, nor to the count of photos.
    QCOMPARE(ui.sizes, (QList<qint64>{30000, 1000, 70000}));
    QCOMPARE(ui.last.orderSent, 101000);
    QCOMPARE(ui.last.orderSize, 101000);
    QCOMPARE(ui.last.photos, 3);
    // Every byte of the three bodies was reported, the fields and delimiters too.
    QVERIFY(ui.blockBytes > 101000);

    const QList<LabServer::Request> requests = requestsTo(lab, "rcvdesign.php");
    QCOMPARE(requests.size(), 6);
    // The opening request asks for an id with "getorderid" and has no "orderid" yet. The later
    // requests carry the id it returned instead.
    const QList<Part> open = parts(requests[0].body);
    QCOMPARE(names(open), (QStringList{"version", "eml", "pwd", "address", "order1C", "clientcomment", "date",
                                       "getorderid"}));
    QCOMPARE(field(open, "address"), QString("Пункт выдачи на Садовой"));
    QCOMPARE(field(open, "order1C"), QString("1C-77"));
    QCOMPARE(field(open, "clientcomment"), QString("позвонить\r\nзаранее"));
    QVERIFY(day.days("yyyy-MM-dd").contains(field(open, "date")));
    QCOMPARE(field(open, "getorderid"), QString("1"));

    // The names are compared as a list, so their order counts too. The file part comes first, and
    // the confirmation below reuses the list without it.
    const QStringList uploadFields{"zipfile", "version",       "eml",  "pwd",    "address",
                                   "order1C", "clientcomment", "date", "orderid"};
    // The text frames the customer's lines: a heading above, then a line of one space, the product
    // and the number of files. It goes out twice, as the ANSI bytes of comments.txt and as the
    // "comment" field of the confirmation.
    const QString description =
        "Комментарий клиента:\r\nОбложка синяя\r\nБез надписей\r\n \r\n"
        "Продукт: Фотокниги :: Фотокнига 20x20, 20 страниц\r\nВсего фотографий: 3\r\n";
    QCOMPARE(names(parts(requests[1].body)), uploadFields);
    QCOMPARE(filePartOf(requests[1]).filename, QString("comments.txt"));
    QCOMPARE(filePartOf(requests[1]).value, AnsiText::toAnsi(description));
    QCOMPARE(field(parts(requests[1].body), "orderid"), result.orderId);
    const QList<QPair<QString, QByteArray>> files{{"C.png", c}, {"B.pdf", b}, {"A.jpg", a}};
    // The first two requests are the opening and the description, so file i is request 2 + i,
    // ending at 4.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(names(parts(requests[2 + i].body)), uploadFields);
        QCOMPARE(filePartOf(requests[2 + i]).filename, files[i].first);
        QVERIFY(filePartOf(requests[2 + i]).value == files[i].second);
    }
    const QList<Part> confirm = parts(requests[5].body);
    // mid(1) returns a new list without "zipfile", so appending the four confirmation fields
    // leaves uploadFields as it was.
    QCOMPARE(names(confirm), uploadFields.mid(1) << "actionid"
                                                 << "price"
                                                 << "qty"
                                                 << "comment");
    QCOMPARE(field(confirm, "actionid"), QString("101"));
    QCOMPARE(field(confirm, "price"), QString("1500.00"));
    QCOMPARE(field(confirm, "qty"), QString("2"));
    QCOMPARE(field(confirm, "comment"), description);
    QCOMPARE(result.description, description);
    // The customer's own lines stay as they were: a repeated send frames them once.
    QCOMPARE(data.description, (QStringList{"Обложка синяя", "Без надписей"}));

    // The lab keeps the order: the description and the files as sent.
    const QString stored = lab.storeDir() + "/" + result.orderId + "/";
    for (const auto& [name, bytes] : files) {
        QFile file(stored + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == bytes);
    }
    QVERIFY(QFile::exists(stored + "comments.txt"));
}

// With two photos a full exchange takes five requests: opening, description, two photos,
// confirmation. The "requests" column includes the one that failed, while "filesSent" counts only
// photos the lab accepted. In the wrong-size row, upload 3 is request 4, because the opening is
// not an upload, and one photo had already arrived.
void TestDesignOrder::refusals_data() {
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("filesSent");
    QTest::addColumn<int>("requests");
    // Messages after the lab gave an order id end by naming the order that may stay incomplete.
    QTest::newRow("version") << QStringList{"--refuse-version"} << int(TDesignOutcome::VersionRefused)
                             << "Отправка заказа невозможна! Обновите программу!" << 0 << 1;
    QTest::newRow("login") << QStringList{"--refuse-login"} << int(TDesignOutcome::LoginRefused)
                           << "Ошибка авторизации! Проверьте email и пароль!" << 0 << 1;
    // The number after the colon picks the request to that script which fails: here the first, in
    // the next row the second.
    QTest::newRow("no connection") << QStringList{"--error500", "rcvdesign.php:1"}
                                   << int(TDesignOutcome::ConnectionFailed)
                                   << "Ошибка связи с сервером учета заказов: Internal Server Error" << 0
                                   << 1;
    QTest::newRow("description refused")
        << QStringList{"--error500", "rcvdesign.php:2"} << int(TDesignOutcome::TransferFailed)
        << "Ошибка связи с сервером учета заказов: Internal Server Error" << 0 << 2;
    // Upload 1 is the description, 3 the second photo.
    QTest::newRow("wrong size")
        << QStringList{"--wrong-size", "3"} << int(TDesignOutcome::TransferFailed)
        << "Ошибка связи с сервером учета заказов: Ошибка передачи файла! Несовпадение "
           "контрольной суммы!"
        << 1 << 4;
    // The empty message makes the test check only the common prefix, since the wording after it
    // depends on how the connection broke. Both photos had arrived, yet the outcome is
    // TransferFailed and not Unconfirmed, which is expected when the lab read the whole
    // confirmation but did not answer.
    QTest::newRow("confirmation dropped")
        << QStringList{"--drop", "rcvdesign.php:5"} << int(TDesignOutcome::TransferFailed) << "" << 2 << 5;
}

// Whatever the fault, exactly one error box appears, its text is also in result.error, and the
// exchange still closes with a "finish" event. Nothing is sent after the failing request.
void TestDesignOrder::refusals() {
    QFETCH(QStringList, flags);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(int, filesSent);
    QFETCH(int, requests);
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab(flags);
    writeNoise(m_dir.filePath("one.jpg"), 5000);
    writeNoise(m_dir.filePath("two.jpg"), 6000);
    RecordingUi ui;
    TDesignOrderData data = order({m_dir.filePath("one.jpg"), m_dir.filePath("two.jpg")});
    const TDesignResult result = SendDesignOrder(demoAccess(lab), QString(), ui).run(data);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.filesSent, filesSent);
    QCOMPARE(dialogs.texts("error").size(), 1);
    const QString shown = dialogs.texts("error").first();
    // Any request after the first needs an order id, so more than one request means the lab had
    // opened the order. From then on the message has to warn of an incomplete order; before that
    // there is none to name.
    const bool opened = requests > 1;
    QCOMPARE(result.opened, opened);
    const QString incomplete = "\nВ лаборатории может остаться неполный заказ № " + result.orderId + ".";
    if (opened)
        QVERIFY2(shown.endsWith(incomplete), qPrintable(shown));
    if (message.isEmpty())
        QVERIFY(shown.startsWith("Ошибка связи с сервером учета заказов: "));
    else
        QCOMPARE(shown, opened ? message + incomplete : message);
    QCOMPARE(result.error, shown);
    QVERIFY(dialogs.texts("info").isEmpty());
    QCOMPARE(requestsTo(lab, "rcvdesign.php").size(), requests);
    QCOMPARE(ui.events.first(), QString("start 2"));
    QCOMPARE(ui.events.last(), "finish " + QString::number(outcome));
    QCOMPARE(data.description, (QStringList{"Обложка синяя", "Без надписей"}));
}

// The step counts requests to rcvdesign.php: 1 opening, 2 description, 3 and 4 photos, 5
// confirmation. The outcome depends on the step: no order yet, an order left incomplete, or one
// that may already be accepted.
void TestDesignOrder::requestTheLabHasIsNotSentAgain_data() {
    QTest::addColumn<int>(
        "step"); // the request to rcvdesign.php the lab reads whole, acts on and leaves unanswered
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message"); // the start of the error shown; %1: the order id
    const QString lost = "Связь с сервером лаборатории прервалась, когда запрос был уже передан целиком";
    const QString connection = "Ошибка связи с сервером учета заказов: " + lost;
    QTest::newRow("the order id") << 1 << int(TDesignOutcome::ConnectionFailed) << connection;
    QTest::newRow("the description") << 2 << int(TDesignOutcome::TransferFailed) << connection;
    QTest::newRow("the first photo") << 3 << int(TDesignOutcome::TransferFailed) << connection;
    // A lost answer to the confirmation has its own outcome and text, because the lab may have
    // booked the order and sending it again could produce a second one.
    QTest::newRow("the confirmation")
        << 5 << int(TDesignOutcome::Unconfirmed)
        << "Лаборатория не подтвердила прием заказа № %1. Возможно, заказ уже получен: прежде чем "
           "отправлять его снова, уточните в лаборатории, принят ли он.\n" +
               lost;
}

// A request that was fully sent but got no answer ends the exchange instead of being repeated. For
// step 3 the lab must have seen opening, description and first photo, three requests; a retry
// would make it four. The price-list request goes to another script and is not counted.
void TestDesignOrder::requestTheLabHasIsNotSentAgain() {
    QFETCH(int, step);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab({"--hang-up", "rcvdesign.php:" + QString::number(step)});
    writeNoise(m_dir.filePath("one.jpg"), 5000);
    writeNoise(m_dir.filePath("two.jpg"), 6000);
    // As the window does: the price list first, so every step goes over a kept-alive connection.
    LoadFullPrice(demoAccess(lab));
    RecordingUi ui;
    TDesignOrderData data = order({m_dir.filePath("one.jpg"), m_dir.filePath("two.jpg")});
    const TDesignResult result = SendDesignOrder(demoAccess(lab), QString(), ui).run(data);
    QCOMPARE(int(result.outcome), outcome);
    // Every step once: no order opened or booked twice, no file stored twice.
    QCOMPARE(requestsTo(lab, "rcvdesign.php").size(), step);
    const QStringList errors = dialogs.texts("error");
    QCOMPARE(errors.size(), 1);
    // Only the start is compared, since a sentence about the incomplete order may follow. The
    // replacement works on a copy and changes nothing in rows without "%1".
    QVERIFY2(errors.first().startsWith(QString(message).replace("%1", result.orderId)),
             qPrintable(errors.first()));
    QCOMPARE(result.error, errors.first());
    // The failed attempt is also kept in the order history, as a single record holding the text
    // shown to the user. The load error is checked first, so an unreadable history is not reported
    // as a wrong number of records.
    QString error;
    QList<THistoryRecord> records;
    LoadHistory(records, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().result, THistoryResult::Failed);
    QCOMPARE(records.first().detail, errors.first());
}

// The reply counts as an order id exactly as received, line end included, and goes back to the lab
// unchanged in "orderid". The exchange therefore runs past the opening and does not stop with the
// login message.
void TestDesignOrder::failedWithLineEndIsAnOrderId() {
    TestEnv env;
    ScriptedDialogs dialogs;
    const QString reply = m_dir.filePath("failed.txt");
    writeNoise(m_dir.filePath("one.jpg"), 10);
    QFile file(reply);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("FAILED\r\n");
    file.close();
    // Every request to this script gets the same canned reply, so the photo upload is answered
    // with it as well, where the size is expected.
    LabServer lab({"--reply-file", "rcvdesign.php=" + reply});
    RecordingUi ui;
    TDesignOrderData data = order({m_dir.filePath("one.jpg")});
    const TDesignResult result = SendDesignOrder(demoAccess(lab), QString(), ui).run(data);
    QCOMPARE(result.orderId, QString("FAILED\r\n"));
    QVERIFY(!dialogs.texts("error").contains("Ошибка авторизации! Проверьте email и пароль!"));
    const QList<LabServer::Request> requests = requestsTo(lab, "rcvdesign.php");
    // Guards the index below: with fewer than two requests requests[1] would be out of range.
    QVERIFY(requests.size() >= 2);
    QCOMPARE(field(parts(requests[1].body), "orderid"), QString("FAILED\r\n"));
    // The photo's size reply is "FAILED" too: a mismatch.
    QCOMPARE(int(result.outcome), int(TDesignOutcome::TransferFailed));
    QCOMPARE(dialogs.texts("error"),
             QStringList{"Ошибка связи с сервером учета заказов: Ошибка передачи файла! "
                         "Несовпадение контрольной суммы!\nВ лаборатории может остаться неполный заказ № "
                         "FAILED\r\n."});
}

// A file of zero bytes is neither refused nor skipped. It is announced with size 0 and sent as
// request 2, after the opening and the description, with an empty file part.
void TestDesignOrder::emptyFile() {
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    writeNoise(m_dir.filePath("empty.txt"), 0);
    RecordingUi ui;
    TDesignOrderData data = order({m_dir.filePath("empty.txt")});
    const TDesignResult result = SendDesignOrder(demoAccess(lab), QString(), ui).run(data);
    QCOMPARE(int(result.outcome), int(TDesignOutcome::Completed));
    QCOMPARE(ui.sizes, QList<qint64>{0});
    QCOMPARE(filePartOf(requestsTo(lab, "rcvdesign.php")[2]).value, QByteArray());
}

// Each row holds names that would overwrite one another in the lab's folder, or paths that cannot
// be read as files. The second column leaves out files that are in order, such as x/b.jpg in the
// first row.
void TestDesignOrder::namesRefusedBeforeTheLab_data() {
    QTest::addColumn<QStringList>("files"); // under a fresh folder; a name ending in "/" is a folder
    QTest::addColumn<QStringList>("named"); // the files the message must name
    QTest::newRow("same name from two folders")
        << QStringList{"x/a.jpg", "y/a.jpg", "x/b.jpg"} << QStringList{"x/a.jpg", "y/a.jpg"};
    // Separate folders let both files exist even on a disk that ignores case; the clash arises
    // only once they share the lab's folder.
    QTest::newRow("names differing in case")
        << QStringList{"x/IMG.jpg", "y/img.JPG"} << QStringList{"x/IMG.jpg", "y/img.JPG"};
    // Both reach the lab as "фото___.jpg": Windows-1251 has none of the four characters.
    QTest::newRow("same after Windows-1251") << QStringList{"x/фото_日本.jpg", "x/фото_中国.jpg"}
                                             << QStringList{"x/фото_日本.jpg", "x/фото_中国.jpg"};
    // Each forbidden character becomes one "_", so "a<1>" and "a:1?" both turn into "a_1_".
    QTest::newRow("forbidden characters meet")
        << QStringList{"x/a<1>.jpg", "x/a:1?.jpg"} << QStringList{"x/a<1>.jpg", "x/a:1?.jpg"};
    // The description is uploaded as comments.txt, so a customer's file of that name clashes with
    // it even when it is the only one.
    QTest::newRow("the description's name")
        << QStringList{"x/a.jpg", "x/comments.txt"} << QStringList{"x/comments.txt"};
    QTest::newRow("the description's name in capitals")
        << QStringList{"x/Comments.TXT"} << QStringList{"x/Comments.TXT"};
    QTest::newRow("a folder") << QStringList{"x/a.jpg", "x/folder.jpg/"} << QStringList{"x/folder.jpg"};
    // The trailing "!" marks a file that must not exist: the test cuts the mark off and writes
    // nothing under that path.
    QTest::newRow("a missing file") << QStringList{"x/a.jpg", "x/gone.jpg!"} << QStringList{"x/gone.jpg"};
}

void TestDesignOrder::namesRefusedBeforeTheLab() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, named);
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    // Fresh for each row, because the rows reuse names such as x/a.jpg and leftovers could change
    // what a path refers to.
    QTemporaryDir dir;
    QStringList paths;
    for (const QString& file : files) {
        QString path = dir.filePath(file);
        // For a name ending in "/" the path() part is the folder itself; for the others it is the
        // parent folder. Either way the place for writeNoise exists before it is called.
        QDir().mkpath(QFileInfo(path).path());
        if (path.endsWith('/')) {
            path.chop(1);
            QDir().mkpath(path);
        } else if (path.endsWith('!')) {
            path.chop(1);
        } else {
            writeNoise(path, 100);
        }
        paths << path;
    }
    RecordingUi ui;
    const TDesignResult result = SendDesignOrder(demoAccess(lab), QString(), ui).run(order(paths));
    QCOMPARE(int(result.outcome), int(TDesignOutcome::FilesRefused));
    QCOMPARE(dialogs.texts("error").size(), 1);
    QCOMPARE(result.error, dialogs.texts("error").first());
    // The message has to give full paths: with two files called a.jpg the bare name would not tell
    // the customer which ones collide.
    for (const QString& file : named)
        QVERIFY2(result.error.contains(dir.filePath(file)), qPrintable(result.error));
    // Nothing was sent, nothing was opened.
    QCOMPARE(lab.requests().size(), 0);
    // The names are checked before the exchange is announced, so not even "start" or "finish" is
    // recorded, unlike when the lab refuses an order.
    QVERIFY(ui.events.isEmpty());
}

// Files whose names merely change are accepted, as long as the results stay distinct. Each
// unsupported character gives one "_": "фото_日本" keeps its own underscore and gains two, "a<b>|c"
// becomes "a_b__c".
void TestDesignOrder::filesArriveUnderLabNames() {
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    QTemporaryDir dir;
    // What the lab's Windows disk holds: Windows-1251 letters, "_" for what it cannot spell or a
    // Windows name cannot hold.
    const QList<QPair<QString, QString>> expected{
        {"фото_日本.jpg", "фото___.jpg"}, {"Café.jpg", "Caf_.jpg"}, {"a<b>|c.pdf", "a_b__c.pdf"}};
    QStringList paths;
    QList<QByteArray> bytes;
    for (const auto& [name, labName] : expected) {
        // The path is added before its count is read, so the files are 2001, 2002 and 2003 bytes
        // long and cannot be taken for one another.
        paths << dir.filePath(name);
        bytes << writeNoise(dir.filePath(name), 2000 + int(paths.size()));
    }
    RecordingUi ui;
    const TDesignResult result = SendDesignOrder(demoAccess(lab), QString(), ui).run(order(paths));
    QCOMPARE(int(result.outcome), int(TDesignOutcome::Completed));
    const QString stored = lab.storeDir() + "/" + result.orderId + "/";
    for (int i = 0; i < expected.size(); ++i) {
        QFile file(stored + expected[i].second);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QVERIFY(file.readAll() == bytes[i]);
    }
}

void TestDesignOrder::confirmationWaitsAsLongAsAClosing() {
    TestEnv env;
    ScriptedDialogs dialogs;
    // Only the confirmation (the lab's fourth request here) is answered late: past the idle
    // time-out, well within the closing one.
    LabServer lab({"--slow", "6000", "--slow-only", "rcvdesign.php:4"});
    writeNoise(m_dir.filePath("one.jpg"), 300000);
    // The time-outs are shared by the whole program. They are put back right after run(), before
    // any check, because a failed QCOMPARE leaves the function at once and later tests would
    // inherit the short values.
    const TNetTimeouts saved = NetTimeouts();
    // The 6000 ms delay lies between the two limits. If the confirmation were held to the 2000 ms
    // idle limit the order would fail; under the 120000 ms closing limit it completes.
    NetTimeouts().idleMs = 2000;
    NetTimeouts().closingMs = 120000;
    RecordingUi ui;
    TDesignOrderData data = order({m_dir.filePath("one.jpg")});
    const TDesignResult result = SendDesignOrder(demoAccess(lab), QString(), ui).run(data);
    NetTimeouts() = saved;
    QCOMPARE(int(result.outcome), int(TDesignOutcome::Completed));
    QCOMPARE(dialogs.texts("error"), QStringList());
    // The four steps over one kept-alive connection.
    const QList<LabServer::Request> requests = requestsTo(lab, "rcvdesign.php");
    // One photo makes four requests, which is why the delayed one is number 4. Sharing one
    // connection number shows that no step had to reconnect.
    QCOMPARE(requests.size(), 4);
    for (const LabServer::Request& request : requests)
        QCOMPARE(request.connection, requests.first().connection);
}

// In all three rows the order is already open when Stop comes, so the lab may be left with an
// incomplete one. The last row counts one file as sent, because its upload had finished before the
// confirmation began.
void TestDesignOrder::stopEndsTheExchange_data() {
    QTest::addColumn<QString>("step"); // the status at which Stop is pressed; empty: during a file
    QTest::addColumn<int>("requests"); // what the lab received in whole
    QTest::addColumn<int>("filesSent");
    QTest::newRow("before the description") << "Передача описания...." << 1 << 0;
    QTest::newRow("while a file goes out") << "" << 2 << 0;
    QTest::newRow("before the confirmation") << "Подтверждаем заказ..." << 3 << 1;
}

void TestDesignOrder::stopEndsTheExchange() {
    QFETCH(QString, step);
    QFETCH(int, requests);
    QFETCH(int, filesSent);
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    // 24 MiB leave most of the body still to send when the first block triggers the stop, so the
    // lab has only the opening and the description in whole.
    writeNoise(m_dir.filePath("big.jpg"), 24 * 1024 * 1024);
    RecordingUi ui;
    // A named object, unlike the temporaries in other tests: the hooks below capture it by
    // reference and call cancel() while run() is still working.
    SendDesignOrder flow(demoAccess(lab), QString(), ui);
    if (step.isEmpty())
        ui.onBlock = [&] { flow.cancel(); };
    else
        ui.onStatus = [&](const QString& text) {
            if (text == step)
                flow.cancel();
        };
    TDesignOrderData data = order({m_dir.filePath("big.jpg")});
    const TDesignResult result = flow.run(data);
    QCOMPARE(int(result.outcome), int(TDesignOutcome::Stopped));
    QCOMPARE(result.filesSent, filesSent);
    QCOMPARE(dialogs.texts("error"),
             QStringList{"Отправка заказа прервана. В лаборатории может остаться неполный заказ № " +
                         result.orderId + "."});
    // The expected message is built from this same id, so an empty one would pass the comparison
    // above; this check rules that out.
    QVERIFY(!result.orderId.isEmpty());
    QCOMPARE(requestsTo(lab, "rcvdesign.php").size(), requests);
    QCOMPARE(ui.events.last(), "finish " + QString::number(int(TDesignOutcome::Stopped)));
}

// Each product is one line of four fields separated by tabs: group, product, price with two
// decimals, action id. Success goes to standard output with code 0, a refusal by the lab to
// standard error with code 1, and a surplus argument gives code 2.
void TestDesignOrder::cliPriceList() {
    TestEnv env;
    LabServer lab;
    // The program runs as a separate process, so it gets the account from the stored settings and
    // not from an argument.
    SettingsStore().writeUser(demoUser());
    const ProcessRun run = RunProcess(PravixCliBin(), {"pricelist", "--server", lab.server()});
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines[0], QString("Фотокниги\tФотокнига 20x20, 20 страниц\t1500.00\t101"));
    // The group written in small letters is listed under the first spelling.
    QCOMPARE(lines[4], QString("Сувениры\tФутболка с фотографией\t800.00\t203"));
    QCOMPARE(lines[8], QString("Дочки и сыночки\tМагнит 5x7\t12.50\t403"));

    LabServer refusing({"--refuse-login"});
    const ProcessRun refused = RunProcess(PravixCliBin(), {"pricelist", "--server", refusing.server()});
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(
        QString::fromUtf8(refused.err).trimmed(),
        QString("Ошибка связи с сервером учета заказов: Пустой прайс лист! Сервер лаборатории не выдал прайс "
                "лист: вероятно, он не принял учетную запись. Проверьте e-mail и пароль в настройках "
                "программы."));
    QCOMPARE(RunProcess(PravixCliBin(), {"pricelist", "extra"}).exitCode, 2);
}

// Goes through the ways a command can be incomplete before sending a complete one. An order that
// lacks a description, photos or a listed product ends with code 1; a bad quantity or missing
// options end with code 2.
void TestDesignOrder::cliDesign() {
    TestEnv env;
    LabServer lab;
    SettingsStore().writeUser(demoUser());
    const QByteArray a = writeNoise(m_dir.filePath("A.jpg"), 4000);
    const QByteArray b = writeNoise(m_dir.filePath("B.jpg"), 3000);
    // The group is given in capitals on purpose: the price list spells it "Сувениры", and the
    // order sent later names it that way.
    const QStringList common{"design",
                             "--server",
                             lab.server(),
                             "--group",
                             "СУВЕНИРЫ",
                             "--product",
                             "Кружка с фотографией",
                             "--place",
                             "Пункт выдачи на Садовой"};

    ProcessRun run = RunProcess(PravixCliBin(), common + QStringList{m_dir.filePath("A.jpg")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(QString::fromUtf8(run.err).trimmed(), QString("Нет описания заказа для отправки!"));
    run = RunProcess(PravixCliBin(), common + QStringList{"--comment", "ручка слева"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(QString::fromUtf8(run.err).trimmed(), QString("Нет фотографий для отправки!"));
    QCOMPARE(RunProcess(PravixCliBin(), common + QStringList{"--qty", "0", "x"}).exitCode, 2);
    QCOMPARE(RunProcess(PravixCliBin(), QStringList{"design", "--group", "Сувениры", "x"}).exitCode, 2);
    run = RunProcess(PravixCliBin(), QStringList{"design", "--server", lab.server(), "--group", "Сувениры",
                                                 "--product", "Нет такого", "--place", "На дом", "--comment",
                                                 "x", m_dir.filePath("A.jpg")});
    QCOMPARE(run.exitCode, 1);
    // None of the five failed commands opened an order, so the requests counted after the next run
    // all belong to that run.
    QVERIFY(requestsTo(lab, "rcvdesign.php").isEmpty());

    // "--comment" becomes the description, its "\n" turned into separate lines, while
    // "--comment-for-lab" travels in the clientcomment field. "--price" sets the price sent, but
    // the action id 202 still comes from the price list.
    run = RunProcess(PravixCliBin(),
                     common + QStringList{"--comment", "ручка слева\nна белом", "--price", "12.5", "--qty",
                                          "4", "--comment-for-lab", "до пятницы", m_dir.filePath("A.jpg"),
                                          m_dir.filePath("B.jpg")});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QList<LabServer::Request> requests = requestsTo(lab, "rcvdesign.php");
    // Opening, description, A.jpg, B.jpg and confirmation: the photos are therefore requests 2 and
    // 3, and the confirmation is request 4.
    QCOMPARE(requests.size(), 5);
    QVERIFY2(QString::fromUtf8(run.out).startsWith("Спецзаказ № ") &&
                 QString::fromUtf8(run.out).contains("принят"),
             run.out.constData());
    QCOMPARE(filePartOf(requests[2]).filename, QString("A.jpg"));
    QVERIFY(filePartOf(requests[2]).value == a);
    QCOMPARE(filePartOf(requests[3]).filename, QString("B.jpg"));
    QVERIFY(filePartOf(requests[3]).value == b);
    const QList<Part> confirm = parts(requests[4].body);
    QCOMPARE(field(confirm, "actionid"), QString("202"));
    QCOMPARE(field(confirm, "price"), QString("12.50"));
    QCOMPARE(field(confirm, "qty"), QString("4"));
    QCOMPARE(field(confirm, "clientcomment"), QString("до пятницы"));
    QCOMPARE(field(confirm, "comment"),
             QString("Комментарий клиента:\r\nручка слева\r\nна белом\r\n \r\n"
                     "Продукт: Сувениры :: Кружка с фотографией\r\nВсего фотографий: 2\r\n"));
}

// "nan" and the infinities can be read as floating-point numbers, so a check that the text is
// numeric is not enough to stop them. The other rows are finite values that are too large or just
// below zero.
void TestDesignOrder::cliPriceOutOfRange_data() {
    QTest::addColumn<QString>("price");
    for (const char* price : {"nan", "inf", "-inf", "1e300", "-0.01", "100000000"})
        QTest::newRow(price) << price;
}

void TestDesignOrder::cliPriceOutOfRange() {
    QFETCH(QString, price);
    TestEnv env;
    LabServer lab;
    SettingsStore().writeUser(demoUser());
    writeNoise(m_dir.filePath("A.jpg"), 100);
    // Everything except the price is valid, so code 2 can only come from the price. The message
    // must quote the rejected value, and no order may be opened.
    const ProcessRun run =
        RunProcess(PravixCliBin(), {"design", "--server", lab.server(), "--group", "Сувениры", "--product",
                                    "Кружка с фотографией", "--place", "Пункт выдачи на Садовой", "--comment",
                                    "x", "--price", price, m_dir.filePath("A.jpg")});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(QString::fromUtf8(run.err).contains(price), run.err.constData());
    QVERIFY(requestsTo(lab, "rcvdesign.php").isEmpty());
}

// Creates an application object without a GUI, so nothing here may open a real window; dialogs are
// read through ScriptedDialogs. The class is declared in a .cpp file, so its moc output has to be
// included below it.
QTEST_GUILESS_MAIN(TestDesignOrder)
#include "tst_designorder.moc"
