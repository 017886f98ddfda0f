#include "HttpUtils.h"

#include "common/AnsiText.h"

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
#include <QUrl>

namespace {

QList<QSslCertificate>& extraCaCertificates() {
    static QList<QSslCertificate> certificates;
    return certificates;
}

int& idleTimeoutSeconds() {
    static int seconds = 120;
    return seconds;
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
    request.setTransferTimeout(idleTimeoutSeconds() * 1000);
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

struct Reply {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    QString reason;
    QUrl location;
};

// Runs one exchange to its end. Posts keep the whole event loop running; the GET keeps the
// window's input out, as it blocks the window by design.
Reply runExchange(QNetworkAccessManager& manager, const QNetworkRequest& request, const QByteArray& verb,
                  const QByteArray& body, bool withInput, const THttpCallBack& sent,
                  const TidHttpCallBack& received) {
    QNetworkReply* reply =
        verb == "GET" ? manager.get(request) : manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, reply, &QNetworkReply::abort);
    qint64 reported = 0;
    if (sent)
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&](qint64 done, qint64) {
            // The last signal is a stray (0, 0): only growth is a sent block.
            if (done > reported && done <= body.size()) {
                sent(body.constData() + reported, done - reported);
                reported = done;
            }
        });
    if (received)
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [&](qint64 done, qint64) { received(done); });
    if (!reply->isFinished())
        loop.exec(withInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);

    Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    result.error = reply->error();
    result.errorText = reply->errorString();
    if (reply->isOpen())
        result.body = reply->readAll();
    // Qt's parsed Location header drops relative URLs, which servers commonly send.
    const QByteArray location = reply->rawHeader("Location");
    if (!location.isEmpty())
        result.location = reply->url().resolved(QUrl::fromEncoded(location));
    delete reply;
    return result;
}

[[noreturn]] void raiseStatus(const Reply& reply) {
    const QString text = reply.reason.trimmed().isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status)
                                                          : reply.reason.trimmed();
    throw THttpError(text, reply.status);
}

// Posts body, following redirects by hand: Qt misreports a redirected post.
QByteArray postBody(const QByteArray& body, const QString& SendToURL, const TProxySettings& proxy,
                    const THttpCallBack& callBack) {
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
        const Reply reply =
            runExchange(manager, request, verb, verb == "POST" ? body : QByteArray(), true, callBack, {});
        // A proxy's or server's refusal of the credentials is for the caller to read.
        if (reply.status == 401 || reply.status == 407)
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

QByteArray filePart(const QString& name, QIODevice* FileToSend, const TKeyList& Params) {
    QByteArray body = Boundry;
    body += "\r\nContent-Disposition: form-data; name=\"zipfile\"; filename=\"";
    body += AnsiText::toAnsi(name);
    body += "\"\r\nContent-Type: image/jpeg\r\n\r\n";
    if (FileToSend)
        body += FileToSend->readAll();
    body += Params.GetParamString(Boundry);
    return body;
}

} // namespace

QByteArray HTTPPostData(const TKeyList& Params, const QString& SendToURL, const TProxySettings& Proxy,
                        QIODevice* Answer) {
    const QByteArray reply = postBody(Params.GetParamString(Boundry), SendToURL, Proxy, {});
    if (Answer && Answer->write(reply) != reply.size())
        throw PravixError(Answer->errorString());
    return reply;
}

QByteArray HTTPSendFile(const QString& Filename, QIODevice* FileToSend, const TKeyList& Params,
                        const QString& SendToURL, const TProxySettings& Proxy) {
    // Only the name goes on the wire, never the sender's folders.
    QString name = Filename;
    name = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    return postBody(filePart(name, FileToSend, Params), SendToURL, Proxy, {});
}

QByteArray HTTPSendFile(const QString& Filename, QIODevice* FileToSend, const TKeyList& Params,
                        const QString& SendToURL, const TProxySettings& Proxy,
                        const THttpCallBack& CallBack) {
    return postBody(filePart(Filename, FileToSend, Params), SendToURL, Proxy, CallBack);
}

QByteArray HTTPGetData(const TKeyList& Params, const QString& SendToURL, const TProxySettings& Proxy,
                       QIODevice* Answer, const TidHttpCallBack& ProgressCallBack) {
    const QByteArray query = Params.GetSimpleParamString();
    QUrl url = serverUrl(SendToURL);
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);

    QNetworkAccessManager manager;
    manager.setProxy(makeProxy(Proxy));
    QNetworkRequest request = makeRequest(url, Proxy);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    const Reply reply = runExchange(manager, request, "GET", {}, false, {}, ProgressCallBack);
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

void HttpAddTrustedCaCertificates(const QList<QSslCertificate>& certificates) {
    extraCaCertificates() += certificates;
}

void HttpSetIdleTimeout(int seconds) {
    idleTimeoutSeconds() = qMax(0, seconds);
}
