/*
 * Runs one HttpTransfer for each accepted URL and holds it in m_pending until done() or dropAll()
 * takes it out. That map decides whether a transfer's end still counts and when the whole fetch is
 * over, so fetch() empties it before it starts anything new.
 */
#include "PictureFetcher.h"

#include "net/HttpTransfer.h"
#include "net/HttpUtils.h"
#include "net/NetTimeouts.h"

#include <QTimer>

PictureFetcher::PictureFetcher(const TProxySettings& proxy, QObject* parent)
    : QObject(parent), m_proxy(proxy) {}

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
    // Reported after the loop, so busy() already tells a receiver whether other pictures are on
    // their way.
    for (const QUrl& url : refused)
        emit arrived(url, {});
    // With no transfer started, done() will never run to emit this.
    if (m_pending.isEmpty())
        emit finished();
}

void PictureFetcher::start(const QUrl& url) {
    HttpTransfer* transfer = HTTPStartGet(url, m_proxy, MaxBytes, this);
    m_pending.insert(transfer, url);
    // The whole picture within its time, not merely some traffic now and then.
    if (NetTimeouts().pictureMs > 0)
        QTimer::singleShot(NetTimeouts().pictureMs, transfer, &HttpTransfer::abort);
    connect(transfer, &HttpTransfer::finished, this, [this, transfer] { done(transfer); });
}

void PictureFetcher::done(HttpTransfer* transfer) {
    const auto it = m_pending.constFind(transfer);
    if (it == m_pending.constEnd())
        return;
    // Copied, because erase() ends the life of the iterator.
    const QUrl url = it.value();
    m_pending.erase(it);
    const QByteArray data = transfer->ok() && transfer->status() < 400 ? transfer->body() : QByteArray();
    // The transfer is still emitting its own signal here, so it must not be deleted directly.
    transfer->deleteLater();
    emit arrived(url, data);
    if (m_pending.isEmpty())
        emit finished();
}

void PictureFetcher::dropAll() {
    // The map is emptied before the aborts, so a transfer ending through abort() is unknown to
    // done() and reports nothing.
    const QList<HttpTransfer*> transfers = m_pending.keys();
    m_pending.clear();
    for (HttpTransfer* transfer : transfers) {
        transfer->disconnect(this);
        transfer->abort();
        transfer->deleteLater();
    }
}
