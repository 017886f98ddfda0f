#include "HttpTransfer.h"

#include "common/AnsiText.h"
#include "common/Platform.h"

#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace {

QByteArray& extraAuthorities() {
    static QByteArray pem;
    return pem;
}

// libcurl takes the authorities of a blob instead of its default bundle, not besides it: the
// blob carries both.
QByteArray& authorityBlob() {
    static QByteArray blob;
    return blob;
}

QByteArray defaultBundle() {
    CURL* probe = curl_easy_init();
    char* path = nullptr;
    curl_easy_getinfo(probe, CURLINFO_CAINFO, &path);
    QFile file(path ? QString::fromLocal8Bit(path) : QString());
    curl_easy_cleanup(probe);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void HttpTransferAddAuthorities(const QByteArray& pem) {
    CurlMulti::forThisThread();
    extraAuthorities() += pem;
    authorityBlob() = defaultBundle() + '\n' + extraAuthorities();
}

HttpTransfer::HttpTransfer(const THttpRequest& request, const TProxySettings& proxy, QObject* parent)
    : QObject(parent), m_request(request) {
    CurlMulti& multi = CurlMulti::forThisThread();
    m_easy = curl_easy_init();
    if (m_request.file) {
        // Every photo brings curl's block and ours anew: kept by the allocator, not mapped afresh.
        Platform::keepFreedMemoryForReuse();
        m_fileStart = m_request.file->pos();
        m_fileSize = std::max<qint64>(m_request.file->size() - m_fileStart, 0);
    }
    if (!m_request.file) {
        m_request.head += m_request.tail;
        m_request.tail.clear();
    }
    m_bodySize = m_request.head.size() + m_fileSize + m_request.tail.size();
    setOptions(proxy);
    if (m_setupResult != CURLE_OK) {
        // An option curl would not take (a libcurl built without it, a value too long) would
        // change what goes out, or where: such a request is not sent. Told from the event loop,
        // as a transfer's end always is.
        QMetaObject::invokeMethod(
            this, [this] { ended(m_setupResult); }, Qt::QueuedConnection);
        return;
    }
    multi.add(m_easy);
}

HttpTransfer::~HttpTransfer() {
    CurlMulti::forThisThread().remove(m_easy);
    curl_easy_cleanup(m_easy);
    curl_slist_free_all(m_headers);
}

void HttpTransfer::setOptions(const TProxySettings& proxy) {
    set(CURLOPT_PRIVATE, static_cast<CurlMulti::Client*>(this));
    set(CURLOPT_ERRORBUFFER, m_error);
    CurlMulti::forThisThread().watchClosing(m_easy);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, m_request.url.toEncoded().constData());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    if (m_request.freshConnection)
        set(CURLOPT_FRESH_CONNECT, 1L);
    // The lab's scripts speak HTTP/1.1, and its replies come as they are, not compressed.
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    m_headers =
        curl_slist_append(m_headers, "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    m_headers = curl_slist_append(m_headers, "User-Agent: Mozilla/4.0 (compatible; ICS)");
    // A large body would otherwise wait for a "100 Continue" the lab never sends.
    m_headers = curl_slist_append(m_headers, "Expect:");
    if (m_request.post)
        m_headers = curl_slist_append(m_headers, ("Content-Type: " + m_request.contentType).constData());
    set(CURLOPT_HTTPHEADER, m_headers);
    set(CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &HttpTransfer::onWrite);
    set(CURLOPT_WRITEDATA, this);
    if (m_request.post) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_bodySize));
        // Every body, short ones too, is read through onRead: curl then has to ask onSeek before it
        // sends one again, and never resends on its own a body the lab may have whole.
        // Larger blocks than curl's 64 KiB: fewer turns of the event loop for each photo.
        set(CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
        set(CURLOPT_READFUNCTION, &HttpTransfer::onRead);
        set(CURLOPT_READDATA, this);
        // A kept-alive connection the server closed meanwhile is replaced and the body sent anew,
        // as long as the server cannot have had it whole.
        set(CURLOPT_SEEKFUNCTION, &HttpTransfer::onSeek);
        set(CURLOPT_SEEKDATA, this);
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    if (m_request.followRedirects) {
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, 10L);
        // Never from TLS down to plain text.
        set(CURLOPT_REDIR_PROTOCOLS_STR,
            m_request.url.scheme() == QLatin1String("https") ? "https" : "http,https");
    }
    if (!authorityBlob().isEmpty()) {
        // Copied: the blob is made anew when a test adds authorities, maybe while this runs.
        curl_blob blob{authorityBlob().data(), size_t(authorityBlob().size()), CURL_BLOB_COPY};
        set(CURLOPT_CAINFO_BLOB, &blob);
    }
    const QString host = proxy.Proxy.trimmed();
    if (host.isEmpty()) {
        // Said outright, so http_proxy from the environment is not followed.
        set(CURLOPT_PROXY, "");
        set(CURLOPT_NOPROXY, "*");
        return;
    }
    // Every request goes through the proxy the settings name: no_proxy from the environment
    // would otherwise send some of them past it.
    set(CURLOPT_NOPROXY, "");
    set(CURLOPT_PROXY, host.toUtf8().constData());
    set(CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    bool ok = false;
    const uint port = proxy.ProxyPort.trimmed().toUInt(&ok);
    if (ok && port <= 65535)
        set(CURLOPT_PROXYPORT, long(port));
    if (!proxy.ProxyUsername.isEmpty()) {
        // Basic alone: the credentials go with the first request (and with CONNECT for TLS);
        // a large upload would break on a 407 round trip.
        m_proxyUser = AnsiText::toAnsi(proxy.ProxyUsername);
        m_proxyPassword = AnsiText::toAnsi(proxy.ProxyPassword);
        set(CURLOPT_PROXYUSERNAME, m_proxyUser.constData());
        set(CURLOPT_PROXYPASSWORD, m_proxyPassword.constData());
        set(CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
    }
}

void HttpTransfer::abort() {
    if (m_finished)
        return;
    CurlMulti::forThisThread().remove(m_easy);
    m_aborted = true;
    m_finished = true;
    m_result = CURLE_ABORTED_BY_CALLBACK;
    emit finished();
}

QString HttpTransfer::errorText() const {
    return QString::fromUtf8(m_error[0] ? m_error : curl_easy_strerror(m_result));
}

QString HttpTransfer::unreadableText() const {
    return m_unreadable
               ? QStringLiteral("Файл не удалось прочитать до конца: ") + m_request.file->errorString()
               : QString();
}

bool HttpTransfer::cutOffUnread() const {
    // A reset, met in a send or a receive: curl resends on its own only when it met it receiving.
    if (m_resendRefused || (m_result != CURLE_SEND_ERROR && m_result != CURLE_RECV_ERROR))
        return false;
    long connects = 0;
    long headerBytes = 0;
    curl_easy_getinfo(m_easy, CURLINFO_NUM_CONNECTS, &connects);
    curl_easy_getinfo(m_easy, CURLINFO_HEADER_SIZE, &headerBytes);
    return m_request.post && connects == 0 && headerBytes == 0;
}

int HttpTransfer::connectStatus() const {
    long code = 0;
    curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &code);
    return int(code);
}

