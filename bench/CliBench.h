#pragma once

// What the benchmarks that run pravix-cli share: a sandbox of their own folders and settings, the
// program's path and a lab server on a free port.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <cstdlib>

namespace bench {

// Ends the benchmark with the reason (exit code 2: no figures).
[[noreturn]] inline void fail(const QString& message) {
    QTextStream(stderr) << QCoreApplication::applicationName() << ": " << message << Qt::endl;
    std::exit(2);
}

// The pravix-cli built beside the benchmark.
inline QString cliPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/pravix-cli");
}

// Points the data, configuration, home and system folders into root (no proxy from the
// environment) and stores the demo account's settings, as a customer would before a first send.
inline void makeSandbox(const QString& root) {
    for (const char* sub : {"data", "config", "home", "system"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("PRAVIX_SYSTEM_DIR", QFile::encodeName(root + QStringLiteral("/system")));
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    QProcess settings;
    settings.start(cliPath(),
                   {QStringLiteral("settings"), QStringLiteral("--company"), QStringLiteral("ООО Фото"),
                    QStringLiteral("--address"), QStringLiteral("ул. Мира, 5"), QStringLiteral("--email"),
                    QStringLiteral("demo@example.com"), QStringLiteral("--password-stdin")});
    settings.write("demo-password\n");
    settings.closeWriteChannel();
    if (!settings.waitForFinished() || settings.exitCode() != 0)
        fail(QStringLiteral("pravix-cli settings failed: ") +
             QString::fromUtf8(settings.readAllStandardError()));
}

#ifdef PRAVIX_LABSERVER_BIN
// A lab server on a free port, stopped when destroyed.
class Lab {
public:
    explicit Lab(const QStringList& args = {}) {
        m_process.start(QStringLiteral(PRAVIX_LABSERVER_BIN),
                        QStringList{QStringLiteral("--port"), QStringLiteral("0")} + args);
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(15000))
            fail(QStringLiteral("labserver did not start"));
        m_server = QStringLiteral("127.0.0.1:") + QString::fromLatin1(m_process.readLine().trimmed());
    }
    ~Lab() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QString server() const { return m_server; }

private:
    QProcess m_process;
    QString m_server;
};
#endif

} // namespace bench
