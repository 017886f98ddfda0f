/*
 * Reads a socket's pending error to detect a reset, and closes sockets, with a branch for each
 * system.
 */
#include "SocketState.h"

#include <cerrno>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace SocketState {

// Reading SO_ERROR also clears it, so a second call would not see the same reset.
bool wasReset(std::intptr_t socket) {
    int error = 0;
#ifdef _WIN32
    int length = sizeof(error);
    if (getsockopt(SOCKET(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return false;
    return error == WSAECONNRESET;
#else
    socklen_t length = sizeof(error);
    if (getsockopt(int(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return false;
    // A reset met after the peer's FIN reads as EPIPE.
    return error == ECONNRESET || error == EPIPE;
#endif
}

int close(std::intptr_t socket) {
#ifdef _WIN32
    return closesocket(SOCKET(socket));
#else
    // The leading :: is needed: a plain close would call this function again.
    return ::close(int(socket));
#endif
}

} // namespace SocketState
