/*
 * Starts a lab server with its store and record folders inside a temporary directory, either as a
 * child process or through a launcher's socket. Both ways wait for one line holding the port, and
 * a port other than 0 is what marks the server as running. Requests are not kept in memory: each
 * call reads the record folder again, so it sees what has been written by then.
 */
#include "LabServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>

LabServer::LabServer(const QStringList& flags) {
    QDir().mkpath(storeDir());
    QDir().mkpath(m_dir.path() + QStringLiteral("/record"));
    QStringList args{QStringLiteral("--port"),   QStringLiteral("0"),
                     QStringLiteral("--store"),  storeDir(),
                     QStringLiteral("--record"), m_dir.path() + QStringLiteral("/record")};
    args += flags;
    // An unset or non-numeric variable reads as 0, which selects the direct start below.
    if (const quint16 launcher = qEnvironmentVariableIntValue("PRAVIX_LAB_LAUNCHER")) {
        startThroughLauncher(launcher, args);
        return;
    }
#ifdef PRAVIX_LABSERVER_BIN
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral(PRAVIX_LABSERVER_BIN), args);
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return;
    }
    QDeadlineTimer deadline(15000);
    // Data may arrive in pieces, so the wait repeats until a whole line is there, the process ends
    // or 15 s pass. The lower bound of 1 ms keeps the last wait from being zero.
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running && !deadline.hasExpired())
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    bool ok = false;
    // "45123\n" becomes 45123; text or a number above 65535 clears ok, and the server then counts
    // as not started.
    const quint16 port = m_process.canReadLine() ? m_process.readLine().trimmed().toUShort(&ok) : 0;
    if (ok && port != 0)
        m_port = port;
    else
        m_error = QStringLiteral("labserver did not report its port: ") +
                  QString::fromLocal8Bit(m_process.readAllStandardError());
#else
    m_error = QStringLiteral("labserver is not built");
#endif
}

bool LabServer::startThroughLauncher(quint16 launcherPort, const QStringList& args) {
    m_launched = std::make_unique<QTcpSocket>();
    m_launched->connectToHost(QHostAddress::LocalHost, launcherPort);
    if (!m_launched->waitForConnected(10000)) {
        m_error = QStringLiteral("the lab launcher does not answer: ") + m_launched->errorString();
        return false;
    }
    // The arguments travel as one line separated by tabs, so none of them may contain a tab or a
    // line break.
    m_launched->write(args.join(QLatin1Char('\t')).toUtf8() + '\n');
    QDeadlineTimer deadline(15000);
    while (!m_launched->canReadLine() && m_launched->state() == QAbstractSocket::ConnectedState &&
           !deadline.hasExpired())
        m_launched->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    bool ok = false;
    const quint16 port = m_launched->canReadLine() ? m_launched->readLine().trimmed().toUShort(&ok) : 0;
    if (!ok || port == 0) {
        m_error = QStringLiteral("labserver did not report its port through the launcher");
        return false;
    }
    m_port = port;
    return true;
}

LabServer::~LabServer() {
    if (m_launched) {
        // The launcher stops the server once the connection closes; the server's files are read
        // no more, but the folder goes only once the server let go of them.
        m_launched->disconnectFromHost();
        // With nothing left to send, the socket can already be unconnected here, and there is
        // nothing to wait for.
        if (m_launched->state() != QAbstractSocket::UnconnectedState)
            m_launched->waitForDisconnected(5000);
    }
    // Skipped after a launcher start, since this process never ran. The wait comes before the
    // members are destroyed, so the temporary folder is removed after the process had its chance
    // to end.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString LabServer::server() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString LabServer::storeDir() const {
    return m_dir.path() + QStringLiteral("/store");
}

QByteArray LabServer::Request::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QList<LabServer::Request> LabServer::requests() const {
    QList<Request> result;
    const QDir record(m_dir.path() + QStringLiteral("/record"));
    // Sorting by name is what gives the order of arrival, so the record names must sort that way.
    for (const QString& name : record.entryList({QStringLiteral("*.head")}, QDir::Files, QDir::Name)) {
        QFile head(record.filePath(name));
        // Dropping the five characters of ".head" leaves the shared base: "0001.head" leads to
        // "0001.body" and "0001.conn".
        QFile body(record.filePath(name.chopped(5) + QStringLiteral(".body")));
        if (!head.open(QIODevice::ReadOnly) || !body.open(QIODevice::ReadOnly))
            continue;
        Request request;
        const QList<QByteArray> lines = head.readAll().split('\n');
        const QByteArray first = lines.value(0).trimmed();
        request.method = first.left(first.indexOf(' '));
        request.target = first.mid(first.indexOf(' ') + 1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            // Only the first colon splits, so "Host: localhost:80" keeps "localhost:80" as its
            // value. Blank lines and lines without a name are passed over.
            if (colon > 0)
                request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        request.body = body.readAll();
        QFile connection(record.filePath(name.chopped(5) + QStringLiteral(".conn")));
        // This file is optional: without it the connection number stays 0.
        if (connection.open(QIODevice::ReadOnly))
            request.connection = connection.readAll().toInt();
        result.append(request);
    }
    return result;
}

LabServer::Request LabServer::lastRequest() const {
    const QList<Request> all = requests();
    return all.isEmpty() ? Request{} : all.last();
}
