/*
 * Runs the client's real HTTP helpers against a LabServer that each test starts for itself, then
 * checks both the reply text and the files left under storeDir(). For an ordinary order, openOrder
 * must come first: it returns the session string, which sendPhoto needs for its fields, and whose
 * part after the last dash names the order's folder. Special orders take another route, through
 * rcvdesign.php, where the id is requested first and then sent along with the files and the
 * confirmation. The server's misbehaviour is chosen by the flags given to its constructor, which
 * the data-driven tests supply row by row.
 */
#include "LabServer.h"
#include "TestEnv.h"

#include "common/AnsiText.h"
#include "net/HttpUtils.h"

#include <QBuffer>
#include <QtTest>

// The reference lab server as the client's flows meet it: opening and filling an order, special
// orders, the lists, and the ways it misbehaves on request.
namespace {

// The version is a parameter so that openingRefusals can present an old one; the other callers
// rely on the default, which a server started without flags accepts.
TKeyList login(const QString& version = QStringLiteral("2.2")) {
    TKeyList list;
    list.AddStrings("version", version);
    list.AddStrings("eml", LabServer::DemoEmail);
    list.AddStrings("pwd", LabServer::DemoPassword);
    return list;
}

QString url(const LabServer& lab, const char* script) {
    return lab.server() + QStringLiteral("/highvolume/") + QLatin1String(script);
}

QString text(const QByteArray& reply) {
    return AnsiText::fromAnsi(reply);
}

// Posts the login with the remaining order fields empty and returns the whole reply, the session.
// Its form is four digits, four digits and a number, as in 2026-0101-999; callers cut off the last
// part when they need the folder name.
QString openOrder(const LabServer& lab) {
    TKeyList fields = login();
    for (const char* name : {"correct", "coupon", "order1C", "comment", "ship_to"})
        fields.AddStrings(name, QString());
    return text(HTTPPostData(fields, url(lab, "rcv3.php"), {}));
}

// Uploads one photo of the order as the upload flow does, the part named by name as it stands;
// returns the reply lines.
QStringList sendPhoto(const LabServer& lab, const QString& session, const QString& name,
                      const QByteArray& data, const QString& path, bool last) {
    TKeyList fields;
    // Only the closing upload carries these fields. They make the server answer with more than the
    // byte count: a status line and the text for the customer follow.
    if (last) {
        fields.AddStrings("last", "1");
        fields.AddStrings("stat", "");
        fields.AddStrings("orderstat", "Фотопечать=10x15=1=Глянец");
    }
    fields.AddStrings("path", path);
    // The server gets the order twice: orderid is just the number, cat the whole session. For
    // 2026-0101-999 they are 999 and 2026-0101-999.
    fields.AddStrings("orderid", session.mid(session.lastIndexOf('-') + 1));
    fields.AddStrings("cat", session);
    fields.AddStrings("pwd", LabServer::DemoPassword);
    fields.AddStrings("eml", LabServer::DemoEmail);
    // QBuffer takes a pointer to a non-const array, hence the copy. It is declared before the
    // buffer so that it outlives it.
    QByteArray bytes = data;
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    // A reply without a line end becomes a list of one element, which is why callers compare an
    // ordinary upload with a single number.
    return text(HTTPSendFile(name, &file, fields, url(lab, "rcv3.php"), {}, {})).split("\r\n");
}

} // namespace

class TestLabServer : public QObject {
    Q_OBJECT

private slots:
    void orderIsStoredUnderItsPaths();
    void outsideNamesStayInTheOrderFolder();
    void openingRefusals_data();
    void openingRefusals();
    void uploadMisbehaviour_data();
    void uploadMisbehaviour();
    void designOrder();
    void listsNeedTheAccount_data();
    void listsNeedTheAccount();
    void billFromStatistic();

private:
    TestEnv m_env;
};

void TestLabServer::orderIsStoredUnderItsPaths() {
    LabServer lab;
    const QString session = openOrder(lab);
    QVERIFY2(QRegularExpression("^\\d{4}-\\d{4}-\\d+$").match(session).hasMatch(), qPrintable(session));
    const QString id = session.mid(session.lastIndexOf('-') + 1);
    // The reply is the number of bytes received, 3 for abc here and 4 for defg below.
    QCOMPARE(sendPhoto(lab, session, "A.jpg", "abc", session + "/Как есть/Глянец/10x15--1", false),
             QStringList{"3"});
    const QStringList last =
        sendPhoto(lab, session, "B.jpg", "defg", session + "/Поля/Матовая/13x18--2", true);
    QCOMPARE(last.value(0), "4");
    QCOMPARE(last.value(1), "OK");
    // After the size and the OK, the rest of the reply is the message, put back together from its
    // lines.
    QCOMPARE(last.mid(2).join("\n"), "Ваш заказ принят.\nСпасибо, что выбрали нашу лабораторию!");
    const QString folder = lab.storeDir() + "/" + id;
    // On disk the leading session of the path field gives way to the bare id, while the folders
    // below it keep their names.
    QVERIFY(QFile::exists(folder + "/Как есть/Глянец/10x15--1/A.jpg"));
    QVERIFY(QFile::exists(folder + "/Поля/Матовая/13x18--2/B.jpg"));
    // An upload into an order the server never opened is refused.
    QCOMPARE(sendPhoto(lab, "2026-0101-999", "C.jpg", "x", "2026-0101-999/Как есть", false),
             QStringList{"FAILED"});
    // The refusal must also leave no trace: no folder may appear for the unknown number.
    QVERIFY(!QFile::exists(lab.storeDir() + "/999"));
}

