/*
 * Checks the bill from the order folder to the window. Print records are summed into a text
 * statistic, which goes to the lab's server with the user's contact data; the HTML answer is
 * handed to a BillView, whose reply becomes the result. ShowTotalSumm asks for confirmation and
 * Summary only informs, so the view gets a different flag from each. A local LabServer plays the
 * lab and can be told to fail, and ScriptedDialogs collects the messages. Further tests cover the
 * real windows, their pictures and the command-line program.
 */
#include "../upload/UploadFixtures.h"
#include "Child.h"
#include "LabServer.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "TinyProxy.h"

#include "common/gui/ModalDriver.h"
#include "lab/Bill.h"
#include "lab/OrderStatistic.h"
#include "lab/SettingsStore.h"
#include "lab/gui/NPriceU.h"
#include "lab/gui/OrderCalcU.h"
#include "net/NetTimeouts.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

using namespace fixtures;

namespace {

// Records "crop|format|paper|qty[|r]" become order entries e0, e1, ... in that grid order.
QStringList makeEntries(const QString& folder, const QStringList& records) {
    for (int i = 0; i < records.size(); ++i) {
        const QStringList f = records[i].split('|');
        // A fifth field of any content asks for red-eye removal: "a|b|c|2|r" splits into five
        // parts, and without "|r" there are four.
        addEntry(folder, QString("e%1").arg(i), record(f[0], f[1], f[2], f[3].toInt(), f.size() > 4), 10);
    }
    // The entries come back as the order lists them, and a test reaches a record by adding ".dpof"
    // to such a path.
    return ListOrder(folder);
}

// A bill view that answers like a user and keeps what it was shown.
class AnsweringView : public BillView {
public:
    // Agrees to the bill unless a test sets another answer.
    int answer = BillSend;
    QList<QPair<QByteArray, bool>> shown;
    int showBill(const QByteArray& html, bool confirm) override {
        // Recorded before answering, so the length of the list tells how often a bill was shown.
        shown.append({html, confirm});
        return answer;
    }
};

QString writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    // Ends the whole run: without its fixture a test would fail later for a misleading reason.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray pngPixel() {
    // The size of 3 x 2 sets a fetched picture apart from the 1 x 1 blank that stands in for one
    // not loaded.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// The break is \n\r, in that order, and the comparison is exact.
const QString ContactMessage =
    "Отсутствует необходимая контактная информация!\n\rЗайдите в настройки и дополните информацию о себе.";

} // namespace

class TestBill : public QObject {
    Q_OBJECT

private slots:
    void statistic_data();
    void statistic();
    void brokenRecordRaises();
    void billRequest();
    void showTotalSumm_data();
    void showTotalSumm();
    void summaryTellsAFailure();
    void billWindow_data();
    void billWindow();
    void picturesThroughTheProxy();
    void picturesComeAfterThePage_data();
    void picturesComeAfterThePage();
    void priceWindow();
    void priceWindowAfterAFailure();
    void cliBill();
};

