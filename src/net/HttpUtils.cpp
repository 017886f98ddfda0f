#include "HttpUtils.h"

#include "common/AnsiText.h"
#include "common/AppValues.h"
#include "net/HttpTransfer.h"
#include "net/NetTimeouts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QIODevice>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {

constexpr int MaxRedirects = 10;

// The lab names its server as a bare host (and port); only an explicit scheme changes that.
QUrl serverUrl(const QString& SendToURL) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const QString text =
        scheme.match(SendToURL).hasMatch() ? SendToURL : QStringLiteral("http://") + SendToURL;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw THttpError(QStringLiteral("Неверный адрес сервера: ") + SendToURL, 0);
    return url;
}

// How an exchange was given up, beside what the transfer itself says.
struct Ending {
    bool timedOut = false;
    bool cancelled = false;
};

// Runs one transfer to its end. Posts keep the whole event loop running; the GET keeps the
// window's input out, as it blocks the window by design. Silence gives the exchange up: the idle
// time-out while anything moves, the closing time-out for a slow reply once the body is out.
// The silence is no longer watched once the reply is in, whenever the loop gets to return.
Ending runExchange(HttpTransfer& transfer, bool withInput, const THttpCallBack& sent,
                   const TidHttpCallBack& received, const THttpOptions& options) {
    Ending ending;
    QTimer silence;
    silence.setSingleShot(true);
    int silenceMs = NetTimeouts().idleMs;
    const auto restart = [&] {
        if (silenceMs > 0)
            silence.start(silenceMs);
        else
            silence.stop();
    };
    QObject::connect(&silence, &QTimer::timeout, &transfer, [&] {
        ending.timedOut = true;
        transfer.abort();
    });
    QObject::connect(&transfer, &HttpTransfer::sent, &transfer, [&](const char* data, qint64 length) {
        restart();
        if (sent)
            sent(data, length);
    });
    QObject::connect(&transfer, &HttpTransfer::bodySent, &transfer, [&] {
        if (options.slowReply) {
            silenceMs = NetTimeouts().closingMs;
            restart();
        }
        if (options.bodySent)
            options.bodySent();
    });
    QObject::connect(&transfer, &HttpTransfer::received, &transfer, [&](qint64 soFar) {
        restart();
        if (received)
            received(soFar);
    });
    QEventLoop loop;
    QObject::connect(&transfer, &HttpTransfer::finished, &loop, [&] {
        silence.stop();
        loop.quit();
    });
    if (QCoreApplication::instance())
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &transfer,
                         &HttpTransfer::abort);
    if (options.cancel)
        QObject::connect(options.cancel, &THttpCancel::cancelled, &transfer, [&] {
            ending.cancelled = true;
            transfer.abort();
        });
    restart();
    if (!transfer.isFinished())
        loop.exec(withInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    return ending;
}

// Failures of the transfer itself, before any status is read.
void raiseBroken(const Ending& ending) {
    if (ending.cancelled)
        throw THttpCancelled(QStringLiteral("Передача прервана"));
    if (ending.timedOut)
        throw THttpError(QStringLiteral("Сервер не отвечает"), 0);
}

// The proxy turned our credentials down. A 407 says so; tinyproxy and some others answer a wrong
// password with a 401 of their own, which, unlike the lab's, was not forwarded and so names no
// proxy in Via. Over TLS the lab's replies come through a tunnel without Via, so there only the
// answer to CONNECT counts: that one always comes from the proxy itself.
bool proxyRefused(const HttpTransfer& transfer, const QUrl& url, const TProxySettings& proxy) {
    if (proxy.Proxy.trimmed().isEmpty())
        return false;
    const int tunnel = transfer.connectStatus();
    if (transfer.status() == 407 || tunnel == 407 || (tunnel == 401 && !proxy.ProxyUsername.isEmpty()))
        return true;
    // It hangs up on the body it did not read, so its refusal may come with a broken transfer.
    return transfer.status() == 401 && !transfer.forwarded() && url.scheme() == QLatin1String("http") &&
           !proxy.ProxyUsername.isEmpty();
}

[[noreturn]] void raiseStatus(const HttpTransfer& transfer) {
    const QString reason = QString::fromLatin1(transfer.reason()).trimmed();
    throw THttpError(reason.isEmpty() ? QStringLiteral("HTTP %1").arg(transfer.status()) : reason,
                     transfer.status(), THttpFailure::Status);
}

// An empty password that stands for one the keyring would not give back must not reach the lab
// or the proxy: the lab would count a failed login, the user would hunt for a wrong password.
void refuseUnreadablePasswords(const TKeyList& params, const TProxySettings& proxy) {
    const App::TUnreadablePasswords unreadable = App::UnreadablePasswords();
    if (unreadable.account)
        for (int i = 0; i < params.Count(); ++i) {
            const TKeyListItem item = params.Get(i);
            if (item.Key == QLatin1String("pwd") && item.Value.isEmpty())
                throw EPasswordUnavailable(AccountPasswordUnavailable);
        }
    if (unreadable.proxy && !proxy.Proxy.isEmpty() && proxy.ProxyPassword.isEmpty())
        throw EPasswordUnavailable(ProxyPasswordUnavailable);
}