void TestLabServer::outsideNamesStayInTheOrderFolder() {
    LabServer lab;
    const QString session = openOrder(lab);
    const QString id = session.mid(session.lastIndexOf('-') + 1);
    // A file name that holds a folder is refused outright, as a careful lab would.
    for (const char* name : {"..\\..\\evil.jpg", "../evil.jpg", "/home/u/evil.jpg"}) {
        try {
            sendPhoto(lab, session, name, "12345", session + "/Как есть", false);
            // Reached only when the upload went through, since the expected refusal arrives as an
            // exception. The name then tells which form was accepted.
            QFAIL(name);
        } catch (const THttpError& e) {
            QCOMPARE(e.Status, 400);
        }
    }
    // The path field cannot climb out of the order either.
    QCOMPARE(sendPhoto(lab, session, "..evil.jpg", "12345", session + "/../../../escape/..", false),
             QStringList{"5"});
    QStringList files;
    // The search starts one level above the store, so that a file which climbed out of it is found
    // too. Hidden files are included because a name starting with a dot, such as ..evil.jpg,
    // counts as hidden on Unix.
    QDirIterator it(QFileInfo(lab.storeDir()).absolutePath(), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    const QStringList inOrder = files.filter(lab.storeDir() + "/" + id + "/");
    QCOMPARE(inOrder.size(), 2); // the order's note and the photo
    // One match in the whole tree and one inside the order together prove that the photo was
    // stored once and nowhere else.
    QVERIFY(files.filter("evil").size() == 1 && inOrder.filter("evil").size() == 1);
}

void TestLabServer::openingRefusals_data() {
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("reply");
    QTest::newRow("old version") << QStringList{} << "2.1"
                                 << "VERSIONMISSMATCH";
    QTest::newRow("version refused") << QStringList{"--refuse-version"} << "2.2"
                                     << "VERSIONMISSMATCH";
    QTest::newRow("login refused") << QStringList{"--refuse-login"} << "2.2"
                                   << "FAILED";
}

void TestLabServer::openingRefusals() {
    QFETCH(QStringList, flags);
    QFETCH(QString, version);
    QFETCH(QString, reply);
    LabServer lab(flags);
    QCOMPARE(text(HTTPPostData(login(version), url(lab, "rcv3.php"), {})), reply);
    // The script for special orders must refuse on the same grounds and with the same word as the
    // ordinary one.
    TKeyList design = login(version);
    design.AddStrings("getorderid", "1");
    QCOMPARE(text(HTTPPostData(design, url(lab, "rcvdesign.php"), {})), reply);
    // Neither refused opening may leave a folder or a file behind.
    QVERIFY(QDir(lab.storeDir()).isEmpty());
}

void TestLabServer::uploadMisbehaviour_data() {
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QStringList>("firstReply");
    QTest::addColumn<QString>("lastLines");
    // The number after the flag picks the upload to answer wrongly: the first still reports its
    // true 3 bytes, the second reports 5 for the 4 bytes of defg.
    QTest::newRow("second upload wrong size")
        << QStringList{"--wrong-size", "2"} << QStringList{"3"} << "5|OK";
    QTest::newRow("apology") << QStringList{"--apologise"} << QStringList{"3"} << "4|OK|ИЗВИНИТЕ.";
    QTest::newRow("no OK") << QStringList{"--no-ok"} << QStringList{"3"} << "4|ERROR";
}

void TestLabServer::uploadMisbehaviour() {
    QFETCH(QStringList, flags);
    QFETCH(QStringList, firstReply);
    QFETCH(QString, lastLines);
    LabServer lab(flags);
    const QString session = openOrder(lab);
    QCOMPARE(sendPhoto(lab, session, "A.jpg", "abc", session + "/Как есть", false), firstReply);
    // The lines are joined with a bar and only the beginning is compared, so a row lists just the
    // lines it cares about and any text after them is ignored.
    const QString last = sendPhoto(lab, session, "B.jpg", "defg", session + "/Как есть", true).join('|');
    QVERIFY2(last.startsWith(lastLines), qPrintable(last));
}

void TestLabServer::designOrder() {
    LabServer lab;
    TKeyList fields = login();
    for (const char* name : {"address", "order1C", "clientcomment", "date"})
        fields.AddStrings(name, "x");
    fields.AddStrings("getorderid", "1");
    const QString id = text(HTTPPostData(fields, url(lab, "rcvdesign.php"), {}));
    // toInt gives 0 for text that is not a number, so a refusal word in place of the id fails
    // here.
    QVERIFY(!id.isEmpty() && id.toInt() > 0);
    // Removes getorderid, which works only because it was the last field added. A field added
    // after it would be deleted instead, and the later requests would still ask for a new id.
    fields.Delete(fields.Count() - 1);
    fields.AddStrings("orderid", id);

    QByteArray comments = AnsiText::toAnsi("Комментарий клиента:\r\n");
    QBuffer commentFile(&comments);
    commentFile.open(QIODevice::ReadOnly);
    HTTPSendFile("comments.txt", &commentFile, fields, url(lab, "rcvdesign.php"), {});
    QByteArray photo(1000, 'p');
    QBuffer photoFile(&photo);
    photoFile.open(QIODevice::ReadOnly);
    QCOMPARE(HTTPSendFile("photo 1.jpg", &photoFile, fields, url(lab, "rcvdesign.php"), {}, {}),
             QByteArray("1000"));

    // The confirmation reuses the login, address and orderid fields already in the list and adds
    // the price details to them.
    for (const auto& [name, value] :
         {std::pair{"actionid", "101"}, {"price", "1500.00"}, {"qty", "1"}, {"comment", "c"}})
        fields.AddStrings(name, value);
    QVERIFY(text(HTTPPostData(fields, url(lab, "rcvdesign.php"), {})).contains(id));
    const QString folder = lab.storeDir() + "/" + id;
    QFile stored(folder + "/comments.txt");
    QVERIFY(stored.open(QIODevice::ReadOnly));
    // The comments were sent in the ANSI code page and must come back byte for byte, with no
    // conversion on the server.
    QCOMPARE(stored.readAll(), comments);
    QCOMPARE(QFileInfo(folder + "/photo 1.jpg").size(), 1000);
    QVERIFY(QFile::exists(folder + "/confirm.info"));
}

void TestLabServer::listsNeedTheAccount_data() {
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<bool>("filled");
    QTest::newRow("demo account") << QStringList{} << true;
    QTest::newRow("login refused") << QStringList{"--refuse-login"} << false;
}

void TestLabServer::listsNeedTheAccount() {
    QFETCH(QStringList, flags);
    QFETCH(bool, filled);
    LabServer lab(flags);
    TKeyList account;
    // The address is sent in capitals to show that the account is matched without regard to case.
    account.AddStrings("eml", LabServer::DemoEmail.toUpper());
    account.AddStrings("pwd", LabServer::DemoPassword);
    const QString places = text(HTTPGetData(account, url(lab, "places.php"), {}));
    const QString fullPrice = text(HTTPPostData(login(), url(lab, "getfullprice.php"), {}));
    // With the login refused, the lists come back empty instead of carrying a refusal word.
    QCOMPARE(places.isEmpty(), !filled);
    QCOMPARE(fullPrice.isEmpty(), !filled);
    if (filled) {
        QVERIFY(places.endsWith("На дом\r\n"));
        // Fields are separated by tabs. The price and the final 101 are the values designOrder
        // sends as price and actionid.
        QCOMPARE(fullPrice.split("\r\n").first(), "Фотокниги\tФотокнига 20x20, 20 страниц\t1500.00\t101");
    }
}

void TestLabServer::billFromStatistic() {
    LabServer lab;
    TKeyList fields = login();
    fields.AddStrings("coupon", "");
    // Records are separated by line ends and their fields by equals signs; the third field is the
    // quantity. The last record puts markup into two text fields and must still be priced.
    fields.AddStrings("stat", "Фотопечать=10x15=6=Глянец\r\nПрочее=Красные глаза=2=\r\n<b>=13x18=1=<i>");
    const QString page = text(HTTPPostData(fields, url(lab, "getbill3.php"), {}));
    QVERIFY2(page.contains("Итого: 110.00 руб."), qPrintable(page)); // 6 x 12.50 + 2 x 5 + 25
    // The first tag is looked for together with the equals sign that follows it in the input, so a
    // bold tag of the page's own does not fail the check.
    QVERIFY(page.contains("&lt;b&gt;") && !page.contains("<b>=") && !page.contains("<i>"));
}

QTEST_MAIN(TestLabServer)
#include "tst_labserver.moc"
