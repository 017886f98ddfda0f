#pragma once

#include <cstdint>

// The state of a connected socket, as the transport asks it before closing one.
namespace SocketState {

// The peer reset the connection (a reset is pending on the socket, unread): it did not take in
// everything that was sent to it.
bool wasReset(std::intptr_t socket);

// Closes the socket; 0 on success.
int close(std::intptr_t socket);

} // namespace SocketState