QUrl HttpTransfer::location() const {
    char* url = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &url);
    return url ? QUrl::fromEncoded(url) : QUrl();
}

size_t HttpTransfer::onRead(char* buffer, size_t size, size_t count, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    const qint64 room = qint64(size * count);
    const qint64 headEnd = t->m_request.head.size();
    const qint64 fileEnd = headEnd + t->m_fileSize;
    const qint64 start = t->m_handed;
    // The connection the body goes over: should it die, onSeek asks how it was closed.
    curl_easy_getinfo(t->m_easy, CURLINFO_ACTIVESOCKET, &t->m_bodySocket);
    qint64 done = 0;
    while (done < room && t->m_handed < t->m_bodySize) {
        const qint64 at = t->m_handed;
        qint64 n = 0;
        if (at < headEnd) {
            n = std::min(room - done, headEnd - at);
            std::memcpy(buffer + done, t->m_request.head.constData() + at, size_t(n));
        } else if (at < fileEnd) {
            n = t->m_request.file->read(buffer + done, std::min(room - done, fileEnd - at));
            // The file shrank or cannot be read: the body would not be what was announced.
            if (n <= 0) {
                if (done > 0)
                    break;
                t->m_unreadable = true;
                return CURL_READFUNC_ABORT;
            }
        } else {
            n = std::min(room - done, t->m_bodySize - at);
            std::memcpy(buffer + done, t->m_request.tail.constData() + (at - fileEnd), size_t(n));
        }
        done += n;
        t->m_handed += n;
    }
    // Kept until curl has sent it; after a rewind, only what was never reported.
    const qint64 keepFrom = std::max(start, t->m_reported);
    if (keepFrom < t->m_handed) {
        if (t->m_pending.isEmpty())
            t->m_pendingFrom = keepFrom;
        t->m_pending.append(buffer + (keepFrom - start), t->m_handed - keepFrom);
    }
    return size_t(done);
}