// The checks every reply passes: the exchange ran to its end, through the proxy, whole.
void raiseFailed(const HttpTransfer& transfer, const Ending& ending, const QUrl& url,
                 const TProxySettings& proxy) {
    raiseBroken(ending);
    if (proxyRefused(transfer, url, proxy))
        throw THttpError(ProxyRefusedMessage, 407, THttpFailure::ProxyRefused);
    if (!transfer.ok()) {
        const THttpFailureText failure = DescribeFailedTransfer(transfer, proxy);
        throw THttpError(failure.message, transfer.status(), failure.failure);
    }
}

// Posts head, the rest of file and tail as one multipart body, following redirects by hand: a
// redirected post is the caller's business, not the transport's.
QByteArray postBody(const QByteArray& head, QIODevice* file, const QByteArray& tail, const QString& SendToURL,
                    const TProxySettings& proxy, const THttpCallBack& callBack, const THttpOptions& options) {
    if (options.cancel && options.cancel->isCancelled())
        throw THttpCancelled(QStringLiteral("Передача прервана"));
    THttpRequest request;
    request.url = serverUrl(SendToURL);
    request.post = true;
    request.contentType = QByteArray("multipart/form-data; boundary=") + Boundry.mid(2);
    request.head = head;
    request.file = file;
    request.tail = tail;
    request.maxReply = MaxReplyBytes;
    const qint64 fileStart = file ? file->pos() : 0;
    // The listener hears every byte of the body once, also when it goes out a second time.
    qint64 heard = 0;
    qint64 thisTry = 0;
    const THttpCallBack once = [&](const char* data, qint64 length) {
        const qint64 skip = std::clamp<qint64>(heard - thisTry, 0, length);
        thisTry += length;
        if (skip == length)
            return;
        heard = thisTry;
        if (callBack)
            callBack(data + skip, length - skip);
    };
    bool resent = false;
    for (int hop = 0;; ++hop) {
        thisTry = 0;
        HttpTransfer transfer(request, proxy);
        const Ending ending = runExchange(transfer, true, once, {}, options);
        // The body cut off part-way on a kept-alive connection the lab closed: it cannot have it
        // whole, so it goes once more, on a new connection, as curl itself does when it meets the
        // hang-up while reading rather than sending.
        if (!resent && !ending.cancelled && !ending.timedOut && transfer.cutOffUnread() &&
            !proxyRefused(transfer, request.url, proxy) && (!file || file->seek(fileStart))) {
            resent = true;
            request.freshConnection = true;
            --hop;
            continue;
        }
        raiseFailed(transfer, ending, request.url, proxy);
        // The server's refusal of the credentials is for the caller to read.
        if (transfer.status() == 401)
            return transfer.body();
        if (transfer.status() >= 400)
            raiseStatus(transfer);
        const int status = transfer.status();
        const bool redirect =
            status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        const QUrl location = transfer.location();
        if (!redirect || !location.isValid())
            return transfer.body();
        if (hop + 1 >= MaxRedirects)
            throw THttpError(QStringLiteral("Too many redirects"), status, THttpFailure::Status);
        // The password and the photos never leave TLS for plain text.
        if (request.url.scheme() == QLatin1String("https") && location.scheme() != QLatin1String("https"))
            throw THttpError(QStringLiteral("Сервер лаборатории перенаправил запрос с защищенного адреса "
                                            "на незащищенный: запрос туда не отправлен, чтобы пароль и "
                                            "фотографии не ушли открытым текстом (%1).")
                                 .arg(location.toDisplayString()),
                             status);
        if (status != 307 && status != 308) {
            request.post = false;
            request.head.clear();
            request.file = nullptr;
            request.tail.clear();
        } else if (file && !file->seek(fileStart)) {
            throw PravixError(file->errorString());
        }
        heard = 0;
        request.url = location;
    }
}

bool unfitForHeader(QChar c) {
    return c == QLatin1Char('"') || c.unicode() < 32 || c.unicode() == 127;
}

// The file part's header, and the fields that follow the file.
std::pair<QByteArray, QByteArray> filePart(const QString& name, const TKeyList& Params) {
    // A quote would end the name early and a line break would start a header of the sender's
    // making: such a name never goes into the part's header.
    if (std::any_of(name.cbegin(), name.cend(), unfitForHeader)) {
        QString shown = name;
        std::replace_if(shown.begin(), shown.end(), unfitForHeader, QLatin1Char('?'));
        throw PravixError(QStringLiteral("Имя файла «%1» содержит кавычку или управляющий символ: "
                                         "такой файл не может быть отправлен.")
                              .arg(shown));
    }
    QByteArray head = Boundry;
    head += "\r\nContent-Disposition: form-data; name=\"zipfile\"; filename=\"";
    head += AnsiText::toAnsi(name);
    head += "\"\r\nContent-Type: image/jpeg\r\n\r\n";
    return {head, Params.GetParamString(Boundry)};
}

