#pragma once

#include "net/ProxySettings.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real HTTP proxy that demands a user name and password (tinyproxy with BasicAuth), on a free
// loopback port with its own configuration, for one test. Stopped when destroyed.
class TinyProxy {
public:
    TinyProxy(const QString& user, const QString& password);
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    bool isRunning() const { return m_port != 0; }
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    // The proxy values that reach it with the given credentials.
    TProxySettings settings() const;
    // The proxy's log (to explain a failure).
    QString log() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_user;
    QString m_password;
    quint16 m_port = 0;
    QString m_error;
};
