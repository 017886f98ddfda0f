/*
 * Runs a tinyproxy process for as long as the object lives. The constructor does all the work and
 * blocks: it writes a configuration into the temporary folder, starts the process on it and polls
 * the log until a connection succeeds. The port is stored only then, so a non-zero port alone
 * means the proxy is up.
 */
#include "TinyProxy.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// Port 0 lets the system choose. The probe closes on return, which frees the port for tinyproxy; 0
// means that none could be had.
quint16 freeLoopbackPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

TinyProxy::TinyProxy(const QString& user, const QString& password) : m_user(user), m_password(password) {
    const QString binary = QStandardPaths::findExecutable(
        QStringLiteral("tinyproxy"), {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")});
    if (binary.isEmpty()) {
        m_error = QStringLiteral("tinyproxy is not installed");
        return;
    }
    // The port is picked before tinyproxy binds it; another process taking it meanwhile is retried.
    for (int attempt = 0; attempt < 3 && m_port == 0; ++attempt) {
        const quint16 port = freeLoopbackPort();
        QFile config(m_dir.filePath(QStringLiteral("tinyproxy.conf")));
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = config.errorString();
            return;
        }
        // The port goes in first, then the other three in one pass, so a password holding "%4"
        // stays as it is.
        config.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nAllow 127.0.0.1\n"
                                    "BasicAuth %2 %3\nLogLevel Info\nLogFile \"%4\"\n")
                         .arg(port)
                         .arg(user, password, m_dir.filePath(QStringLiteral("tinyproxy.log")))
                         .toUtf8());
        config.close();
        // With -d tinyproxy stays in the foreground, so the state and the signals of m_process are
        // those of the proxy itself.
        m_process.start(binary, {QStringLiteral("-d"), QStringLiteral("-c"), config.fileName()});
        if (!m_process.waitForStarted(5000)) {
            m_error = m_process.errorString();
            return;
        }
        // Ready once its own log says it listens: a connection alone may reach another program
        // that took the port meanwhile, while this tinyproxy gives up on it.
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            if (!log().contains(QStringLiteral("Accepting connections"))) {
                QThread::msleep(20);
                continue;
            }
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(500) && m_process.state() == QProcess::Running) {
                m_port = port;
                break;
            }
            QThread::msleep(50);
        }
        // The process must be gone before the next try, as a QProcess cannot be started while it
        // runs.
        if (m_port == 0) {
            m_process.kill();
            m_process.waitForFinished(2000);
            m_error = QStringLiteral("tinyproxy did not start: ") + log();
        }
    }
}

TinyProxy::~TinyProxy() {
    // This runs before the members go, so the proxy has ended by the time its folder is removed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

TProxySettings TinyProxy::settings() const {
    return TProxySettings{QStringLiteral("127.0.0.1"), QString::number(m_port), m_user, m_password};
}

QString TinyProxy::log() const {
    QFile file(m_dir.filePath(QStringLiteral("tinyproxy.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}
