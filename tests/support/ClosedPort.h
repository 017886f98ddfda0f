#pragma once

#include <QString>

// A loopback TCP port that this test holds bound without listening, for its whole lifetime: a
// connection to it is refused at once, and no other program on the machine can take the port
// meanwhile (a port just released may be taken by anyone before the test connects).
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    // 0 when no port could be bound.
    quint16 port() const { return m_port; }
    // "127.0.0.1:port", as a server setting names it.
    QString server() const;

private:
    qintptr m_socket = -1;
    quint16 m_port = 0;
};
