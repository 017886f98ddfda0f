#include "HttpUtils.h"

#include "common/AnsiText.h"
#include "common/AppValues.h"
#include "server/NetTimeouts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {

QList<QSslCertificate>& extraCaCertificates() {
    static QList<QSslCertificate> certificates;
    return certificates;
}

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

QNetworkProxy makeProxy(const TProxySettings& settings) {
    // Qt would otherwise follow http_proxy from the environment; an empty host means direct.
    if (settings.Proxy.trimmed().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    bool ok = false;
    const uint port = settings.ProxyPort.trimmed().toUInt(&ok);
    return QNetworkProxy(QNetworkProxy::HttpProxy, settings.Proxy.trimmed(),
                         ok && port <= 65535 ? quint16(port) : 0, settings.ProxyUsername,
                         settings.ProxyPassword);
}

QNetworkRequest makeRequest(const QUrl& url, const TProxySettings& proxy) {
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    request.setRawHeader("User-Agent", "Mozilla/4.0 (compatible; ICS)");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Qt answers a proxy's 407 by resending, and a large upload breaks on that first exchange:
    // the credentials go with the first request. Over TLS the request is inside the tunnel, so
    // the header would reach the lab: there Qt authenticates the CONNECT itself.
    if (!proxy.Proxy.trimmed().isEmpty() && !proxy.ProxyUsername.isEmpty() &&
        url.scheme() == QLatin1String("http"))
        request.setRawHeader("Proxy-Authorization", "Basic " + (AnsiText::toAnsi(proxy.ProxyUsername) + ':' +
                                                                AnsiText::toAnsi(proxy.ProxyPassword))
                                                                   .toBase64());
    if (url.scheme() == QLatin1String("https") && !extraCaCertificates().isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(extraCaCertificates());
        request.setSslConfiguration(ssl);
    }
    return request;
}

// A GET follows redirects itself, as the Parts' transport does.
QNetworkRequest getRequest(const QUrl& url, const TProxySettings& proxy) {
    QNetworkRequest request = makeRequest(url, proxy);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    return request;
}

struct Reply {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    QString reason;
    QUrl location;
    bool forwarded = false; // the reply passed a proxy (it names one in Via)
    bool timedOut = false;
    bool cancelled = false;
};

// Gives up a request that stays silent: the idle time-out while anything moves, the closing
// time-out for a slow reply once the body is out.
class SilenceWatch {
public:
    SilenceWatch(QNetworkReply* reply, bool& timedOut) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, reply, [reply, &timedOut] {
            timedOut = true;
            reply->abort();
        });
        wait(NetTimeouts().idleMs);
    }
    void wait(int ms) {
        m_ms = ms;
        restart();
    }
    void restart() {
        if (m_ms > 0)
            m_timer.start(m_ms);
        else
            m_timer.stop();
    }

private:
    QTimer m_timer;
    int m_ms = 0;
};

// Runs one exchange to its end. Posts keep the whole event loop running; the GET keeps the
// window's input out, as it blocks the window by design.
Reply runExchange(QNetworkAccessManager& manager, const QNetworkRequest& request, const QByteArray& verb,
                  const QByteArray& body, bool withInput, const THttpCallBack& sent,
                  const TidHttpCallBack& received, const THttpOptions& options = {}) {
    if (options.cancel && options.cancel->isCancelled())
        throw THttpCancelled(QStringLiteral("Передача прервана"));
    QNetworkReply* reply =
        verb == "GET" ? manager.get(request) : manager.sendCustomRequest(request, verb, body);
    Reply result;
    SilenceWatch silence(reply, result.timedOut);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, reply, &QNetworkReply::abort);
    if (options.cancel)
        QObject::connect(options.cancel, &THttpCancel::cancelled, reply, [reply, &result] {
            result.cancelled = true;
            reply->abort();
        });
    qint64 reported = 0;
    bool bodyOut = false;
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&](qint64 done, qint64 total) {
        // The last signal is a stray (0, 0): only growth is a sent block.
        if (done <= reported || done > body.size())
            return;
        if (sent)
            sent(body.constData() + reported, done - reported);
        reported = done;
        silence.restart();
        if (done == total && !bodyOut) {
            bodyOut = true;
            if (options.slowReply)
                silence.wait(NetTimeouts().closingMs);
            if (options.bodySent)
                options.bodySent();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 done, qint64) {
        silence.restart();
        if (received)
            received(done);
    });
    if (!reply->isFinished())
        loop.exec(withInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    result.error = reply->error();
    result.errorText = reply->errorString();
    result.forwarded = reply->hasRawHeader("Via");
    if (reply->isOpen())
        result.body = reply->readAll();
    // Qt's parsed Location header drops relative URLs, which servers commonly send.
    const QByteArray location = reply->rawHeader("Location");
    if (!location.isEmpty())
        result.location = reply->url().resolved(QUrl::fromEncoded(location));
    delete reply;
    return result;
}

