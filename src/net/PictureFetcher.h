#pragma once

#include "net/ProxySettings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

class HttpTransfer;

// Fetches the pictures a lab page names, several at once, while the window that shows the page
// goes on: each picture within NetTimeouts().pictureMs and MaxBytes at most, through the program's
// proxy. A picture that cannot be had arrives empty.
class PictureFetcher : public QObject {
    Q_OBJECT
public:
    // A bill's picture is a logo or a sample, never more than this.
    static constexpr qint64 MaxBytes = 5 * 1024 * 1024;

    explicit PictureFetcher(const TProxySettings& proxy, QObject* parent = nullptr);
    ~PictureFetcher() override;

    // Starts fetching urls (http and https only; others arrive empty at once), dropping whatever
    // an earlier call still fetches.
    void fetch(const QList<QUrl>& urls);
    // True while a picture is still on its way.
    bool busy() const { return !m_pending.isEmpty(); }

signals:
    // One picture: its bytes, or empty when it failed, was too big or took too long.
    void arrived(const QUrl& url, const QByteArray& data);
    // Every picture of the last fetch has arrived.
    void finished();

private:
    void start(const QUrl& url);
    void done(HttpTransfer* transfer);
    void dropAll();

    TProxySettings m_proxy;
    QHash<HttpTransfer*, QUrl> m_pending;
};