// Uploads the rest of FileToSend as the file part. A file goes out in blocks as it is read; a
// stream of unknown length is read first, as its length must be known before it is sent.
QByteArray sendFilePart(const QString& name, QIODevice* FileToSend, const TKeyList& Params,
                        const QString& SendToURL, const TProxySettings& Proxy, const THttpCallBack& CallBack,
                        const THttpOptions& Options) {
    auto [head, tail] = filePart(name, Params);
    if (FileToSend && FileToSend->isSequential()) {
        head += FileToSend->readAll();
        FileToSend = nullptr;
    }
    return postBody(head, FileToSend, tail, SendToURL, Proxy, CallBack, Options);
}

} // namespace

const QString ProxyRefusedMessage = QStringLiteral(
    "Прокси-сервер отказал в доступе: проверьте имя пользователя и пароль прокси в настройках.");

QString HttpFailureMessage(const PravixError& error, const QString& noConnectionText) {
    if (dynamic_cast<const EPasswordUnavailable*>(&error))
        return error.message();
    const auto* http = dynamic_cast<const THttpError*>(&error);
    if (!http)
        return noConnectionText;
    switch (http->Failure) {
    case THttpFailure::ProxyRefused:
    case THttpFailure::Certificate:
    case THttpFailure::TooLarge:
        return error.message();
    default:
        return noConnectionText;
    }
}

void THttpCancel::cancel() {
    if (m_cancelled)
        return;
    m_cancelled = true;
    emit cancelled();
}

QByteArray HTTPPostData(const TKeyList& Params, const QString& SendToURL, const TProxySettings& Proxy,
                        QIODevice* Answer, const THttpOptions& Options) {
    refuseUnreadablePasswords(Params, Proxy);
    const QByteArray reply =
        postBody(Params.GetParamString(Boundry), nullptr, {}, SendToURL, Proxy, {}, Options);
    if (Answer && Answer->write(reply) != reply.size())
        throw PravixError(Answer->errorString());
    return reply;
}

QByteArray HTTPSendFile(const QString& Filename, QIODevice* FileToSend, const TKeyList& Params,
                        const QString& SendToURL, const TProxySettings& Proxy) {
    refuseUnreadablePasswords(Params, Proxy);
    // Only the name goes on the wire, never the sender's folders.
    QString name = Filename;
    name = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    return sendFilePart(name, FileToSend, Params, SendToURL, Proxy, {}, {});
}

QByteArray HTTPSendFile(const QString& Filename, QIODevice* FileToSend, const TKeyList& Params,
                        const QString& SendToURL, const TProxySettings& Proxy, const THttpCallBack& CallBack,
                        const THttpOptions& Options) {
    refuseUnreadablePasswords(Params, Proxy);
    return sendFilePart(Filename, FileToSend, Params, SendToURL, Proxy, CallBack, Options);
}

QByteArray HTTPGetData(const TKeyList& Params, const QString& SendToURL, const TProxySettings& Proxy,
                       QIODevice* Answer, const TidHttpCallBack& ProgressCallBack, THttpCancel* Cancel) {
    refuseUnreadablePasswords(Params, Proxy);
    if (Cancel && Cancel->isCancelled())
        throw THttpCancelled(QStringLiteral("Передача прервана"));
    const QByteArray query = Params.GetSimpleParamString();
    QUrl url = serverUrl(SendToURL);
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);

    THttpRequest request;
    request.url = url;
    request.followRedirects = true;
    request.maxReply = MaxReplyBytes;
    HttpTransfer transfer(request, Proxy);
    THttpOptions options;
    options.cancel = Cancel;
    const Ending ending = runExchange(transfer, false, {}, ProgressCallBack, options);
    raiseFailed(transfer, ending, url, Proxy);
    if (transfer.status() >= 400)
        raiseStatus(transfer);
    if (Answer) {
        if (Answer->write(transfer.body()) != transfer.body().size())
            throw PravixError(Answer->errorString());
        return {};
    }
    return transfer.body();
}

HttpTransfer* HTTPStartGet(const QUrl& URL, const TProxySettings& Proxy, qint64 maxBytes, QObject* parent) {
    THttpRequest request;
    request.url = URL;
    request.followRedirects = true;
    request.maxReply = maxBytes;
    return new HttpTransfer(request, Proxy, parent);
}

void HttpAddTrustedCaCertificates(const QList<QSslCertificate>& certificates) {
    QByteArray pem;
    for (const QSslCertificate& certificate : certificates)
        pem += certificate.toPem();
    HttpTransferAddAuthorities(pem);
}
