/*
 * Drives the blocking calls HTTPPostData, HTTPGetData and HTTPSendFile, and once the asynchronous
 * HTTPStartGet, against a lab server started afresh in each test. A test sets the server's fault
 * flags, makes its requests, then compares the reply or the exception with what the server
 * recorded in requests() and lastRequest(). Some tests put a tinyproxy or a TLS certificate from a
 * throwaway authority in between. The time-outs, the trusted authorities and the environment
 * belong to the whole process, so tests that change time-outs or environment put them back before
 * they check anything that may end the test early.
 */
#include "ClosedPort.h"
#include "LabServer.h"
#include "TestAuthority.h"
#include "TestEnv.h"
#include "TinyProxy.h"

#include "common/AnsiText.h"
#include "net/HttpTransfer.h"
#include "net/HttpUtils.h"
#include "net/NetTimeouts.h"
#include "net/keylist.h"

#include <QBuffer>
#include <QProcess>
#include <QSslSocket>
#include <QtTest>

namespace {

// B delimits the parts in every expected body below. The header's boundary on the next line is
// written out instead of being built from Boundry, so the header is held to fixed text.
const QByteArray B = Boundry;
const QByteArray ContentType = "multipart/form-data; boundary=---------------------------7cf29e12c04";

// Keeps the pairs in the order given, which the byte-for-byte body comparisons depend on. Text is
// read as UTF-8 here; the conversion to Windows-1251 happens later, when the list is turned into a
// body or a query.
TKeyList keys(std::initializer_list<std::pair<const char*, QString>> pairs) {
    TKeyList list;
    for (const auto& [k, v] : pairs)
        list.AddStrings(QString::fromUtf8(k), v);
    return list;
}

QString url(const LabServer& lab, const char* script) {
    return lab.server() + QStringLiteral("/highvolume/") + QLatin1String(script);
}

// The lab's script under the name its certificate holds.
QString tlsUrl(const LabServer& lab, const char* script) {
    return QStringLiteral("https://localhost:%1/highvolume/").arg(lab.port()) + QLatin1String(script);
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot with a _data() partner once for
// each of its rows. Since each test has its own server, the counts of requests start from zero and
// no test sees another's traffic.
class TestHttpUtils : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void postBodyOnTheWire_data();
    void postBodyOnTheWire();
    void answerStreamKeepsItsContent();
    void sendFileBody_data();
    void sendFileBody();
    void namesUnfitForTheHeaderAreRefused_data();
    void namesUnfitForTheHeaderAreRefused();
    void progressReportsEveryByte();
    void redirectedPostIsSentAgain();
    void getQueryEncoding_data();
    void getQueryEncoding();
    void failuresRaise_data();
    void failuresRaise();
    void uploadCutOffRaises();
    void cancelStopsARequest_data();
    void cancelStopsARequest();
    void slowReplyWaitsOnceTheBodyIsOut_data();
    void slowReplyWaitsOnceTheBodyIsOut();
    void badRepliesArriveIntact_data();
    void badRepliesArriveIntact();
    void uploadThroughPasswordProxy_data();
    void uploadThroughPasswordProxy();
    void proxyRefusalRaises_data();
    void proxyRefusalRaises();
    void configuredProxyOutweighsNoProxy_data();
    void configuredProxyOutweighsNoProxy();
    void labsUnauthorizedIsABody_data();
    void labsUnauthorizedIsABody();
    void tlsWithTestAuthority();
    void authoritiesAddedWhileATransferRuns();
    void noRedirectFromTlsToPlainText_data();
    void noRedirectFromTlsToPlainText();
    void fileIsReadAsItGoesOut();
    void replyInWhileANestedLoopRunsIsNoTimeOut();
    void requestsShareOneConnection();

private:
    // Built with the test object, before the first slot runs, and destroyed after the last one, so
    // it outlives every server and proxy, which are locals of the tests.
    TestEnv m_env;
};

// A failure here makes Qt Test skip all the other tests, so a server that cannot start is reported
// once with its reason. That is why many tests below use their LabServer without asking
// isRunning() again.
void TestHttpUtils::initTestCase() {
    LabServer probe;
    if (!probe.isRunning())
        QFAIL(qPrintable(probe.error()));
}

// The expected bodies fix the layout of a field: CR LF, B, CR LF, the disposition line, a blank
// line, the value, CR LF, B and two dashes. Each field closes with its own dashes, also between
// two fields. An empty value still gets its line end, hence the three line ends in a row after the
// name of coupon.
void TestHttpUtils::postBodyOnTheWire_data() {
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("version and empty coupon")
        << QStringList{"version", "2.2", "coupon", ""}
        << QByteArray("\r\n" + B + "\r\nContent-Disposition: form-data; name=\"version\"\r\n\r\n2.2\r\n" + B +
                      "--" + "\r\n" + B + "\r\nContent-Disposition: form-data; name=\"coupon\"\r\n\r\n\r\n" +
                      B + "--");
    // An empty list gives no bytes at all, not even a closing delimiter, and the request still has
    // to state a Content-Length of 0.
    QTest::newRow("empty list") << QStringList{} << QByteArray();
    // Six letters become six bytes, C3 EB FF ED E5 F6. In UTF-8 they would take twelve, and both
    // the body and its Content-Length would differ.
    QTest::newRow("Cyrillic in Windows-1251")
        << QStringList{"ship_to", "Глянец"}
        << QByteArray(
               "\r\n" + B +
               "\r\nContent-Disposition: form-data; name=\"ship_to\"\r\n\r\n\xC3\xEB\xFF\xED\xE5\xF6\r\n" +
               B + "--");
}

void TestHttpUtils::postBodyOnTheWire() {
    QFETCH(QStringList, pairs);
    QFETCH(QByteArray, body);
    TKeyList list;
    // The row holds names and values in one flat list, taken two at a time; the condition on i + 1
    // keeps a name without a value from being read past the end.
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        list.AddStrings(pairs.at(i), pairs.at(i + 1));
    // The formatting is checked before anything is sent, so a failure here points to TKeyList and
    // a failure further down to the sending.
    QCOMPARE(list.GetParamString(Boundry), body);

    LabServer lab;
    HTTPPostData(list, url(lab, "getbill3.php"), {});
    // The post returns only when the reply is in, so the server has recorded the request by now
    // and no waiting is needed.
    const LabServer::Request request = lab.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path(), QByteArray("/highvolume/getbill3.php"));
    QCOMPARE(request.body, body);
    QCOMPARE(request.header("Content-Type"), ContentType);
    QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
    QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/4.0 (compatible; ICS)"));
}