int HttpTransfer::onSeek(void* self, curl_off_t offset, int origin) {
    auto* t = static_cast<HttpTransfer*>(self);
    // Asked after a kept-alive connection died before any reply byte. With the whole body out of
    // hand and the connection closed in order, the lab may have read it all and acted on it
    // (opened an order, stored a photo): sent again it would act twice. A body cut off part-way it
    // cannot have whole, nor one it hung up on unread: the connection was reset then, as curl met
    // it (and said so in the error buffer) or as the socket showed when it was closed. Those go
    // anew.
    const bool reset = t->m_error[0] != '\0' || CurlMulti::forThisThread().closedAfterReset(t->m_bodySocket);
    if (t->m_handed >= t->m_bodySize && !reset) {
        t->m_resendRefused = true;
        return CURL_SEEKFUNC_FAIL;
    }
    if (origin != SEEK_SET || offset < 0 || offset > t->m_bodySize)
        return CURL_SEEKFUNC_CANTSEEK;
    const qint64 inFile = std::clamp<qint64>(offset - t->m_request.head.size(), 0, t->m_fileSize);
    if (t->m_request.file && !t->m_request.file->seek(t->m_fileStart + inFile))
        return CURL_SEEKFUNC_FAIL;
    t->m_handed = offset;
    t->m_pending.clear();
    t->m_pendingFrom = t->m_reported;
    return CURL_SEEKFUNC_OK;
}

size_t HttpTransfer::onWrite(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    const qint64 n = qint64(size * count);
    if (t->m_request.maxReply > 0 && t->m_body.size() + n > t->m_request.maxReply) {
        t->m_tooBig = true;
        return 0;
    }
    t->m_body.append(data, n);
    return size_t(n);
}

size_t HttpTransfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<HttpTransfer*>(self);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new reply (after a tunnel's, an interim or a redirect's): its own status and headers.
        const QList<QByteArray> parts = line.split(' ');
        t->m_reason = parts.size() > 2 ? line.mid(parts.at(0).size() + parts.at(1).size() + 2) : QByteArray();
        t->m_via = false;
    } else if (line.toLower().startsWith("via:")) {
        t->m_via = true;
    }
    return size * count;
}

void HttpTransfer::advanced() {
    curl_off_t up = 0;
    curl_easy_getinfo(m_easy, CURLINFO_SIZE_UPLOAD_T, &up);
    const qint64 sentNow = std::min<qint64>(up, m_pendingFrom + m_pending.size());
    if (sentNow > m_reported) {
        const qint64 skip = m_reported - m_pendingFrom;
        // Taken out before it is reported, as a listener may run the loop and come back here. When
        // all that was kept went out (the usual case) the buffer itself is handed over, not copied:
        // a fresh copy of every block cost a page fault every 4 KiB.
        QByteArray block;
        if (skip == 0 && sentNow - m_reported == m_pending.size()) {
            block.swap(m_pending);
        } else {
            block = m_pending.mid(skip, sentNow - m_reported);
            m_pending.remove(0, skip + block.size());
        }
        m_pendingFrom = sentNow;
        m_reported = sentNow;
        emit sent(block.constData(), block.size());
        // Its room serves the next blocks.
        if (m_pending.isEmpty() && block.isDetached()) {
            block.resize(0);
            m_pending.swap(block);
        }
    }
    if (m_request.post && !m_bodyOut && m_reported == m_bodySize) {
        m_bodyOut = true;
        emit bodySent();
    }
    if (m_body.size() > m_receivedReported) {
        m_receivedReported = m_body.size();
        emit received(m_receivedReported);
    }
}

void HttpTransfer::ended(CURLcode result) {
    if (m_finished)
        return;
    m_finished = true;
    m_result = result;
    // Refused a resend, the body was out whole: for the listener it is as if it all went out.
    if (m_resendRefused && !m_bodyOut) {
        m_bodyOut = true;
        emit bodySent();
    }
    long code = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &code);
    m_status = int(code);
    emit finished();
}
