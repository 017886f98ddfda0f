// labserver: the reference lab server on loopback for tests and the demo. See README.md.
#include "LabConfig.h"
#include "LabHttpServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <memory>
#include <stdexcept>

namespace {

// Hangs up on a connection once it has brought more than a given number of bytes, so a client
// sees the connection drop in the middle of sending its request.
class CuttingTcpServer : public QTcpServer {
public:
    // The limit is fixed for the life of the server and applies to each connection separately, not
    // to their sum.
    explicit CuttingTcpServer(qint64 limit) : m_limit(limit) {}

protected:
    // Takes the place of the base class's handling of a new connection, so it has to do the whole
    // job: make the socket, give it the descriptor and queue it. The socket is a child of this
    // server and is destroyed with it at the latest.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Each connection gets its own counter. The lambda below holds the shared pointer, so the
        // total carries over from one readyRead to the next and is freed once the socket is gone.
        auto received = std::make_shared<qint64>(0);
        // Connected before the HTTP server's own handler, so it sees each block first.
        connect(socket, &QTcpSocket::readyRead, socket, [socket, received, limit = m_limit] {
            *received += socket->bytesAvailable();
            // With a limit of 1000, a first block of 600 bytes passes; a second of 500 brings the
            // total to 1100 and cuts the connection. abort closes at once and drops unsent data,
            // where disconnectFromHost would first wait for it to be written.
            if (*received > limit)
                socket->abort();
        });
        // Puts the socket in the queue that nextPendingConnection reads. Without this call the
        // connection would be accepted but never reach the HTTP server.
        addPendingConnection(socket);
    }

private:
    // Largest total that still passes: a connection that brings exactly this many bytes stays
    // open.
    qint64 m_limit;
};

// "script" or "script:N" into the flag map (N = the script's request number, 0 = every one).
bool addTarget(QMap<QString, int>& map, const QString& value) {
    // "rcv3:2" maps rcv3 to 2 and plain "rcv3" maps it to 0. "rcv3:", "rcv3:x", "rcv3:-1", ":2"
    // and "rcv3:1:2" are all refused, and the map is left as it was.
    const QStringList parts = value.split(QLatin1Char(':'));
    // Starts true because a bare script name never reaches toInt, the only thing that can clear
    // it.
    bool ok = true;
    const int n = parts.size() > 1 ? parts.at(1).toInt(&ok) : 0;
    if (parts.size() > 2 || parts.at(0).isEmpty() || !ok || n < 0)
        return false;
    // One number is kept per script, so a later value for the same name replaces the earlier one:
    // "rcv3:1" followed by "rcv3:2" leaves only request 2.
    map.insert(parts.at(0), n);
    return true;
}