// The reply is both returned and written to the device passed in. The device already holds text,
// which must stay in front of the reply.
void TestHttpUtils::answerStreamKeepsItsContent() {
    LabServer lab;
    QByteArray stored("earlier");
    QBuffer answer(&stored);
    // Append makes QBuffer write at its end. Without it the position after opening would be 0 and
    // the reply would overwrite "earlier".
    answer.open(QIODevice::ReadWrite | QIODevice::Append);
    const QByteArray reply =
        HTTPPostData(keys({{"eml", LabServer::DemoEmail}, {"pwd", LabServer::DemoPassword}}),
                     url(lab, "getpapertextures_opt.php"), {}, &answer);
    QVERIFY(reply.startsWith(AnsiText::toAnsi(QStringLiteral("Глянец\r\n"))));
    QCOMPARE(stored, "earlier" + reply);
    // The position is left behind the last byte written, so a further write would continue there.
    QCOMPARE(answer.pos(), stored.size());
}

// The callback also decides the file name in the part: with one, "dir/IMG_0001.jpg" goes out as
// passed; without one, "/home/u/order/IMG_0001.jpg" is cut to "IMG_0001.jpg".
void TestHttpUtils::sendFileBody_data() {
    QTest::addColumn<bool>("withCallback");
    QTest::addColumn<bool>("withFields");
    QTest::addColumn<int>("startAt");
    QTest::addColumn<QByteArray>("partName");
    QTest::newRow("path cut to its name") << false << true << 0 << QByteArray("IMG_0001.jpg");
    QTest::newRow("name as passed, progress") << true << true << 0 << QByteArray("dir/IMG_0001.jpg");
    QTest::newRow("no fields") << false << false << 0 << QByteArray("IMG_0001.jpg");
    // The upload starts at the stream's current position, not at its beginning: from 5 on, 14 of
    // the 19 bytes go out, "56789" first.
    QTest::newRow("stream not at the start") << false << true << 5 << QByteArray("IMG_0001.jpg");
}

void TestHttpUtils::sendFileBody() {
    QFETCH(bool, withCallback);
    QFETCH(bool, withFields);
    QFETCH(int, startAt);
    QFETCH(QByteArray, partName);
    // The length is given because the data holds a NUL: 10 digits, CR LF, the NUL and 6 letters
    // make 19 bytes. Taken as a plain C string it would end after 12.
    QByteArray data("0123456789\r\n\0binary", 19);
    QBuffer file(&data);
    file.open(QIODevice::ReadOnly);
    file.seek(startAt);
    const TKeyList fields = withFields ? keys({{"orderid", "77"}, {"coupon", ""}}) : TKeyList();

    LabServer lab;
    if (withCallback)
        HTTPSendFile(QStringLiteral("dir/IMG_0001.jpg"), &file, fields, url(lab, "rcvdesign.php"), {},
                     [](const char*, qint64) {});
    else
        HTTPSendFile(QStringLiteral("/home/u/order/IMG_0001.jpg"), &file, fields, url(lab, "rcvdesign.php"),
                     {});

    // The file comes first and the fields after it. No line end is added between them here,
    // because the first field's text begins with CR LF and B, which closes the file's part. With
    // no fields that text is empty and the body ends with the file's last byte.
    const QByteArray expected = B + "\r\nContent-Disposition: form-data; name=\"zipfile\"; filename=\"" +
                                partName + "\"\r\nContent-Type: image/jpeg\r\n\r\n" + data.mid(startAt) +
                                fields.GetParamString(Boundry);
    const LabServer::Request request = lab.lastRequest();
    QCOMPARE(request.body, expected);
    QCOMPARE(request.header("Content-Type"), ContentType);
}

// A quote would end the quoted file name early, and CR LF would start a new header line of the
// part. The rows are shared out between the two forms of the call, with and without a callback.
void TestHttpUtils::namesUnfitForTheHeaderAreRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withCallback");
    QTest::newRow("double quote") << QStringLiteral("a\"b.jpg") << true;
    QTest::newRow("CR LF and a header") << QStringLiteral("a\r\nX-Evil: 1.jpg") << true;
    // The explicit length of 7 carries the name past its NUL; without it the string would end
    // after "a" and be an ordinary name.
    QTest::newRow("NUL") << QString::fromUtf16(u"a\u0000b.jpg", 7) << false;
    QTest::newRow("tab") << QStringLiteral("a\tb.jpg") << false;
}