// Failures of the transfer itself, before any status is read.
void raiseBroken(const Reply& reply) {
    if (reply.cancelled)
        throw THttpCancelled(QStringLiteral("Передача прервана"));
    if (reply.timedOut)
        throw THttpError(QStringLiteral("Сервер не отвечает"), reply.status);
}

// The proxy turned our credentials down. A 407 says so; tinyproxy and some others answer a wrong
// password with a 401 of their own, which, unlike the lab's, was not forwarded and so names no
// proxy in Via. Over TLS the lab's replies come through a tunnel without Via, so there only
// a 407 counts.
bool proxyRefused(const Reply& reply, const QUrl& url, const TProxySettings& proxy) {
    if (proxy.Proxy.trimmed().isEmpty())
        return false;
    if (reply.status == 407 || reply.error == QNetworkReply::ProxyAuthenticationRequiredError)
        return true;
    return reply.status == 401 && !reply.forwarded && url.scheme() == QLatin1String("http") &&
           !proxy.ProxyUsername.isEmpty();
}

[[noreturn]] void raiseStatus(const Reply& reply) {
    const QString text = reply.reason.trimmed().isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status)
                                                          : reply.reason.trimmed();
    throw THttpError(text, reply.status);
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

// Posts body, following redirects by hand: Qt misreports a redirected post.
QByteArray postBody(const QByteArray& body, const QString& SendToURL, const TProxySettings& proxy,
                    const THttpCallBack& callBack, const THttpOptions& options) {
    // A manager of its own, so every post opens a fresh connection. Qt's HTTP client leaves
    // Nagle's algorithm on: on a kept-alive connection the last short segment of each body waits
    // for the server's delayed acknowledgement (40 ms on Linux, up to 200 ms on Windows), which
    // made an order of many photos several times slower than a new connection per photo.
    QNetworkAccessManager manager;
    manager.setProxy(makeProxy(proxy));
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QUrl url = serverUrl(SendToURL);
    QByteArray verb = "POST";
    for (int hop = 0;; ++hop) {
        QNetworkRequest request = makeRequest(url, proxy);
        // Qt throttles upload progress unless asked for every block.
        if (callBack)
            request.setAttribute(QNetworkRequest::EmitAllUploadProgressSignalsAttribute, true);
        if (verb == "POST")
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArray("multipart/form-data; boundary=") + Boundry.mid(2));
        const Reply reply = runExchange(manager, request, verb, verb == "POST" ? body : QByteArray(), true,
                                        callBack, {}, options);
        raiseBroken(reply);
        if (proxyRefused(reply, url, proxy))
            throw THttpError(ProxyRefusedMessage, 407);
        // The server's refusal of the credentials is for the caller to read.
        if (reply.status == 401)
            return reply.body;
        if (reply.status >= 400)
            raiseStatus(reply);
        if (reply.error != QNetworkReply::NoError)
            throw THttpError(reply.errorText, reply.status);
        const bool redirect = reply.status == 301 || reply.status == 302 || reply.status == 303 ||
                              reply.status == 307 || reply.status == 308;
        if (!redirect || !reply.location.isValid())
            return reply.body;
        if (hop + 1 >= MaxRedirects)
            throw THttpError(QStringLiteral("Too many redirects"), reply.status);
        if (reply.status != 307 && reply.status != 308)
            verb = "GET";
        url = reply.location;
    }
}

