/*
 * Holds a loopback port through Winsock by binding a socket without listening on it. The library
 * is started before the first socket call and released after the socket is closed.
 */
#include "ClosedPort.h"

#include <winsock2.h>

ClosedPort::ClosedPort() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return;
    m_socket = qintptr(s);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    // The port arrives in network byte order: 8080 is stored as 1F 90, which a little-endian
    // machine would read as 36895.
    m_port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
    if (m_socket >= 0)
        ::closesocket(SOCKET(m_socket));
    WSACleanup();
}

QString ClosedPort::server() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}
