#pragma once

#include "LabConfig.h"
#include "Multipart.h"
#include "OrderStore.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QMap>
#include <optional>

class QTcpSocket;

// Ways the server can be told to misbehave, so tests can see the client cope.
struct Misbehaviour {
    bool refuseVersion = false;
    bool refuseLogin = false;
    bool apologise = false;
    bool noOk = false;
    // File upload (counted over rcv3 and rcvdesign, from 1) that gets a wrong size; 0 = every one.
    int wrongSizeUpload = -1;
    int slowMs = 0;
    // When not empty, slowMs delays only these requests (script[:N] as for drop).
    QMap<QString, int> slowOnly;
    // Added to the reply to the photo that closes an order (rcv3 with "last").
    int slowLastMs = 0;
    // When not empty, the reply to the photo that closes an order waits until this file exists.
    QString holdLastUntil;
    // Script name ("all" for every one) -> its request number to hit (from 1); 0 = every request.
    QMap<QString, int> drop;
    QMap<QString, int> error500;
    // Answered with 401 and a page of its own.
    QMap<QString, int> error401;
    // Answered with 307 to the same URL.
    QMap<QString, int> redirect;
    // Where those redirects point; empty: the same URL.
    QByteArray redirectTo;
    // Read whole and acted on (an order opened, a photo stored), then the connection is closed
    // without a reply.
    QMap<QString, int> hangUp;
    // Hang up once the reply to every Nth request (counted over all scripts) is out; 0 = never.
    int closeEvery = 0;
    // Script name -> file whose bytes are the reply, whatever was asked.
    QMap<QString, QString> replyFiles;
};

// The lab's scripts under /highvolume/. Requests are answered on the raw socket, so the server can
// reply slowly, cut a reply short or give any status; texts go out in Windows-1251.
class LabHttpServer : public QAbstractHttpServer {
public:
    LabHttpServer(const LabConfig& config, const QString& storeFolder, const QString& recordFolder,
                  const Misbehaviour& misbehaviour);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Answer {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray contentType = "text/plain; charset=windows-1251";
        QByteArray body;
        QByteArray location;
    };
    using Fields = QList<FormPart>;

    // A whole HTML page in the lab's 8-bit encoding, as the bill and the price list answer.
    static Answer htmlAnswer(const QString& title, const QString& content);
    Answer dispatch(const QString& script, const Fields& fields);
    Answer catalog(const Fields& fields, const QStringList& lines);
    Answer bill(const Fields& fields);
    Answer priceList(const Fields& fields);
    Answer fullPrice(const Fields& fields);
    Answer places(const Fields& fields);
    Answer receiveOrder(const Fields& fields);
    Answer receiveDesign(const Fields& fields);

    bool loggedIn(const Fields& fields) const;
    bool versionOk(const Fields& fields) const;
    bool hits(const QMap<QString, int>& flags, const QString& script) const;
    Answer uploadSize(qint64 size);
    // 400 for a file part whose name a lab's Windows disk would lose: a folder separator, the
    // byte 0x1A an encoder writes for a character it could not spell, or a name already used in
    // the order (ignoring case, as that disk does). Nothing for a name it can store.
    std::optional<Answer> refusedName(const QString& orderId, const QByteArray& filename);
    // The number of the connection socket came over, from 1 in the order they brought requests.
    int connectionOf(QTcpSocket* socket);
    void record(const QHttpServerRequest& request, int connection);
    void send(QTcpSocket* socket, const Answer& answer, bool cut, bool close);

    LabConfig m_config;
    OrderStore m_store;
    QString m_recordFolder;
    Misbehaviour m_misbehaviour;
    QHash<QString, int> m_counts;
    int m_total = 0;
    int m_uploads = 0;
    int m_recorded = 0;
    int m_connections = 0;
};