void TestHttpUtils::namesUnfitForTheHeaderAreRefused() {
    QFETCH(QString, name);
    QFETCH(bool, withCallback);
    QByteArray data("photo");
    QBuffer file(&data);
    file.open(QIODevice::ReadOnly);
    LabServer lab;
    try {
        if (withCallback)
            HTTPSendFile(name, &file, keys({{"coupon", ""}}), url(lab, "rcvdesign.php"), {},
                         [](const char*, qint64) {});
        else
            HTTPSendFile(name, &file, keys({{"coupon", ""}}), url(lab, "rcvdesign.php"), {});
        // QFAIL returns from the function and throws nothing, so the catch below cannot take it
        // for the expected refusal.
        QFAIL("the name was sent");
    } catch (const PravixError& e) {
        QVERIFY2(e.message().contains("кавычку или управляющий символ"), qPrintable(e.message()));
    }
    // The name has to be refused before anything goes out: not even the start of a request may
    // reach the server.
    QVERIFY(lab.requests().isEmpty());
}

// The callback is given the bytes of the whole body, the part's header and the fields included, so
// the total is larger than the 3 MB file. The pieces put together must equal the body the server
// received, in order and without gaps or repeats.
void TestHttpUtils::progressReportsEveryByte() {
    QByteArray data(3 * 1024 * 1024, 'x');
    QBuffer file(&data);
    file.open(QIODevice::ReadOnly);
    LabServer lab;
    qint64 total = 0;
    int calls = 0;
    QByteArray seen;
    const QByteArray reply = HTTPSendFile(QStringLiteral("a.jpg"), &file, keys({{"coupon", ""}}),
                                          url(lab, "rcvdesign.php"), {}, [&](const char* buffer, qint64 len) {
                                              total += len;
                                              ++calls;
                                              seen.append(buffer, len);
                                          });
    QVERIFY(!reply.isEmpty());
    QCOMPARE(seen, lab.lastRequest().body);
    QCOMPARE(total, lab.lastRequest().body.size());
    // A single call with everything at the end would satisfy the sums above but show the user no
    // progress.
    QVERIFY2(calls > 1, "progress arrives in blocks");
}

void TestHttpUtils::redirectedPostIsSentAgain() {
    // The number after the colon limits the redirects to one; without it, as in failuresRaise, the
    // server goes on redirecting until the client gives up.
    LabServer lab({"--redirect", "getbill3.php:1"});
    const TKeyList fields = keys({{"version", "2.2"},
                                  {"eml", LabServer::DemoEmail},
                                  {"pwd", LabServer::DemoPassword},
                                  {"coupon", ""},
                                  {"stat", "Фотопечать=10x15=2=Глянец"}});
    const QByteArray reply = HTTPPostData(fields, url(lab, "getbill3.php"), {});
    QVERIFY(reply.contains(AnsiText::toAnsi("Итого: 25.00")));
    const QList<LabServer::Request> requests = lab.requests();
    // The first request is the one redirected, the second its repetition. HTTP clients commonly
    // turn a redirected POST into a GET without a body, which would lose the order's fields, so
    // method and body are both checked.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).method, QByteArray("POST"));
    QCOMPARE(requests.at(1).body, fields.GetParamString(Boundry));
}

// Values are encoded as in a form: a space becomes a plus sign and a real plus %2B, so "1+2% 3"
// turns into 1%2B2%25+3. Cyrillic is converted to Windows-1251 first, one escape for each letter:
// "Да" gives %C4%E0, not the four escapes of UTF-8.
void TestHttpUtils::getQueryEncoding_data() {
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("no fields, no question mark") << QStringList{} << QByteArray("/highvolume/places.php");
    QTest::newRow("reserved characters") << QStringList{"eml", "a&b=c", "pwd", "1+2% 3"}
                                         << QByteArray("/highvolume/places.php?eml=a%26b%3Dc&pwd=1%2B2%25+3");
    QTest::newRow("Cyrillic as Windows-1251")
        << QStringList{"q", "Да"} << QByteArray("/highvolume/places.php?q=%C4%E0");
}

void TestHttpUtils::getQueryEncoding() {
    QFETCH(QStringList, pairs);
    QFETCH(QByteArray, target);
    TKeyList list;
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        list.AddStrings(pairs.at(i), pairs.at(i + 1));
    LabServer lab;
    HTTPGetData(list, url(lab, "places.php"), {});
    QCOMPARE(lab.lastRequest().method, QByteArray("GET"));
    QCOMPARE(lab.lastRequest().target, target);
}

// The server's fault flags decide each outcome, never the clock: the idle time-out is far longer
// than a loaded machine needs for an answer, except where the server is told to answer only long
// after the time-out.
void TestHttpUtils::failuresRaise_data() {
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<bool>("get");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("idleSeconds");
    QTest::newRow("500 on a post") << QStringList{"--error500", "getbill3.php"} << false
                                   << QStringLiteral("Internal Server Error") << 60;
    QTest::newRow("500 on a get") << QStringList{"--error500", "places.php"} << true
                                  << QStringLiteral("Internal Server Error") << 60;
    // No flag is needed here: the test sees the message "Not Found" and asks for a script the
    // server does not have. Changing this text changes the script as well.
    QTest::newRow("404 on a post") << QStringList{} << false << QStringLiteral("Not Found") << 60;
    QTest::newRow("endless redirects")
        << QStringList{"--redirect", "getbill3.php"} << false << QStringLiteral("Too many redirects") << 60;
    // The transport's own failures in the customer's words, curl's after them in brackets.
    const QString refused = QStringLiteral("Сервер лаборатории не отвечает: соединение с ним не "
                                           "устанавливается. Проверьте подключение к Интернету.");
    QTest::newRow("reply cut short") << QStringList{"--drop", "all"} << false
                                     << QStringLiteral("Связь с сервером лаборатории прервалась.") << 60;
    // The server would answer after ten minutes, the client gives up after three seconds, so the
    // outcome does not hang on the speed of the machine.
    QTest::newRow("server stops answering")
        << QStringList{"--slow", "600000"} << false << QStringLiteral("Сервер не отвечает") << 3;
    // "closed" is no flag of the server but a mark for the test, which then aims at a port where
    // nothing listens.
    QTest::newRow("connection refused") << QStringList{"closed"} << false << refused << 60;
    QTest::newRow("connection refused on a get") << QStringList{"closed"} << true << refused << 60;
}

