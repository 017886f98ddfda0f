#pragma once

#include "common/Errors.h"
#include "server/ProxySettings.h"
#include "server/keylist.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <functional>

class QIODevice;

// Called for every block of a request body the transport has sent; Len counts its bytes.
using THttpCallBack = std::function<void(const char* Buffer, qint64 Len)>;
// Called as a GET reply arrives with the number of bytes received so far.
using TidHttpCallBack = std::function<void(qint64 BytesSoFar)>;

// A request that failed: no connection, a broken reply, or a refusing status (then Status holds it
// and the message is the server's reason phrase).
class THttpError : public PravixError {
public:
    THttpError(const QString& message, int status) : PravixError(message), Status(status) {}
    int Status;
};

// Every exchange with the lab's order server. SendToURL is SERVER + a script path: without a
// scheme it is fetched as http://, and an https:// server makes every request TLS with certificate
// and host-name checks. The calls are synchronous; posts keep the event loop (and the window)
// running while they wait. The reply comes back as the server's bytes (Windows-1251 text).

// Posts Params as multipart/form-data. The reply is returned and, when Answer is given, also
// written into it at its current position. Replies 401 and 407 are returned like any other.
QByteArray HTTPPostData(const TKeyList& Params, const QString& SendToURL, const TProxySettings& Proxy,
                        QIODevice* Answer = nullptr);

// Uploads FileToSend from its current position to its end as the part "zipfile", named by the
// last path component of Filename, followed by Params.
QByteArray HTTPSendFile(const QString& Filename, QIODevice* FileToSend, const TKeyList& Params,
                        const QString& SendToURL, const TProxySettings& Proxy);

// As above, but the part is named by Filename as passed, and CallBack hears every sent block.
QByteArray HTTPSendFile(const QString& Filename, QIODevice* FileToSend, const TKeyList& Params,
                        const QString& SendToURL, const TProxySettings& Proxy, const THttpCallBack& CallBack);

// GETs SendToURL with Params as its query (no "?" when there are none), following at most 10
// redirects. With Answer given the reply goes into it and the result is empty. It does not return
// to the window until the reply is in.
QByteArray HTTPGetData(const TKeyList& Params, const QString& SendToURL, const TProxySettings& Proxy,
                       QIODevice* Answer = nullptr, const TidHttpCallBack& ProgressCallBack = {});

// Tests only: trusts these certificate authorities in addition to the system's, so a test can run
// the lab server with a certificate of its own.
void HttpAddTrustedCaCertificates(const QList<QSslCertificate>& certificates);

// Seconds without any traffic after which a request is given up (so a server that stops answering
// gives an error instead of a hung window); 0 waits forever. Default 120.
void HttpSetIdleTimeout(int seconds);
