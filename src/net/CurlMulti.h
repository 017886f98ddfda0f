#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <curl/curl.h>
#include <unordered_map>

class QSocketNotifier;

// The thread's libcurl multi handle, driven from the thread's Qt event loop: curl's sockets are
// watched by socket notifiers and its time-outs by a timer, so the window keeps running while a
// request is under way. All transfers of a thread share its connection cache, which carries an
// order's requests over one kept-alive connection.
class CurlMulti : public QObject {
public:
    // Something the multi handle runs and tells about its progress and its end.
    class Client {
    public:
        virtual ~Client() = default;
        // After curl has worked on the transfer; never called from inside curl.
        virtual void advanced() = 0;
        // The transfer ended with result; it is already out of the multi handle.
        virtual void ended(CURLcode result) = 0;
    };

    // The calling thread's multi handle, made on first use.
    static CurlMulti& forThisThread();
    ~CurlMulti() override;

    // Starts easy, whose CURLOPT_PRIVATE is client.
    void add(CURL* easy);
    // Takes easy out, ending its transfer where it stands; safe at any time, also while curl is
    // working (then it happens as soon as curl has returned).
    void remove(CURL* easy);
    // Lets easy's connections be closed through this object, which notes those the server reset.
    void watchClosing(CURL* easy);
    // The socket was last closed after the server reset it: it had not read all that was sent.
    bool closedAfterReset(curl_socket_t socket) const { return m_resetSockets.contains(socket); }

private:
    CurlMulti();
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long ms, void* self);
    static int onCloseSocket(void* self, curl_socket_t socket);
    void watch(curl_socket_t socket, int what);
    void drive(curl_socket_t socket, int events);
    void settle();
    qsizetype endingAt(CURL* easy) const;

    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };
    CURLM* m_multi;
    QTimer m_timer;
    std::unordered_map<curl_socket_t, Watch> m_sockets;
    QList<CURL*> m_running;
    QList<CURL*> m_toRemove;
    // Transfers curl has finished whose clients have not yet heard it.
    QList<std::pair<CURL*, CURLcode>> m_ending;
    bool m_inCurl = false;
    // A connection outlives the transfer that opened it: the note is kept here, by socket, until
    // the socket number is closed again.
    QSet<curl_socket_t> m_resetSockets;
};