void TestHttpUtils::failuresRaise() {
    QFETCH(QStringList, flags);
    QFETCH(bool, get);
    QFETCH(QString, message);
    QFETCH(int, idleSeconds);
    const bool closed = flags == QStringList{"closed"};
    LabServer lab(closed ? QStringList{} : flags);
    const ClosedPort closedPort;
    const QString server = closed ? closedPort.server() : lab.server();
    const char* script = message == QLatin1String("Not Found") ? "nothing.php"
                         : get                                 ? "places.php"
                                                               : "getbill3.php";
    const QString target = server + QStringLiteral("/highvolume/") + QLatin1String(script);
    // NetTimeouts() hands out the process's own settings by reference, so this copy is what later
    // tests get back. Both ways out of the try block restore it before a check can leave the
    // function.
    const TNetTimeouts saved = NetTimeouts();
    NetTimeouts().idleMs = idleSeconds * 1000;
    try {
        if (get)
            HTTPGetData(TKeyList(), target, {});
        else
            HTTPPostData(keys({{"version", "2.2"}}), target, {});
        NetTimeouts() = saved;
        QFAIL("no error raised");
    } catch (const THttpError& e) {
        NetTimeouts() = saved;
        const QString said = e.message();
        // Accepts the message followed by a bracketed detail. A space and two brackets take three
        // characters, so a size above message.size() + 3 means that the brackets are not empty.
        const bool curlTextAfter =
            said.startsWith(message + " (") && said.endsWith(')') && said.size() > message.size() + 3;
        QVERIFY2(said == message || curlTextAfter, qPrintable(said));
    }
}

void TestHttpUtils::uploadCutOffRaises() {
    LabServer lab({"--cut-request", "100000"});
    // Far more than the loopback's socket buffers hold, so the cut is met whatever the load.
    QByteArray photo(32 * 1024 * 1024, 'q');
    // The server cuts the connection after 100000 bytes while 32 MB are still being sent, so the
    // error has to surface in the middle of the upload, not while waiting for a reply.
    QBuffer file(&photo);
    file.open(QIODevice::ReadOnly);
    qint64 sent = 0;
    QVERIFY_THROWS_EXCEPTION(THttpError,
                             HTTPSendFile("a.jpg", &file, keys({{"coupon", ""}}), url(lab, "rcvdesign.php"),
                                          {}, [&](const char*, qint64 len) { sent += len; }));
    // Proves that the upload stopped early. The count includes the part's header, so it would
    // exceed the file's size had everything gone out.
    QVERIFY(sent < photo.size());
    // The server is still there for the next, small request.
    QVERIFY(HTTPPostData(keys({{"eml", LabServer::DemoEmail}, {"pwd", LabServer::DemoPassword}}),
                         url(lab, "getpapertextures_opt.php"), {})
                .startsWith(AnsiText::toAnsi("Глянец")));
}

void TestHttpUtils::cancelStopsARequest_data() {
    QTest::addColumn<bool>("before");
    QTest::newRow("while waiting for the reply") << false;
    QTest::newRow("before it starts") << true;
}

void TestHttpUtils::cancelStopsARequest() {
    QFETCH(bool, before);
    // Half a minute without an answer keeps the request open long enough for the cancel to be what
    // ends it.
    LabServer lab({"--slow", "30000"});
    // The options only point to this object, so it must live until the request has returned or
    // thrown.
    THttpCancel cancel;
    if (before)
        cancel.cancel();
    else
        // Fires inside the request's own event loop, whenever that runs.
        QTimer::singleShot(0, &cancel, &THttpCancel::cancel);
    THttpOptions options;
    options.cancel = &cancel;
    // Cancelling has an exception type of its own, so a caller can tell the user's wish from a
    // failed connection.
    QVERIFY_THROWS_EXCEPTION(THttpCancelled, HTTPPostData(keys({{"version", "2.2"}}),
                                                          url(lab, "getbill3.php"), {}, nullptr, options));
    // Only this row can be sure of an empty list. In the other one the timer may fire before or
    // after the server has taken in the request, so nothing is claimed about it.
    if (before)
        QVERIFY2(lab.requests().isEmpty(), "nothing is sent once cancelled");
}

void TestHttpUtils::slowReplyWaitsOnceTheBodyIsOut_data() {
    QTest::addColumn<bool>("slowReply");
    QTest::addColumn<bool>("answered");
    QTest::newRow("ordinary request: the idle time-out") << false << false;
    QTest::newRow("slow reply: the closing time-out") << true << true;
}

// The reply comes 6 seconds after the upload, between an idle time-out of 2 seconds and a closing
// one of 60. An ordinary request therefore fails, while one marked slowReply switches to the
// longer limit once its body is out and gets its answer.
void TestHttpUtils::slowReplyWaitsOnceTheBodyIsOut() {
    QFETCH(bool, slowReply);
    QFETCH(bool, answered);
    LabServer lab({"--slow", "6000"});
    const TNetTimeouts saved = NetTimeouts();
    NetTimeouts().idleMs = 2000;
    NetTimeouts().closingMs = 60000;
    QByteArray photo(300000, 'p');
    QBuffer file(&photo);
    file.open(QIODevice::ReadOnly);
    int bodySent = 0;
    THttpOptions options;
    options.slowReply = slowReply;
    options.bodySent = [&] { ++bodySent; };
    bool ok = false;
    // The exception is swallowed on purpose: ok keeps the outcome, and the time-outs are restored
    // in one place for both.
    try {
        HTTPSendFile("a.jpg", &file, keys({{"coupon", ""}}), url(lab, "rcvdesign.php"), {}, {}, options);
        ok = true;
    } catch (const THttpError&) {
    }
    NetTimeouts() = saved;
    QCOMPARE(ok, answered);
    // Told exactly once in both rows, also when the request fails afterwards, because the body did
    // go out.
    QCOMPARE(bodySent, 1);
}

