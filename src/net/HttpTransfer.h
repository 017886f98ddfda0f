#pragma once

#include "net/CurlMulti.h"
#include "net/ProxySettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QIODevice;

// One request to send: a GET, or a POST whose body is head, then the rest of a file, then tail.
struct THttpRequest {
    QUrl url;
    bool post = false;
    QByteArray contentType;
    QByteArray head;
    // Read from its current position in blocks, as the body goes out; it stays open meanwhile.
    QIODevice* file = nullptr;
    QByteArray tail;
    // GETs follow redirects themselves; posts leave them to the caller.
    bool followRedirects = false;
    // A longer reply is refused, not held in memory.
    qint64 maxReply = 0;
    // On a new connection, not one kept alive.
    bool freshConnection = false;
};

// One HTTP exchange on the thread's shared connections (CurlMulti), started at once and run by
// the event loop. Proxy, credentials, TLS checks and the lab's headers are set as every exchange
// with the lab needs them.
class HttpTransfer : public QObject, private CurlMulti::Client {
    Q_OBJECT
public:
    HttpTransfer(const THttpRequest& request, const TProxySettings& proxy, QObject* parent = nullptr);
    ~HttpTransfer() override;

    // Ends the transfer where it stands; finished follows at once with aborted() true.
    void abort();

    bool isFinished() const { return m_finished; }
    // The transfer's own result: it went through, whatever the status.
    bool ok() const { return m_finished && m_result == CURLE_OK; }
    bool aborted() const { return m_aborted; }
    // The reply was longer than the request allowed.
    bool tooBig() const { return m_tooBig; }
    // The connection died with the whole body out and no reply byte back: the server may have
    // the request whole, so it was not sent again.
    bool resendRefused() const { return m_resendRefused; }
    // The server hung up a kept-alive connection in the middle of the body, before any reply
    // byte: it cannot have the request whole, and it may go again on a new connection.
    bool cutOffUnread() const;
    // curl's result; CURLE_OK while running or when it went through.
    CURLcode result() const { return m_result; }
    // Why the transfer failed, in curl's words.
    QString errorText() const;
    // Why the file to send could not be read to its end; empty when it could.
    QString unreadableText() const;
    // The final reply's status (0 when none came) and reason phrase.
    int status() const { return m_status; }
    QByteArray reason() const { return m_reason; }
    // The status a proxy gave to our tunnel request (0 when none was made).
    int connectStatus() const;
    // The final reply named a proxy it passed (Via).
    bool forwarded() const { return m_via; }
    // Where a redirect points, resolved against the request's URL.
    QUrl location() const;
    const QByteArray& body() const { return m_body; }
    // The body's size in bytes.
    qint64 bodySize() const { return m_bodySize; }

signals:
    // A block of the body went out: its bytes, in order, each once.
    void sent(const char* data, qint64 length);
    // The whole body is out.
    void bodySent();
    // Reply bytes arrived; soFar counts them all.
    void received(qint64 soFar);
    void finished();

private:
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static int onSeek(void* self, curl_off_t offset, int origin);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    void advanced() override;
    void ended(CURLcode result) override;
    void setOptions(const TProxySettings& proxy);
    // Sets an option; the first one curl refuses is kept in m_setupResult.
    template <typename T> void set(CURLoption option, T value) {
        const CURLcode code = curl_easy_setopt(m_easy, option, value);
        if (code != CURLE_OK && m_setupResult == CURLE_OK)
            m_setupResult = code;
    }

    THttpRequest m_request;
    CURL* m_easy;
    struct curl_slist* m_headers = nullptr;
    QByteArray m_proxyUser;
    QByteArray m_proxyPassword;
    qint64 m_fileStart = 0;
    qint64 m_fileSize = 0;
    qint64 m_bodySize = 0;
    // Body bytes handed to curl in this attempt, and those of them not yet reported as sent,
    // which start at m_pendingFrom.
    qint64 m_handed = 0;
    QByteArray m_pending;
    qint64 m_pendingFrom = 0;
    qint64 m_reported = 0;
    bool m_bodyOut = false;
    QByteArray m_body;
    qint64 m_receivedReported = 0;
    int m_status = 0;
    QByteArray m_reason;
    bool m_via = false;
    bool m_tooBig = false;
    bool m_unreadable = false;
    bool m_resendRefused = false;
    curl_socket_t m_bodySocket = CURL_SOCKET_BAD;
    bool m_finished = false;
    bool m_aborted = false;
    CURLcode m_result = CURLE_OK;
    CURLcode m_setupResult = CURLE_OK;
    char m_error[CURL_ERROR_SIZE] = {};
};

// Tests only: trusts these PEM authorities in addition to the system's.
void HttpTransferAddAuthorities(const QByteArray& pem);
