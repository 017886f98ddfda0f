#include "CliInterrupt.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler may only write a byte; the event loop reads it on the other end.
int s_pipe[2] = {-1, -1};
struct sigaction s_previous;
struct sigaction s_previousTerminate;

void onInterrupt(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[0], &byte, 1);
}

} // namespace

CliInterrupt::CliInterrupt(std::function<void()> stop, bool alsoTerminate)
    : m_stop(std::move(stop)), m_alsoTerminate(alsoTerminate) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(s_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(s_pipe[1], &byte, 1);
        m_stop();
    });
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // The first Ctrl+C stops the flow; should it hang, the next one ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, &s_previous);
    if (m_alsoTerminate)
        sigaction(SIGTERM, &action, &s_previousTerminate);
}

CliInterrupt::~CliInterrupt() {
    if (!m_notifier)
        return;
    sigaction(SIGINT, &s_previous, nullptr);
    if (m_alsoTerminate)
        sigaction(SIGTERM, &s_previousTerminate, nullptr);
    delete m_notifier;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}