// A statistic line reads name=format=quantity=paper. Lines are joined by \r\n with none at the
// end, and they keep the order in which their groups were first met.
void TestBill::statistic_data() {
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QString>("text");
    const QString longCrop = QString(60, QChar(u'Ж'));
    QTest::newRow("empty order") << QStringList{} << "";
    // Same crop, format and paper fall together: 2 + 3 + 1 = 6.
    QTest::newRow("one group summed")
        << QStringList{"Как есть|10x15|Глянец|2", "Как есть|10x15|Глянец|3", "Как есть|10x15|Глянец|1"}
        << "Фотопечать=10x15=6=Глянец";
    // Red-eye prints are counted twice, once in their own group and once in a common line, here 2
    // + 5 = 7. That line comes just before the group of the first red-eye record, and has no
    // paper.
    QTest::newRow("red-eye line where first met")
        << QStringList{"Вписать|9x13|Глянец|1", "Как есть|10x15|Глянец|2|r", "Вписать|9x13|Глянец|4",
                       "Как есть|13x18|Матовая|5|r"}
        << "Вписать=9x13=5=Глянец\r\nПрочее=Красные глаза=7=\r\nФотопечать=10x15=2=Глянец\r\n"
           "Фотопечать=13x18=5=Матовая";
    QTest::newRow("letter case of paper counts")
        << QStringList{"Как есть|10x15|Глянец|1", "Как есть|10x15|глянец|1"}
        << "Фотопечать=10x15=1=Глянец\r\nФотопечать=10x15=1=глянец";
    // Known crop names are replaced by the lab's wording, while an unknown one such as "Свое"
    // passes unchanged.
    QTest::newRow("display names")
        << QStringList{"Stereo|10x15|Глянец|1", "Календарь|20x30|Глянец|1", "Открытка|10x15|Глянец|1",
                       "Квартальный календарь|20x30|Глянец|1", "Свое|10x15|Глянец|1"}
        << "Стерео-Открытки=10x15=1=Глянец\r\nКалендари=20x30=1=Глянец\r\nОткрытки=10x15=1=Глянец\r\n"
           "Квартальные календари=20x30=1=Глянец\r\nСвое=10x15=1=Глянец";
    // Names of 60 characters are cut to 50. The two records then look alike but are not added up
    // to 3; each keeps its own line.
    QTest::newRow("long texts cut, later ones start new lines")
        << QStringList{longCrop + "|10x15|Глянец|1", longCrop + "|10x15|Глянец|2"}
        << longCrop.left(50) + "=10x15=1=Глянец\r\n" + longCrop.left(50) + "=10x15=2=Глянец";
    QTest::newRow("blanks trimmed at the ends") << QStringList{" |10x15| |1"} << "=10x15=1=";
}

void TestBill::statistic() {
    QFETCH(QStringList, records);
    QFETCH(QString, text);
    TestEnv env;
    QCOMPARE(GetOrderStatistic(makeEntries(OrderFolder(), records)), text);
}

void TestBill::brokenRecordRaises() {
    TestEnv env;
    const QStringList entries = makeEntries(OrderFolder(), {"Как есть|10x15|Глянец|1"});
    // First the record is unreadable, then it is gone. Both must raise, since skipping the entry
    // would yield a bill that is too low.
    writeFile(entries[0] + ".dpof", "not a record");
    QVERIFY_THROWS_EXCEPTION(PravixError, GetOrderStatistic(entries));
    QFile::remove(entries[0] + ".dpof");
    QVERIFY_THROWS_EXCEPTION(PravixError, GetOrderStatistic(entries));
}

void TestBill::billRequest() {
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    const QStringList entries = makeEntries(OrderFolder(), {"Как есть|10x15|Глянец|2"});
    AnsweringView view;
    QCOMPARE(ShowTotalSumm({lab.server(), demoUser(), {}}, GetOrderStatistic(entries), view), 1);
    QCOMPARE(view.shown.size(), 1);
    // true means the view has to ask whether to send the order.
    QVERIFY(view.shown[0].second);
    // The page stays in the ANSI bytes the server sent and is decoded only here, for the
    // comparison.
    QVERIFY(AnsiText::fromAnsi(view.shown[0].first).contains("Итого: 25.00 руб."));
    const QList<Part> fields = parts(lab.lastRequest().body);
    // Names and order are both compared. The coupon field is sent even when it is empty.
    QCOMPARE(names(fields), (QStringList{"version", "eml", "pwd", "coupon", "stat"}));
    QCOMPARE(field(fields, "version"), QString("2.2"));
    QCOMPARE(field(fields, "coupon"), QString());
    QCOMPARE(field(fields, "stat"), QString("Фотопечать=10x15=2=Глянец"));
    QVERIFY(dialogs.shown.isEmpty());
}

// Results: 1 send, 2 do not send, 0 contact data missing. The answer column is what the view would
// reply if it were asked.
void TestBill::showTotalSumm_data() {
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("shown");
    QTest::newRow("send") << "ООО"
                          << "адрес" << QStringList{} << 1 << 1 << "";
    QTest::newRow("cancel") << "ООО"
                            << "адрес" << QStringList{} << 2 << 2 << "";
    // A company of just "2" counts as not filled in, and so does an address of blanks in the next
    // row.
    QTest::newRow("company 2") << "2"
                               << "адрес" << QStringList{} << 1 << 0 << "info:" + ContactMessage;
    QTest::newRow("no address") << "ООО"
                                << " " << QStringList{} << 1 << 0 << "info:" + ContactMessage;
    // A failed request gives the same 2 as a cancel although the view would have agreed, so no
    // order goes out without a bill having been seen.
    QTest::newRow("server 500") << "ООО"
                                << "адрес" << QStringList{"--error500", "getbill3.php"} << 1 << 2
                                << "error:Невозможно установить соединение с сервером!";
    QTest::newRow("dropped") << "ООО"
                             << "адрес" << QStringList{"--drop", "getbill3.php"} << 1 << 2
                             << "error:Невозможно установить соединение с сервером!";
}

