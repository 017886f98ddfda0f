/*
 * Downloads a batch of pictures in parallel and reports each through arrived, with empty data for
 * one that failed, then emits finished. m_pending maps each running reply to its URL and decides
 * when the batch is over. A new fetch drops the previous batch without reporting it.
 */
#include "PictureFetcher.h"

#include "server/HttpUtils.h"
#include "server/NetTimeouts.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

PictureFetcher::PictureFetcher(const TProxySettings& proxy, QObject* parent)
    : QObject(parent), m_proxy(proxy), m_manager(new QNetworkAccessManager(this)) {}

PictureFetcher::~PictureFetcher() {
    dropAll();
}

void PictureFetcher::fetch(const QList<QUrl>& urls) {
    dropAll();
    QList<QUrl> refused;
    for (const QUrl& url : urls) {
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            start(url);
        else
            refused.append(url);
    }
    for (const QUrl& url : refused)
        emit arrived(url, {});
    if (m_pending.isEmpty())
        emit finished();
}

void PictureFetcher::start(const QUrl& url) {
    QNetworkReply* reply = HTTPStartGet(*m_manager, url, m_proxy);
    // Keyed by reply, so a URL listed twice is fetched and reported twice.
    m_pending.insert(reply, url);
    // The whole picture within its time, not merely some traffic now and then.
    if (NetTimeouts().pictureMs > 0)
        QTimer::singleShot(NetTimeouts().pictureMs, reply, &QNetworkReply::abort);
    // total is -1 when the server gives no length, so the bytes received are checked as well.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > MaxBytes || total > MaxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { done(reply); });
}

void PictureFetcher::done(QNetworkReply* reply) {
    const auto it = m_pending.constFind(reply);
    if (it == m_pending.constEnd())
        return;
    const QUrl url = it.value();
    m_pending.erase(it);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray data;
    // Reading one byte past the limit tells a picture of exactly MaxBytes, which is kept, from a
    // longer one, which is dropped.
    if (reply->error() == QNetworkReply::NoError && status < 400)
        data = reply->read(MaxBytes + 1);
    if (data.size() > MaxBytes)
        data.clear();
    reply->deleteLater();
    emit arrived(url, data);
    if (m_pending.isEmpty())
        emit finished();
}

// abort can emit finished at once, so the map is emptied and the signals are cut first; otherwise
// done would report pictures of a dropped batch.
void PictureFetcher::dropAll() {
    const QList<QNetworkReply*> replies = m_pending.keys();
    m_pending.clear();
    for (QNetworkReply* reply : replies) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}
