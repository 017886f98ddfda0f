#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

// Runs the reference lab server (tools/labserver) on a free loopback port for one test, with
// its own order store and a record of every request it received. Stopped when destroyed. Under
// Wine, where a test cannot start a Linux program, PRAVIX_LAB_LAUNCHER names the loopback port
// of tools/windows/lab-launcher.py, which starts it on the test's behalf.
class LabServer {
public:
    // The demo account of the built-in data.
    static inline const QString DemoEmail = QStringLiteral("demo@example.com");
    static inline const QString DemoPassword = QStringLiteral("demo-password");

    // One request as the server received it.
    struct Request {
        QByteArray method;
        QByteArray target; // path and query, as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // The connection it came over: the server numbers them from 1 as they bring requests.
        int connection = 0;
        // The value of a header (name in any letter case); empty when missing.
        QByteArray header(const QByteArray& name) const;
        QByteArray path() const {
            return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        }
    };

    // Starts the server with extra flags (e.g. "--refuse-login", "--slow", "3000").
    explicit LabServer(const QStringList& flags = {});
    ~LabServer();
    LabServer(const LabServer&) = delete;
    LabServer& operator=(const LabServer&) = delete;

    bool isRunning() const { return m_port != 0; }
    // Why the server did not start.
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    // The SERVER value that reaches it: "127.0.0.1:port".
    QString server() const;
    // The folder of received orders (one folder per order id).
    QString storeDir() const;
    // Every request received so far, oldest first.
    QList<Request> requests() const;
    // The newest request; an empty one when none arrived.
    Request lastRequest() const;

private:
    // Starts the server through the launcher at port; false with m_error set on failure.
    bool startThroughLauncher(quint16 launcherPort, const QStringList& args);

    QTemporaryDir m_dir;
    QProcess m_process;
    std::unique_ptr<QTcpSocket> m_launched; // the launcher's connection; the server lives while it is open
    quint16 m_port = 0;
    QString m_error;
};