void TestBill::showTotalSumm() {
    QFETCH(QString, company);
    QFETCH(QString, address);
    QFETCH(QStringList, flags);
    QFETCH(int, answer);
    QFETCH(int, result);
    QFETCH(QString, shown);
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab(flags);
    std::array<QString, 6> user = demoUser();
    user[0] = company;
    user[1] = address;
    AnsweringView view;
    view.answer = answer;
    QCOMPARE(ShowTotalSumm({lab.server(), user, {}}, {}, view), result);
    QStringList texts;
    for (const auto& s : dialogs.shown)
        texts << s.kind + ":" + s.text;
    QCOMPARE(texts, shown.isEmpty() ? QStringList() : QStringList{shown});
    // Either a message or a bill appears, not both.
    QCOMPARE(view.shown.size(), shown.isEmpty() ? 1 : 0);
    // The contact check comes before the network: with result 0 the server must not have been
    // asked, and with 1 or 2 it must.
    QCOMPARE(lab.requests().isEmpty(), result == 0);
}

void TestBill::summaryTellsAFailure() {
    TestEnv env;
    ScriptedDialogs dialogs;
    AnsweringView view;
    {
        // This server lives only inside the block, so the second half talks to the failing one
        // alone.
        LabServer lab;
        std::array<QString, 6> user; // no contact check for information
        Summary({lab.server(), user, {}}, {}, view);
        QCOMPARE(view.shown.size(), 1);
        QVERIFY(!view.shown[0].second);
    }
    LabServer lab({"--error500", "getbill3.php"});
    Summary({lab.server(), demoUser(), {}}, {}, view);
    // Still the one bill from the first half: the failure brings a message and no second page.
    QCOMPARE(view.shown.size(), 1);
    QCOMPARE(dialogs.texts("error"), QStringList{"Невозможно установить соединение с сервером!"});
}

void TestBill::billWindow_data() {
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("button"); // empty: closed with the close box
    QTest::addColumn<int>("result");
    QTest::newRow("send") << true << "AdvGlowButton1" << 1;
    QTest::newRow("cancel") << true << "AdvGlowButton2" << 2;
    // The close box must count as a cancel, so that closing the window does not send the order.
    QTest::newRow("closed") << true << "" << 2;
    QTest::newRow("information, close") << false << "Button1" << 1;
}

void TestBill::billWindow() {
    QFETCH(bool, confirm);
    QFETCH(QString, button);
    QFETCH(int, result);
    TestEnv env;
    QWidget parent;
    // The address is only a filler: the page below has no pictures, so nothing has to be fetched.
    TOrderCalcView view(&parent, {"127.0.0.1:1", demoUser(), {}});
    QString caption, text;
    bool panel1 = false, panel2 = false;
    // Set up beforehand because showBill() blocks until the window closes. The lambda runs while
    // the window is open and copies what it shows into locals, then ends it with a click or the
    // close box.
    DriveModal([&](QWidget* w) {
        caption = w->windowTitle();
        text = Child<QTextBrowser>(*w, "WebBrowser1").toPlainText();
        panel1 = Child<QWidget>(*w, "Panel1").isVisible();
        panel2 = Child<QWidget>(*w, "Panel2").isVisible();
        if (button.isEmpty())
            w->close();
        else
            Child<QPushButton>(*w, button).click();
    });
    QCOMPARE(view.showBill(AnsiText::toAnsi("<html><body><p>Счёт: 100 руб.</p></body></html>"), confirm),
             result);
    QCOMPARE(caption, confirm ? QString("Ваш заказ") : QString("Информация о заказе"));
    QCOMPARE(text, QString("Счёт: 100 руб."));
    // Two sets of buttons share the window: Panel1 serves information, Panel2 the question.
    QCOMPARE(panel1, !confirm);
    QCOMPARE(panel2, confirm);
}

