#pragma once

#include "common/Errors.h"
#include "net/HttpFailure.h"
#include "net/ProxySettings.h"
#include "net/keylist.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>

class HttpTransfer;
class QIODevice;

// Called for every block of a request body the transport has sent; Len counts its bytes.
using THttpCallBack = std::function<void(const char* Buffer, qint64 Len)>;
// Called as a GET reply arrives with the number of bytes received so far.
using TidHttpCallBack = std::function<void(qint64 BytesSoFar)>;

// A request that failed: no connection, a broken reply, or a refusing status (then Status holds it
// and the message is the server's reason phrase). The message is the user's to read; Failure says
// what kind of fault it is.
class THttpError : public PravixError {
public:
    THttpError(const QString& message, int status, THttpFailure failure = THttpFailure::Connection)
        : PravixError(message), Status(status), Failure(failure) {}
    int Status;
    THttpFailure Failure;
};

// A request stopped through its THttpCancel.
class THttpCancelled : public THttpError {
public:
    explicit THttpCancelled(const QString& message) : THttpError(message, 0) {}
};

// The text of the error raised when the proxy refuses our credentials.
extern const QString ProxyRefusedMessage;

// What to tell the user of a failed request whose caller has a fixed text of its own for "no
// connection": that text for a plain connection failure or a refusing status, the error's own
// message where it names a cause the user must mend elsewhere (the proxy, the lab's certificate,
// an oversize reply, a password that cannot be read).
QString HttpFailureMessage(const PravixError& error, const QString& noConnectionText);

// Stops running requests from outside (a button, Ctrl+C): each ends as a broken connection would,
// with THttpCancelled, and a request started afterwards is refused at once.
class THttpCancel : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

// What a request may ask beyond the arguments every caller passes.
struct THttpOptions {
    // The reply may be long in coming once the body is out (the lab closes an order): then the
    // closing time-out applies instead of the idle one.
    bool slowReply = false;
    // Called once, when the whole body has gone out.
    std::function<void()> bodySent;
    THttpCancel* cancel = nullptr;
};

// Told instead of sending a request when a stored password it needs cannot be read.
inline const QString AccountPasswordUnavailable =
    QStringLiteral("Пароль недоступен: сохраненный пароль учетной записи не удается прочитать (хранилище "
                   "ключей не отвечает). Запрос не отправлен. Откройте хранилище ключей или введите пароль "
                   "заново в настройках.");
inline const QString ProxyPasswordUnavailable =
    QStringLiteral("Пароль недоступен: сохраненный пароль прокси-сервера не удается прочитать (хранилище "
                   "ключей не отвечает). Запрос не отправлен. Откройте хранилище ключей или введите пароль "
                   "заново в настройках.");

// Raised instead of sending a request that would carry an unreadable password as empty.
class EPasswordUnavailable : public PravixError {
public:
    using PravixError::PravixError;
};

// Every exchange with the lab's order server. SendToURL is SERVER + a script path: without a
// scheme it is fetched as http://, and an https:// server makes every request TLS with certificate
// and host-name checks. The calls are synchronous; posts keep the event loop (and the window)
// running while they wait. The reply comes back as the server's bytes (Windows-1251 text), at
// most MaxReplyBytes of them. The requests of a thread share kept-alive connections, so an order's
// requests go over one connection while the server keeps it open.
// A request whose "pwd" field or proxy password is empty because the stored password cannot be
// read (App::UnreadablePasswords) is not sent: EPasswordUnavailable with the text above.

// A longer reply is an error, not memory.
constexpr qint64 MaxReplyBytes = 64 * 1024 * 1024;

// Posts Params as multipart/form-data. The reply is returned and, when Answer is given, also
// written into it at its current position. A reply 401 is returned like any other; the proxy's
// refusal of our credentials (407, or a 401 of the proxy's own) raises ProxyRefusedMessage.
QByteArray HTTPPostData(const TKeyList& Params, const QString& SendToURL, const TProxySettings& Proxy,
                        QIODevice* Answer = nullptr, const THttpOptions& Options = {});

// Uploads FileToSend from its current position to its end as the part "zipfile", named by the
// last path component of Filename, followed by Params. A name that holds a double quote or a
// control character is refused (PravixError): it cannot stand in the part's header.
QByteArray HTTPSendFile(const QString& Filename, QIODevice* FileToSend, const TKeyList& Params,
                        const QString& SendToURL, const TProxySettings& Proxy);

// As above, but the part is named by Filename as passed, and CallBack hears every sent block.
QByteArray HTTPSendFile(const QString& Filename, QIODevice* FileToSend, const TKeyList& Params,
                        const QString& SendToURL, const TProxySettings& Proxy, const THttpCallBack& CallBack,
                        const THttpOptions& Options = {});

// GETs SendToURL with Params as its query (no "?" when there are none), following at most 10
// redirects. With Answer given the reply goes into it and the result is empty. It does not return
// to the window until the reply is in, or Cancel stops it.
QByteArray HTTPGetData(const TKeyList& Params, const QString& SendToURL, const TProxySettings& Proxy,
                       QIODevice* Answer = nullptr, const TidHttpCallBack& ProgressCallBack = {},
                       THttpCancel* Cancel = nullptr);

// Starts a GET of URL the way HTTPGetData sends it (headers, proxy and its credentials, trusted
// authorities, redirects) and returns at once, the transfer owned by parent; a reply longer than
// maxBytes fails. For pictures that must not hold up a window.
HttpTransfer* HTTPStartGet(const QUrl& URL, const TProxySettings& Proxy, qint64 maxBytes, QObject* parent);

// Tests only: trusts these certificate authorities in addition to the system's, so a test can run
// the lab server with a certificate of its own.
void HttpAddTrustedCaCertificates(const QList<QSslCertificate>& certificates);
