/*
 * Runs libcurl transfers from the Qt event loop, with one multi handle per thread. Curl says
 * through onSocket and onTimer what it waits for; when a notifier or the timer fires, drive() lets
 * curl work and settle() then tells the clients. Clients are called only after curl has returned,
 * so they may add or remove transfers. A transfer is listed in m_running until curl finishes it,
 * then in m_ending until its client has been told.
 */
#include "CurlMulti.h"

#include "common/SocketState.h"

#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <memory>
#include <mutex>

namespace {

// The cast from void* adjusts nothing, so CURLOPT_PRIVATE must have been set from a Client
// pointer, not from a pointer to the derived class.
CurlMulti::Client* clientOf(CURL* easy) {
    void* client = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &client);
    return static_cast<CurlMulti::Client*>(client);
}

} // namespace

CurlMulti& CurlMulti::forThisThread() {
    static std::once_flag global;
    // The global setup must happen once for the whole program, while the multi handle below exists
    // once per thread.
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    thread_local std::unique_ptr<CurlMulti> multi(new CurlMulti);
    return *multi;
}

CurlMulti::CurlMulti() : m_multi(curl_multi_init()) {
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti() {
    // The notifiers go with this object; curl must not call back into it while closing.
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, nullptr);
    // The easy handles are only detached here; freeing them remains with whoever added them.
    for (CURL* easy : std::as_const(m_running))
        curl_multi_remove_handle(m_multi, easy);
    curl_multi_cleanup(m_multi);
}

void CurlMulti::add(CURL* easy) {
    m_running.append(easy);
    // Curl answers this with a timer request, so the transfer begins from the event loop and not
    // inside add().
    curl_multi_add_handle(m_multi, easy);
}

void CurlMulti::remove(CURL* easy) {
    // Dropping the waiting result means the client is not told of an end after it has removed its
    // transfer.
    if (const qsizetype at = endingAt(easy); at >= 0)
        m_ending.removeAt(at);
    if (!m_running.removeOne(easy))
        return;
    // Curl refuses to remove a handle from inside its own callbacks. The handle is queued for
    // settle(), so it must stay valid until curl has returned.
    if (m_inCurl)
        m_toRemove.append(easy);
    else
        curl_multi_remove_handle(m_multi, easy);
}

void CurlMulti::watchClosing(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlMulti::onCloseSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
}

int CurlMulti::onCloseSocket(void* self, curl_socket_t socket) {
    auto* multi = static_cast<CurlMulti*>(self);
    // The reset has to be looked up before the socket is closed. Socket numbers are reused: if 12
    // was noted as reset and a later connection with number 12 closes normally, the note is taken
    // away.
    if (SocketState::wasReset(std::intptr_t(socket)))
        multi->m_resetSockets.insert(socket);
    else
        multi->m_resetSockets.remove(socket);
    return SocketState::close(std::intptr_t(socket));
}

int CurlMulti::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    static_cast<CurlMulti*>(self)->watch(socket, what);
    return 0;
}

int CurlMulti::onTimer(CURLM*, long ms, void* self) {
    // Called from inside curl: the timer calls curl back later, never from here.
    QTimer& timer = static_cast<CurlMulti*>(self)->m_timer;
    if (ms < 0)
        timer.stop();
    else
        timer.start(int(ms));
    return 0;
}

void CurlMulti::watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        const auto it = m_sockets.find(socket);
        if (it == m_sockets.end())
            return;
        // A notifier may be the one whose signal is running now: it goes once that is over.
        for (QSocketNotifier* notifier : {it->second.read, it->second.write}) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        m_sockets.erase(it);
        return;
    }
    auto [it, made] = m_sockets.try_emplace(socket);
    Watch& w = it->second;
    if (made) {
        w.read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        w.write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        connect(w.read, &QSocketNotifier::activated, this,
                [this, socket] { drive(socket, CURL_CSELECT_IN); });
        connect(w.write, &QSocketNotifier::activated, this,
                [this, socket] { drive(socket, CURL_CSELECT_OUT); });
    }
    // A connected socket is writable nearly all the time, so a write notifier left on without need
    // would fire continuously. CURL_POLL_IN gives read on and write off; CURL_POLL_INOUT turns on
    // both.
    w.read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    w.write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlMulti::drive(curl_socket_t socket, int events) {
    {
        // The flag covers only the call into curl: during settle() it is back to its former value,
        // so a client's remove() takes effect at once.
        const QScopedValueRollback<bool> inCurl(m_inCurl, true);
        int running = 0;
        curl_multi_socket_action(m_multi, socket, events, &running);
    }
    settle();
}

void CurlMulti::settle() {
    // Done before the messages are read, so that a transfer dropped during the call is not
    // reported as finished.
    for (CURL* easy : std::exchange(m_toRemove, {}))
        curl_multi_remove_handle(m_multi, easy);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // The message is no longer valid once its handle is out of the multi handle.
        CURL* const easy = message->easy_handle;
        const CURLcode result = message->data.result;
        m_running.removeOne(easy);
        curl_multi_remove_handle(m_multi, easy);
        m_ending.append({easy, result});
    }
    // What the clients do may start, end or drop transfers (and run event loops of its own):
    // each is asked only while it is still here. The last progress comes before the end.
    QList<CURL*> all = m_running;
    for (const auto& ending : std::as_const(m_ending))
        all.append(ending.first);
    for (CURL* easy : all)
        if (m_running.contains(easy) || endingAt(easy) >= 0)
            clientOf(easy)->advanced();
    // Each entry is taken out before its client is called: ended() may run an event loop that
    // enters settle() again, and the same end must not be told twice. The list is re-read each
    // round because remove() may shorten it.
    while (!m_ending.isEmpty()) {
        const auto [easy, result] = m_ending.takeFirst();
        clientOf(easy)->ended(result);
    }
}

qsizetype CurlMulti::endingAt(CURL* easy) const {
    for (qsizetype i = 0; i < m_ending.size(); ++i)
        if (m_ending.at(i).first == easy)
            return i;
    return -1;
}