bool unfitForHeader(QChar c) {
    return c == QLatin1Char('"') || c.unicode() < 32 || c.unicode() == 127;
}

QByteArray filePart(const QString& name, QIODevice* FileToSend, const TKeyList& Params) {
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
    const QByteArray tail = Params.GetParamString(Boundry);
    // The file's bytes go straight into the body: a print file of megabytes is copied once.
    const qint64 known = FileToSend && !FileToSend->isSequential() ? FileToSend->bytesAvailable() : 0;
    QByteArray body;
    body.reserve(head.size() + known + tail.size());
    body += head;
    if (known > 0) {
        body.resize(head.size() + known);
        const qint64 read = FileToSend->read(body.data() + head.size(), known);
        body.resize(head.size() + std::max<qint64>(read, 0));
    }
    if (FileToSend)
        body += FileToSend->readAll();
    body += tail;
    return body;
}

} // namespace

const QString ProxyRefusedMessage = QStringLiteral(
    "Прокси-сервер отказал в доступе: проверьте имя пользователя и пароль прокси в настройках.");

void THttpCancel::cancel() {
    if (m_cancelled)
        return;
    m_cancelled = true;
    emit cancelled();
}

QByteArray HTTPPostData(const TKeyList& Params, const QString& SendToURL, const TProxySettings& Proxy,
                        QIODevice* Answer, const THttpOptions& Options) {
    refuseUnreadablePasswords(Params, Proxy);
    const QByteArray reply = postBody(Params.GetParamString(Boundry), SendToURL, Proxy, {}, Options);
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
    return postBody(filePart(name, FileToSend, Params), SendToURL, Proxy, {}, {});
}

QByteArray HTTPSendFile(const QString& Filename, QIODevice* FileToSend, const TKeyList& Params,
                        const QString& SendToURL, const TProxySettings& Proxy, const THttpCallBack& CallBack,
                        const THttpOptions& Options) {
    refuseUnreadablePasswords(Params, Proxy);
    return postBody(filePart(Filename, FileToSend, Params), SendToURL, Proxy, CallBack, Options);
}

QByteArray HTTPGetData(const TKeyList& Params, const QString& SendToURL, const TProxySettings& Proxy,
                       QIODevice* Answer, const TidHttpCallBack& ProgressCallBack) {
    refuseUnreadablePasswords(Params, Proxy);
    const QByteArray query = Params.GetSimpleParamString();
    QUrl url = serverUrl(SendToURL);
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);

    QNetworkAccessManager manager;
    manager.setProxy(makeProxy(Proxy));
    const Reply reply = runExchange(manager, getRequest(url, Proxy), "GET", {}, false, {}, ProgressCallBack);
    raiseBroken(reply);
    if (proxyRefused(reply, url, Proxy))
        throw THttpError(ProxyRefusedMessage, 407);
    if (reply.status >= 400)
        raiseStatus(reply);
    if (reply.error != QNetworkReply::NoError)
        throw THttpError(reply.errorText, reply.status);
    if (Answer) {
        if (Answer->write(reply.body) != reply.body.size())
            throw PravixError(Answer->errorString());
        return {};
    }
    return reply.body;
}

QNetworkReply* HTTPStartGet(QNetworkAccessManager& manager, const QUrl& URL, const TProxySettings& Proxy) {
    manager.setProxy(makeProxy(Proxy));
    return manager.get(getRequest(URL, Proxy));
}

void HttpAddTrustedCaCertificates(const QList<QSslCertificate>& certificates) {
    extraCaCertificates() += certificates;
}