void TestHttpUtils::badRepliesArriveIntact_data() {
    QTest::addColumn<QByteArray>("reply");
    // The length of 12 counts the NULs in the middle and at the end, which a C string would lose.
    // A reply handled as text anywhere on its way would come back shorter.
    QTest::newRow("NUL bytes") << QByteArray("10x15\0\tA\r\n\0\0", 12);
    QTest::newRow("no line end") << QByteArray("just one line");
    QTest::newRow("50 MB") << QByteArray(50 * 1024 * 1024, 'Z');
}

void TestHttpUtils::badRepliesArriveIntact() {
    QFETCH(QByteArray, reply);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("reply")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reply);
    // Closed before the server starts, so that everything written has left QFile's buffer and the
    // server reads the full reply.
    file.close();
    LabServer lab({"--reply-file", "getprice3.php=" + file.fileName()});
    QCOMPARE(HTTPPostData(TKeyList(), url(lab, "getprice3.php"), {}), reply);
    QCOMPARE(HTTPGetData(TKeyList(), url(lab, "getprice3.php"), {}), reply);
}

// Over https the proxy only opens a tunnel (CONNECT with the credentials); the lab's certificate
// is checked all the same.
void TestHttpUtils::uploadThroughPasswordProxy_data() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

void TestHttpUtils::uploadThroughPasswordProxy() {
    QFETCH(bool, tls);
    if (tls && !QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    TinyProxy proxy(QStringLiteral("client"), QStringLiteral("s3cret"));
    if (!proxy.isRunning())
        QFAIL(qPrintable(proxy.error()));
    QTemporaryDir authority;
    if (tls) {
        QVERIFY(makeTestAuthority(authority));
        // Has to come before the first https request of this test, which would otherwise fail on
        // an unknown authority. Plain http needs none of this.
        HttpAddTrustedCaCertificates(QSslCertificate::fromPath(authority.filePath("ca.pem")));
    }
    LabServer lab(tls ? tlsFlags(authority) : QStringList());
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    const auto script = [&](const char* name) { return tls ? tlsUrl(lab, name) : url(lab, name); };
    // Open an order, then upload 8 MB into it through the proxy.
    const QByteArray session = HTTPPostData(keys({{"version", "2.2"},
                                                  {"eml", LabServer::DemoEmail},
                                                  {"pwd", LabServer::DemoPassword},
                                                  {"correct", "Да"},
                                                  {"coupon", ""},
                                                  {"order1C", ""},
                                                  {"comment", ""},
                                                  {"ship_to", "На дом"}}),
                                            script("rcv3.php"), proxy.settings());
    // The reply ends in a hyphen and the order's number: "abc-12" would give "12". Without a
    // hyphen lastIndexOf() returns -1 and mid(0) yields the whole reply, which is why the check
    // below looks for the hyphen as well.
    const QString orderId = QString::fromLatin1(session.mid(session.lastIndexOf('-') + 1));
    QVERIFY2(!orderId.isEmpty() && session.contains('-'), session.constData());

    QByteArray photo(8 * 1024 * 1024, '\0');
    // The second term shifts the pattern by one with each block of 4096 bytes: byte 0 is 0, byte
    // 4096 is 1. Two neighbouring blocks swapped, or one sent twice, would thus show in the
    // comparison with the stored file.
    for (int i = 0; i < photo.size(); ++i)
        photo[i] = char(i * 7 + i / 4096);
    QBuffer file(&photo);
    file.open(QIODevice::ReadOnly);
    const QByteArray reply =
        HTTPSendFile(QStringLiteral("/x/IMG_0001.jpg"), &file,
                     keys({{"path", QString::fromLatin1(session) + "/Как есть/Глянец/10x15--1"},
                           {"orderid", orderId},
                           {"cat", QString::fromLatin1(session)},
                           {"pwd", LabServer::DemoPassword},
                           {"eml", LabServer::DemoEmail}}),
                     script("rcv3.php"), proxy.settings());
    // The server answers an upload with the number of bytes it stored, here 8388608.
    QCOMPARE(reply, QByteArray::number(photo.size()));
    // Inside the tunnel the proxy sees only encrypted bytes and cannot add a Via header, so its
    // log has to show the CONNECT. Over http the header in the lab's request is the proof.
    if (tls)
        QVERIFY2(proxy.log().contains(QStringLiteral("CONNECT localhost:%1").arg(lab.port())),
                 qPrintable(proxy.log()));
    else
        QVERIFY2(lab.lastRequest().header("Via").contains("tinyproxy"), "the upload went through the proxy");
    // The credentials are meant for the proxy alone and must not travel on to the lab.
    QVERIFY(lab.lastRequest().header("Proxy-Authorization").isEmpty());
    QFile stored(lab.storeDir() + "/" + orderId + "/Как есть/Глянец/10x15--1/IMG_0001.jpg");
    QVERIFY2(stored.open(QIODevice::ReadOnly), qPrintable(stored.fileName()));
    QVERIFY(stored.readAll() == photo);
}

// curl reads no_proxy from the environment and goes directly to the hosts it lists, with an
// asterisk standing for all of them. A proxy from the settings has to win over each of these
// forms.
void TestHttpUtils::configuredProxyOutweighsNoProxy_data() {
    QTest::addColumn<QByteArray>("noProxy"); // no_proxy in the environment
    QTest::newRow("the lab's address") << QByteArray("127.0.0.1");
    QTest::newRow("every host") << QByteArray("*");
    QTest::newRow("a list with the lab") << QByteArray("example.org,127.0.0.1,localhost");
}

void TestHttpUtils::configuredProxyOutweighsNoProxy() {
    QFETCH(QByteArray, noProxy);
    TinyProxy proxy(QStringLiteral("client"), QStringLiteral("s3cret"));
    if (!proxy.isRunning())
        QFAIL(qPrintable(proxy.error()));
    LabServer lab;
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    const QByteArray saved = qgetenv("no_proxy");
    const QByteArray savedUpper = qgetenv("NO_PROXY");
    // Both spellings are set because programs differ in which they read. The proxy and the server
    // are already running and keep the environment they were started with.
    qputenv("no_proxy", noProxy);
    qputenv("NO_PROXY", noProxy);
    const TKeyList login = keys({{"eml", LabServer::DemoEmail}, {"pwd", LabServer::DemoPassword}});
    HTTPPostData(login, url(lab, "getpapertextures_opt.php"), proxy.settings());
    HTTPGetData(login, url(lab, "places.php"), proxy.settings());
    QByteArray photo(100000, 'p');
    QBuffer file(&photo);
    file.open(QIODevice::ReadOnly);
    HTTPSendFile("a.jpg", &file, keys({{"coupon", ""}}), url(lab, "rcvdesign.php"), proxy.settings());
    // Restored before the checks, since a failing QVERIFY leaves the function at once and later
    // tests would inherit the row's value.
    qputenv("no_proxy", saved);
    qputenv("NO_PROXY", savedUpper);
    // The settings name a proxy: every request went through it, whatever the environment says.
    const QList<LabServer::Request> requests = lab.requests();
    QCOMPARE(requests.size(), 3);
    for (const LabServer::Request& request : requests)
        QVERIFY2(request.header("Via").contains("tinyproxy"), request.target.constData());
    for (const char* script : {"getpapertextures_opt.php", "places.php", "rcvdesign.php"})
        QVERIFY2(proxy.log().contains(QLatin1String(script)), qPrintable(proxy.log()));
}

void TestHttpUtils::proxyRefusalRaises_data() {
    QTest::addColumn<QString>("password"); // empty: no credentials at all
    QTest::addColumn<bool>("get");
    QTest::addColumn<bool>("tls"); // the proxy refuses the tunnel (CONNECT) to the lab
    // tinyproxy answers a wrong password with a 401 of its own, no credentials with a 407.
    QTest::newRow("wrong password, post") << "wrong" << false << false;
    QTest::newRow("wrong password, get") << "wrong" << true << false;
    QTest::newRow("no credentials, post") << "" << false << false;
    QTest::newRow("no credentials, get") << "" << true << false;
    QTest::newRow("wrong password, https post") << "wrong" << false << true;
    QTest::newRow("no credentials, https get") << "" << true << true;
}

void TestHttpUtils::proxyRefusalRaises() {
    QFETCH(QString, password);
    QFETCH(bool, get);
    QFETCH(bool, tls);
    if (tls && !QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    TinyProxy proxy(QStringLiteral("client"), QStringLiteral("s3cret"));
    if (!proxy.isRunning())
        QFAIL(qPrintable(proxy.error()));
    QTemporaryDir authority;
    if (tls) {
        QVERIFY(makeTestAuthority(authority));
        HttpAddTrustedCaCertificates(QSslCertificate::fromPath(authority.filePath("ca.pem")));
    }
    LabServer lab(tls ? tlsFlags(authority) : QStringList());
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    const auto script = [&](const char* name) { return tls ? tlsUrl(lab, name) : url(lab, name); };
    TProxySettings settings = proxy.settings();
    settings.ProxyPassword = password;
    // An empty password alone would still send a user name. Clearing both makes the request go out
    // without credentials.
    if (password.isEmpty())
        settings.ProxyUsername.clear();
    const TKeyList login = keys({{"eml", LabServer::DemoEmail}, {"pwd", LabServer::DemoPassword}});
    try {
        if (get)
            HTTPGetData(login, script("places.php"), settings);
        else
            HTTPPostData(login, script("getprintformats_opt.php"), settings);
        // Without an exception the caller would read the proxy's error page as a list of print
        // formats or places.
        QFAIL("the proxy's page was taken for the lab's reply");
    } catch (const THttpError& e) {
        QCOMPARE(e.message(), ProxyRefusedMessage);
        QVERIFY2(e.message().startsWith(QStringLiteral("Прокси-сервер отказал")) &&
                     e.message().contains("парол"),
                 qPrintable(e.message()));
        // The proxy's own 401 for a wrong password is reported as 407 too, so callers have one
        // status for a refusing proxy and can tell it from a 401 of the lab.
        QCOMPARE(e.Status, 407);
    }
    // The proxy turned the request away, so the login never got as far as the lab.
    QVERIFY(lab.requests().isEmpty());
}

// A 401 of the lab's own answering a post or an upload is its reply like any other: the page
// comes back and nothing is raised, also when it passes the proxy (which then names itself in
// Via). A GET raises it, as every status from 400 on.
void TestHttpUtils::labsUnauthorizedIsABody_data() {
    QTest::addColumn<bool>("viaProxy");
    QTest::addColumn<QString>("call");
    // Two routes times three calls make six rows, named for example "through the proxy, upload".
    for (const bool viaProxy : {false, true})
        for (const char* call : {"post", "upload", "get"})
            QTest::addRow("%s, %s", viaProxy ? "through the proxy" : "direct", call) << viaProxy << call;
}

void TestHttpUtils::labsUnauthorizedIsABody() {
    QFETCH(bool, viaProxy);
    QFETCH(QString, call);
    TinyProxy proxy(QStringLiteral("client"), QStringLiteral("s3cret"));
    if (viaProxy && !proxy.isRunning())
        QFAIL(qPrintable(proxy.error()));
    LabServer lab({"--error401", "all"});
    const TProxySettings settings = viaProxy ? proxy.settings() : TProxySettings();
    const TKeyList login = keys({{"eml", LabServer::DemoEmail}, {"pwd", LabServer::DemoPassword}});
    QByteArray photo("a small photo");
    QBuffer file(&photo);
    QVERIFY(file.open(QIODevice::ReadOnly));
    try {
        const QByteArray body =
            call == "get" ? HTTPGetData(login, url(lab, "places.php"), settings)
            : call == "post"
                ? HTTPPostData(login, url(lab, "getprintformats_opt.php"), settings)
                : HTTPSendFile(QStringLiteral("IMG_0001.jpg"), &file, login, url(lab, "rcv3.php"), settings);
        // Reached only when nothing was raised, which is right for a post and an upload but not
        // for a GET.
        QVERIFY2(call != "get", "a GET took the 401 for a reply");
        QCOMPARE(AnsiText::fromAnsi(body), QStringLiteral("<html><body>Доступ закрыт: 401</body></html>"));
    } catch (const THttpError& e) {
        QVERIFY2(call == "get", qPrintable(QStringLiteral("raised %1: %2").arg(e.Status).arg(e.message())));
        QCOMPARE(e.Status, 401);
        QCOMPARE(e.message(), QStringLiteral("Unauthorized"));
    }
    // One request and no more: a 401 must not set off a second attempt with credentials.
    QCOMPARE(lab.requests().size(), 1);
}

void TestHttpUtils::tlsWithTestAuthority() {
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    QTemporaryDir dir;
    QVERIFY(makeTestAuthority(dir));
    LabServer lab(tlsFlags(dir));
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    const QString good = QStringLiteral("https://localhost:%1/highvolume/").arg(lab.port());
    const TKeyList login = keys({{"eml", LabServer::DemoEmail}, {"pwd", LabServer::DemoPassword}});

    // Must come before the authority is added. It also relies on makeTestAuthority() producing a
    // new authority each time, because earlier https tests have already added theirs to the
    // process.
    QVERIFY_THROWS_EXCEPTION(THttpError, HTTPPostData(login, good + "getpapertextures_opt.php", {}));

    HttpAddTrustedCaCertificates(QSslCertificate::fromPath(dir.filePath("ca.pem")));
    QVERIFY(
        HTTPPostData(login, good + "getpapertextures_opt.php", {}).startsWith(AnsiText::toAnsi("Глянец")));
    // The scheme in capitals must be recognised as https all the same, with the same certificate
    // check.
    QVERIFY(
        HTTPGetData(login, "HTTPS://localhost:" + QString::number(lab.port()) + "/highvolume/places.php", {})
            .contains(AnsiText::toAnsi("На дом")));
    // The certificate names localhost only: the same server under another name is refused.
    const QString wrongName = QStringLiteral("https://127.0.0.1:%1/highvolume/").arg(lab.port());
    QVERIFY_THROWS_EXCEPTION(THttpError, HTTPPostData(login, wrongName + "getpapertextures_opt.php", {}));
    QVERIFY_THROWS_EXCEPTION(THttpError, HTTPGetData(login, wrongName + "places.php", {}));
}

void TestHttpUtils::authoritiesAddedWhileATransferRuns() {
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(makeTestAuthority(first));
    QVERIFY(makeTestAuthority(second));
    HttpAddTrustedCaCertificates(QSslCertificate::fromPath(first.filePath("ca.pem")));
    LabServer lab(tlsFlags(first));
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    QObject owner;
    // Started, not yet connected: its certificate check comes after the second authority is in.
    HttpTransfer* transfer =
        HTTPStartGet(QUrl(QStringLiteral("https://localhost:%1/highvolume/places.php").arg(lab.port())), {},
                     1 << 20, &owner);
    // Adding an authority must extend the trusted set without disturbing a transfer already set
    // up: the server's certificate comes from the first authority, so losing that one would fail
    // the transfer.
    HttpAddTrustedCaCertificates(QSslCertificate::fromPath(second.filePath("ca.pem")));
    // Runs the event loop while it waits, which is what lets the transfer move on.
    QVERIFY(QTest::qWaitFor([&] { return transfer->isFinished(); }, 60000));
    QVERIFY2(transfer->ok(), qPrintable(transfer->errorText()));
    QCOMPARE(transfer->status(), 200);
}

void TestHttpUtils::noRedirectFromTlsToPlainText_data() {
    QTest::addColumn<bool>("get");
    QTest::newRow("post") << false;
    QTest::newRow("get") << true;
}

void TestHttpUtils::noRedirectFromTlsToPlainText() {
    QFETCH(bool, get);
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    QTemporaryDir dir;
    QVERIFY(makeTestAuthority(dir));
    HttpAddTrustedCaCertificates(QSslCertificate::fromPath(dir.filePath("ca.pem")));
    // The target of the redirect runs as a server of its own, so that a request following it would
    // be recorded there.
    LabServer plain;
    QVERIFY2(plain.isRunning(), qPrintable(plain.error()));
    const char* script = get ? "places.php" : "getbill3.php";
    // The lab over TLS sends the request on to a plain-text copy of itself.
    LabServer lab(tlsFlags(dir) +
                  QStringList{"--redirect", script, "--redirect-to", "http://" + url(plain, script)});
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    const TKeyList login = keys({{"eml", LabServer::DemoEmail}, {"pwd", LabServer::DemoPassword}});
    if (get)
        QVERIFY_THROWS_EXCEPTION(THttpError, HTTPGetData(login, tlsUrl(lab, script), {}));
    else
        QVERIFY_THROWS_EXCEPTION(THttpError, HTTPPostData(login, tlsUrl(lab, script), {}));
    // The TLS server saw the request once and sent it on; the client raised an error where it
    // would have had to go on without encryption.
    QCOMPARE(lab.requests().size(), 1);
    QVERIFY2(plain.requests().isEmpty(), "the password went out in plain text");
}

namespace {

// A file that notes how far its reading ever ran ahead of what had gone out.
class WatchedFile : public QBuffer {
public:
    using QBuffer::QBuffer;
    // Raised by the test's progress callback. It counts the whole body, so the part's header is in
    // it too.
    qint64 sent = 0;
    // The largest lead of reading over sending seen so far, which is roughly how much of the file
    // was held in memory at one time.
    qint64 mostAhead = 0;

protected:
    // Measures after each read, the moment when the lead is greatest. A failed read returns -1,
    // which is counted as 0 so that it cannot lower the total.
    qint64 readData(char* data, qint64 length) override {
        const qint64 read = QBuffer::readData(data, length);
        m_read += std::max<qint64>(read, 0);
        mostAhead = std::max(mostAhead, m_read - sent);
        return read;
    }

private:
    qint64 m_read = 0;
};

} // namespace

// The file has 40 MB and the reading may run at most 4 MB ahead, a tenth of it. Code that loaded
// the file first would reach a lead of the full 40 MB before the first byte went out. The first
// byte of each 4096-byte block carries the block's number, modulo 256, so the content is not
// uniform.
void TestHttpUtils::fileIsReadAsItGoesOut() {
    QByteArray photo(40 * 1024 * 1024, '\0');
    for (int i = 0; i < photo.size(); i += 4096)
        photo[i] = char(i / 4096);
    WatchedFile file(&photo);
    QVERIFY(file.open(QIODevice::ReadOnly));
    LabServer lab;
    HTTPSendFile("a.jpg", &file, keys({{"coupon", ""}}), url(lab, "rcvdesign.php"), {},
                 [&](const char*, qint64 length) { file.sent += length; });
    QVERIFY(lab.lastRequest().body.contains(photo));
    // Never the whole file (nor a large share of it) in memory at once.
    QVERIFY2(file.mostAhead < 4 * 1024 * 1024, qPrintable(QString::number(file.mostAhead)));
}

void TestHttpUtils::replyInWhileANestedLoopRunsIsNoTimeOut() {
    LabServer lab;
    const TNetTimeouts saved = NetTimeouts();
    NetTimeouts().idleMs = 2000;
    // A dialog opened meanwhile (a file dialog from the keyboard) runs its own loop for far
    // longer than the idle time-out; the reply comes in while it runs.
    QTimer::singleShot(0, [] {
        // Runs on top of the request's own loop, which cannot continue before this one ends.
        QEventLoop dialog;
        // Three times the idle limit, so 6 seconds against 2. When the request gets control back
        // its limit is long past, yet it has to look at the reply that came in before it calls
        // that a time-out.
        QTimer::singleShot(NetTimeouts().idleMs * 3, &dialog, &QEventLoop::quit);
        dialog.exec();
    });
    QByteArray reply;
    try {
        reply = HTTPPostData(keys({{"eml", LabServer::DemoEmail}, {"pwd", LabServer::DemoPassword}}),
                             url(lab, "getpapertextures_opt.php"), {});
    } catch (const THttpError& e) {
        NetTimeouts() = saved;
        QFAIL(qPrintable(e.message()));
    }
    NetTimeouts() = saved;
    QVERIFY(reply.startsWith(AnsiText::toAnsi("Глянец")));
}

// Posts, uploads and GETs take turns, so the connection has to survive each change of method and
// an upload of 700000 bytes. Reusing it spares a new connection for each photo.
void TestHttpUtils::requestsShareOneConnection() {
    LabServer lab;
    const TKeyList login = keys({{"eml", LabServer::DemoEmail}, {"pwd", LabServer::DemoPassword}});
    QByteArray photo(700000, 'j');
    for (int i = 0; i < 4; ++i) {
        HTTPPostData(login, url(lab, "getpapertextures_opt.php"), {});
        // A new buffer in each round starts at position 0; the old one would stand at its end
        // after the upload and send an empty file.
        QBuffer file(&photo);
        file.open(QIODevice::ReadOnly);
        HTTPSendFile("a.jpg", &file, keys({{"coupon", ""}}), url(lab, "rcvdesign.php"), {});
        HTTPGetData(login, url(lab, "places.php"), {});
    }
    const QList<LabServer::Request> requests = lab.requests();
    // Four rounds of three requests. The server numbers its connections, and all twelve requests
    // must bear the number of the first.
    QCOMPARE(requests.size(), 12);
    for (const LabServer::Request& request : requests)
        QCOMPARE(request.connection, 1);
}

// Creates the application object before the test object, which the timers and event loops above
// need. The moc file is included below because a class with Q_OBJECT is defined in this source and
// not in a header.
QTEST_MAIN(TestHttpUtils)
#include "tst_httputils.moc"
