#include "SocketState.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace SocketState {

bool wasReset(std::intptr_t socket) {
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(int(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return false;
    // A reset met after the peer's FIN reads as EPIPE.
    return error == ECONNRESET || error == EPIPE;
}

int close(std::intptr_t socket) {
    return ::close(int(socket));
}

} // namespace SocketState
