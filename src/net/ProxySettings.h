#pragma once

#include <QString>

// The four proxy values every server request passes; an empty Proxy means a direct connection.
struct TProxySettings {
    QString Proxy;
    QString ProxyPort;
    QString ProxyUsername;
    QString ProxyPassword;
    bool operator==(const TProxySettings&) const = default;
};