// Returns the exit code so that main can stop with a single return statement. The message goes to
// stderr because stdout is reserved for the port number.
int fail(const QString& message) {
    QTextStream(stderr) << "labserver: " << message << Qt::endl;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("labserver"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reference lab server: the /highvolume/ scripts on loopback."));
    parser.addHelpOption();
    // The default keeps the server reachable from this machine only; another address has to be
    // asked for.
    const QCommandLineOption address({QStringLiteral("address")}, QStringLiteral("Address to listen on."),
                                     QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port({QStringLiteral("port")},
                                  QStringLiteral("Port; 0 picks a free one and prints it."),
                                  QStringLiteral("n"), QStringLiteral("8088"));
    const QCommandLineOption config({QStringLiteral("config")},
                                    QStringLiteral("JSON file with the lab's data."), QStringLiteral("file"));
    const QCommandLineOption demo({QStringLiteral("demo")}, QStringLiteral("Use the built-in demo data."));
    const QCommandLineOption store({QStringLiteral("store")}, QStringLiteral("Folder for received orders."),
                                   QStringLiteral("dir"));
    const QCommandLineOption recordDir(
        {QStringLiteral("record")}, QStringLiteral("Folder where every request's head and body are written."),
        QStringLiteral("dir"));
    const QCommandLineOption tlsCert({QStringLiteral("tls-cert")},
                                     QStringLiteral("PEM certificate: serve HTTPS."), QStringLiteral("file"));
    const QCommandLineOption tlsKey({QStringLiteral("tls-key")},
                                    QStringLiteral("PEM private key for --tls-cert."),
                                    QStringLiteral("file"));
    const QCommandLineOption refuseVersion({QStringLiteral("refuse-version")},
                                           QStringLiteral("Answer VERSIONMISSMATCH to every version."));
    const QCommandLineOption refuseLogin({QStringLiteral("refuse-login")},
                                         QStringLiteral("Recognise no account."));
    const QCommandLineOption wrongSize(
        {QStringLiteral("wrong-size")},
        QStringLiteral("Report a wrong size for file upload N (0 = every one)."), QStringLiteral("n"));
    const QCommandLineOption slow({QStringLiteral("slow")}, QStringLiteral("Answer every request after ms."),
                                  QStringLiteral("ms"));
    const QCommandLineOption slowOnly(
        {QStringLiteral("slow-only")},
        QStringLiteral("Let --slow delay only script[:N] (may be given more than once)."),
        QStringLiteral("script[:N]"));
    const QCommandLineOption slowLast({QStringLiteral("slow-last")},
                                      QStringLiteral("Answer the photo that closes an order after ms."),
                                      QStringLiteral("ms"));
    const QCommandLineOption holdLast(
        {QStringLiteral("hold-last")},
        QStringLiteral("Answer the photo that closes an order only once file exists."),
        QStringLiteral("file"));
    const QCommandLineOption drop(
        {QStringLiteral("drop")},
        QStringLiteral("Cut the reply short for script[:N] (\"all\" = every script)."),
        QStringLiteral("script[:N]"));
    const QCommandLineOption error500({QStringLiteral("error500")},
                                      QStringLiteral("Answer 500 for script[:N] (\"all\" = every script)."),
                                      QStringLiteral("script[:N]"));
    const QCommandLineOption error401(
        {QStringLiteral("error401")},
        QStringLiteral("Answer 401 with a page for script[:N] (\"all\" = every script)."),
        QStringLiteral("script[:N]"));
    const QCommandLineOption redirect({QStringLiteral("redirect")},
                                      QStringLiteral("Answer 307 to the same URL for script[:N]."),
                                      QStringLiteral("script[:N]"));
    const QCommandLineOption redirectTo(
        {QStringLiteral("redirect-to")},
        QStringLiteral("Let --redirect point at url instead of the same URL."), QStringLiteral("url"));
    const QCommandLineOption hangUp(
        {QStringLiteral("hang-up")},
        QStringLiteral("Read script[:N]'s request whole, act on it, and hang up without a reply."),
        QStringLiteral("script[:N]"));
    const QCommandLineOption cutRequest(
        {QStringLiteral("cut-request")},
        QStringLiteral("Hang up on a connection after it sent more than n bytes."), QStringLiteral("n"));
    const QCommandLineOption closeEvery(
        {QStringLiteral("close-every")},
        QStringLiteral("Hang up after the reply to every nth request, without saying so in the reply."),
        QStringLiteral("n"));
    const QCommandLineOption apologise({QStringLiteral("apologise")},
                                       QStringLiteral("Final message of an order says \"ИЗВИНИТЕ.\"."));
    const QCommandLineOption noOk({QStringLiteral("no-ok")},
                                  QStringLiteral("Reply to the last photo without \"OK\"."));
    const QCommandLineOption replyFile({QStringLiteral("reply-file")},
                                       QStringLiteral("Answer script with the bytes of file."),
                                       QStringLiteral("script=file"));
    // The parser knows only the options in this list, so a new one must be added here as well as
    // declared above; otherwise giving it ends the program as an unknown option.
    parser.addOptions({address,  port,       config,        demo,        store,     recordDir,
                       tlsCert,  tlsKey,     refuseVersion, refuseLogin, wrongSize, slow,
                       slowOnly, slowLast,   holdLast,      drop,        error500,  error401,
                       redirect, cutRequest, apologise,     noOk,        replyFile, closeEvery,
                       hangUp,   redirectTo});
    // Does not return for --help or an unknown option: it prints its text and exits the process
    // itself, so those cases never reach fail and its exit code 2.
    parser.process(app);

    LabConfig lab;
    try {
        // Without --config the data come from the file built into the program as a Qt resource,
        // whether or not --demo is given. That flag is read only at the end, to decide if an
        // account is printed.
        lab = LabConfig::load(parser.isSet(config) ? parser.value(config)
                                                   : QStringLiteral(":/labserver/demo.json"));
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }

    Misbehaviour misbehaviour;
    misbehaviour.refuseVersion = parser.isSet(refuseVersion);
    misbehaviour.refuseLogin = parser.isSet(refuseLogin);
    misbehaviour.apologise = parser.isSet(apologise);
    misbehaviour.noOk = parser.isSet(noOk);
    // A flag given without its number would take the next flag as it, and that flag would be lost.
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument ") + parser.positionalArguments().first());
    // These three are checked before they are stored, because a failed toInt yields 0, and for
    // --wrong-size 0 means every upload. "--slow --no-ok" ends here too: the parser takes
    // "--no-ok" as the value of --slow.
    for (const QCommandLineOption* option : {&wrongSize, &slow, &slowLast}) {
        if (!parser.isSet(*option))
            continue;
        bool ok = false;
        const QString value = parser.value(*option);
        // toInt stands first because it sets ok, which the second test reads. Text and numbers too
        // large for an int leave ok false.
        if (value.toInt(&ok) < 0 || !ok)
            return fail(QStringLiteral("--%1 takes a number, not %2").arg(option->names().first(), value));
    }
    // An absent flag must become -1, since the empty value would convert to 0 and spoil every
    // upload.
    misbehaviour.wrongSizeUpload = parser.isSet(wrongSize) ? parser.value(wrongSize).toInt() : -1;
    // An option that was not given has an empty value, which converts to 0, meaning no delay.
    misbehaviour.slowMs = parser.value(slow).toInt();
    misbehaviour.slowLastMs = parser.value(slowLast).toInt();
    misbehaviour.holdLastUntil = parser.value(holdLast);
    // values returns every use of a repeatable option, where value would return just the last. The
    // first bad entry stops the start-up.
    for (const QString& v : parser.values(slowOnly))
        if (!addTarget(misbehaviour.slowOnly, v))
            return fail(QStringLiteral("bad --slow-only ") + v);
    misbehaviour.closeEvery = parser.value(closeEvery).toInt();
    if (misbehaviour.closeEvery < 0)
        return fail(QStringLiteral("bad --close-every"));
    for (const QString& v : parser.values(drop))
        if (!addTarget(misbehaviour.drop, v))
            return fail(QStringLiteral("bad --drop ") + v);
    for (const QString& v : parser.values(error500))
        if (!addTarget(misbehaviour.error500, v))
            return fail(QStringLiteral("bad --error500 ") + v);
    for (const QString& v : parser.values(error401))
        if (!addTarget(misbehaviour.error401, v))
            return fail(QStringLiteral("bad --error401 ") + v);
    for (const QString& v : parser.values(redirect))
        if (!addTarget(misbehaviour.redirect, v))
            return fail(QStringLiteral("bad --redirect ") + v);
    misbehaviour.redirectTo = parser.value(redirectTo).toUtf8();
    for (const QString& v : parser.values(hangUp))
        if (!addTarget(misbehaviour.hangUp, v))
            return fail(QStringLiteral("bad --hang-up ") + v);
    for (const QString& v : parser.values(replyFile)) {
        const int eq = v.indexOf(QLatin1Char('='));
        // Refuses both a missing "=" (-1) and an empty script name (0). The split is at the first
        // "=", so "bill=a=b.txt" answers bill from the file a=b.txt.
        if (eq <= 0)
            return fail(QStringLiteral("bad --reply-file ") + v);
        misbehaviour.replyFiles.insert(v.left(eq), v.mid(eq + 1));
    }

    // The server holds a Misbehaviour of its own, not a reference, so all flags must be read
    // before this point; later changes to the local one would have no effect.
    LabHttpServer server(lab, parser.value(store), parser.value(recordDir), misbehaviour);
    // True when exactly one of the two is given; both or neither is fine.
    if (parser.isSet(tlsCert) != parser.isSet(tlsKey))
        return fail(QStringLiteral("--tls-cert and --tls-key go together"));
    if (parser.isSet(tlsCert)) {
        QFile certFile(parser.value(tlsCert));
        QFile keyFile(parser.value(tlsKey));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the TLS certificate or key"));
        const QSslCertificate certificate(&certFile, QSsl::Pem);
        const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
        // A file that opens but does not parse gives a null object rather than an error. A key of
        // another kind, such as EC, also ends here, since it is read as RSA.
        if (certificate.isNull() || key.isNull())
            return fail(QStringLiteral("bad TLS certificate or key (PEM, RSA)"));
        // Has to come before listen, which applies the certificate and key to the port it opens.
        server.sslSetup(certificate, key);
    }
    bool portOk = false;
    const uint wanted = parser.value(port).toUInt(&portOk);
    // The range check protects the cast to quint16 below: 65536 would wrap to 0 and quietly pick a
    // free port, and 70000 would become 4464.
    if (!portOk || wanted > 65535)
        return fail(QStringLiteral("bad --port"));
    // Stays 0 when listening fails. A successful listen reports the real port even if 0 was asked
    // for, so 0 is a clear sign of failure.
    quint16 bound = 0;
    if (parser.isSet(cutRequest)) {
        // CuttingTcpServer hands out plain QTcpSocket objects, so a certificate would have no
        // effect on them.
        if (parser.isSet(tlsCert))
            return fail(QStringLiteral("--cut-request works over plain HTTP only"));
        auto* tcp = new CuttingTcpServer(parser.value(cutRequest).toLongLong());
        // The TCP server must already be listening when it is bound to the HTTP server.
        if (tcp->listen(QHostAddress(parser.value(address)), quint16(wanted))) {
            server.bind(tcp);
            bound = tcp->serverPort();
        }
    } else {
        bound = server.listen(QHostAddress(parser.value(address)), quint16(wanted));
    }
    if (bound == 0)
        return fail(QStringLiteral("cannot listen on %1:%2").arg(parser.value(address)).arg(wanted));
    QTextStream out(stdout);
    // A program that started the server can read its port from this line. endl flushes it;
    // otherwise it could sit in the buffer while exec runs.
    out << bound << Qt::endl;
    if (parser.isSet(demo) && !lab.accounts.isEmpty())
        QTextStream(stderr) << "labserver: demo account " << lab.accounts.first().email << " / "
                            << lab.accounts.first().password << Qt::endl;
    // Requests are answered only from this loop. The port is already open, so a client that
    // connects as soon as it reads the number waits briefly instead of being refused.
    return app.exec();
}
