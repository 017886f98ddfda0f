/*
 * Answers through Winsock whether a reset is pending on a socket, and closes it.
 */
#include "SocketState.h"

#include <winsock2.h>

namespace SocketState {

bool wasReset(std::intptr_t socket) {
    int error = 0;
    int length = sizeof(error);
    // Fetching SO_ERROR clears it, so ask once.
    if (getsockopt(SOCKET(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return false;
    return error == WSAECONNRESET;
}

int close(std::intptr_t socket) {
    return closesocket(SOCKET(socket));
}

} // namespace SocketState
