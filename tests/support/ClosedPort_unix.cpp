/*
 * Binds a TCP socket to a loopback port but never listens on it, so the port stays taken while
 * connections are refused. A failed step leaves the port at 0, and the destructor closes whatever
 * socket was made.
 */
#include "ClosedPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

ClosedPort::ClosedPort() {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_socket < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the system pick a free one; getsockname then reads back which.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(int(m_socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(int(m_socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
    if (m_socket >= 0)
        ::close(int(m_socket));
}

QString ClosedPort::server() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}