void TestBill::picturesThroughTheProxy() {
    TestEnv env;
    ScriptedDialogs dialogs;
    TinyProxy proxy("client", "s3cret");
    QVERIFY2(proxy.isRunning(), qPrintable(proxy.error()));
    const QString picture = writeFile(env.root() + "/pixel.png", pngPixel());
    // One picture has a relative name, to be fetched from the lab's server, and one points to a
    // local file, which a page from the server must not be able to open.
    const QString page = writeFile(env.root() + "/bill.html",
                                   AnsiText::toAnsi("<html><body><p>Итого</p><img src=\"getprice3.php\">"
                                                    "<img src=\"file:///etc/hostname\"></body></html>"));
    LabServer lab({"--reply-file", "getprice3.php=" + picture, "--reply-file", "getbill3.php=" + page});
    const TLabAccess access{lab.server(), demoUser(), proxy.settings()};
    AnsweringView view;
    Summary(access, {}, view);
    QCOMPARE(view.shown.size(), 1);
    TOrderCalc window(access);
    window.setPage(view.shown[0].first);
    QVERIFY(window.WebBrowser1->toPlainText().contains("Итого"));
    // Text is there at once, but pictures arrive through the event loop, so the test has to keep
    // it running until the fetching ends.
    QTRY_VERIFY_WITH_TIMEOUT(!window.WebBrowser1->fetchingPictures(), 30000);
    // The document files a picture under the name written in the page, not under the full address.
    const QVariant image =
        window.WebBrowser1->document()->resource(QTextDocument::ImageResource, QUrl("getprice3.php"));
    QCOMPARE(QImage::fromData(image.toByteArray()).size(), QSize(3, 2));
    // A local file stays blank: never read.
    QCOMPARE(qvariant_cast<QImage>(window.WebBrowser1->document()->resource(QTextDocument::ImageResource,
                                                                            QUrl("file:///etc/hostname")))
                 .size(),
             QSize(1, 1));
    const QList<LabServer::Request> fetched = requestsTo(lab, "getprice3.php");
    QCOMPARE(fetched.size(), 1);
    QCOMPARE(fetched[0].method, QByteArray("GET"));
    // The server alone could not tell a direct request from a relayed one; the proxy's log can.
    QVERIFY2(proxy.log().contains("getprice3.php"), qPrintable(proxy.log()));
    QVERIFY(dialogs.shown.isEmpty());
}

void TestBill::picturesComeAfterThePage_data() {
    QTest::addColumn<QString>("picture"); // "served", "silent" (a port that never answers), "huge"
    QTest::addColumn<QSize>("shown");
    QTest::newRow("served") << "served" << QSize(3, 2);
    // Both failing rows end with the 1 x 1 blank, so the page stays readable without its picture.
    QTest::newRow("never answers") << "silent" << QSize(1, 1);
    QTest::newRow("over the size cap") << "huge" << QSize(1, 1);
}

void TestBill::picturesComeAfterThePage() {
    QFETCH(QString, picture);
    QFETCH(QSize, shown);
    TestEnv env;
    ScriptedDialogs dialogs;
    // Accepts connections and never says a word.
    QTcpServer silent;
    // Port 0 lets the system choose a free one. The system completes connections by itself, so the
    // client gets through and then waits for a reply.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QByteArray bytes = pngPixel();
    if (picture == "huge")
        bytes += QByteArray(6 * 1024 * 1024, '\0'); // still a valid PNG: trailing bytes are ignored
    const QString file = writeFile(env.root() + "/picture.png", bytes);
    LabServer lab({"--reply-file", "picture.png=" + file});
    const QString src = picture == "silent" ? QString("http://127.0.0.1:%1/logo.png").arg(silent.serverPort())
                                            : QString("picture.png");
    // The timeouts are shared by the whole process, so the old values are kept and put back once
    // the pictures are done. Two seconds keep the silent row short.
    const TNetTimeouts saved = NetTimeouts();
    NetTimeouts().pictureMs = 2000;
    TOrderCalc window({lab.server(), demoUser(), {}});
    window.setPage(
        AnsiText::toAnsi("<html><body><p>Итого: 25 руб.</p><img src=\"" + src + "\"></body></html>"));
    // The page is there before its picture.
    QCOMPARE(window.WebBrowser1->toPlainText().trimmed().left(14), QString("Итого: 25 руб."));
    QVERIFY(window.WebBrowser1->fetchingPictures());
    // Creating the spy only now misses nothing: network replies are handled by the event loop,
    // which wait() starts running.
    QSignalSpy done(window.WebBrowser1, &TLabPageBrowser::picturesDone);
    QVERIFY(done.wait(30000));
    NetTimeouts() = saved;
    const QVariant image = window.WebBrowser1->document()->resource(QTextDocument::ImageResource, QUrl(src));
    // A fetched picture is stored as its raw bytes and a blank as a ready QImage, so both forms
    // have to be handled.
    const QImage drawn = image.typeId() == QMetaType::QImage ? qvariant_cast<QImage>(image)
                                                             : QImage::fromData(image.toByteArray());
    QCOMPARE(drawn.size(), shown);
    QVERIFY(dialogs.shown.isEmpty());
}

void TestBill::priceWindow() {
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    QWidget parent;
    for (int round = 0; round < 2; ++round) {
        QString caption, text;
        // Prepared again in each round, since GetPrice() opens a new modal window and returns only
        // when it is closed.
        DriveModal([&](QWidget* w) {
            caption = w->windowTitle();
            text = Child<QTextBrowser>(*w, "WebBrowser1").toPlainText();
            Child<QPushButton>(*w, "ToolbarButton972").click();
        });
        GetPrice(&parent, {lab.server(), demoUser(), {}});
        QCOMPARE(caption, QString("Прайс-лист"));
        QVERIFY2(text.contains("10 x 15 см") && text.contains("12.50"), qPrintable(text));
    }
    // Asked anew every time.
    const QList<LabServer::Request> asked = requestsTo(lab, "getprice3.php");
    QCOMPARE(asked.size(), 2);
    // The price list does not depend on the order, so the request carries neither the coupon nor
    // the statistic that a bill sends.
    QCOMPARE(names(parts(asked[1].body)), (QStringList{"version", "eml", "pwd"}));
    QVERIFY(dialogs.shown.isEmpty());
}

void TestBill::priceWindowAfterAFailure() {
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab({"--error500", "getprice3.php"});
    TOnlinePriceForm form({lab.server(), demoUser(), {}});
    // The list is requested while the form is being built, so the error has already been told
    // before the window opens.
    QCOMPARE(dialogs.texts("error").size(), 1);
    QVERIFY(form.WebBrowser1->toPlainText().isEmpty());
    DriveModal([](QWidget* w) { Child<QPushButton>(*w, "ToolbarButton972").click(); });
    // The empty window still opens and closes normally with its usual result.
    QCOMPARE(form.exec(), 1);
}

void TestBill::cliBill() {
    TestEnv env;
    LabServer lab;
    // The command-line program takes the user from the stored settings, so they have to be written
    // before it runs.
    SettingsStore().writeUser(demoUser());
    makeEntries(OrderFolder(), {"Как есть|10x15|Глянец|2"});
    const auto run = [&](const QStringList& args, QByteArray& out) {
        const ProcessRun process = RunProcess(PravixCliBin(), args);
        // Both streams are joined because the bill and the error text are looked for in the same
        // way.
        out = process.out + process.err;
        return process.exitCode;
    };
    QByteArray out;
    QCOMPARE(run({"bill", "--server", lab.server()}, out), 0);
    // On the console the bill is UTF-8 text, while the file written by --out below keeps the ANSI
    // bytes of the page.
    QVERIFY2(QString::fromUtf8(out).contains("Итого: 25.00 руб."), out.constData());
    const QString saved = env.root() + "/bill.html";
    QCOMPARE(run({"bill", "--server", lab.server(), "--out", saved}, out), 0);
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains(AnsiText::toAnsi("Итого: 25.00 руб.")));
    LabServer broken({"--error500", "getbill3.php"});
    // A server failure ends with exit code 1 and the same message that the windows show.
    QCOMPARE(run({"bill", "--server", broken.server()}, out), 1);
    QVERIFY(QString::fromUtf8(out).contains("Невозможно установить соединение с сервером!"));
}

QTEST_MAIN(TestBill)
#include "tst_bill.moc"
