#include "CliInterrupt.h"

#include <QMetaObject>
#include <mutex>
#include <windows.h>

namespace {

// The console calls its handlers on a thread of its own; the stop is handed to the event loop of
// the interrupt's thread. The lock keeps the interrupt from going away meanwhile.
std::mutex s_lock;
CliInterrupt* s_current = nullptr;
std::function<void()> s_stop;
bool s_alsoTerminate = false;
bool s_interrupted = false;

BOOL WINAPI onConsoleEvent(DWORD event) {
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    const bool terminate = event == CTRL_CLOSE_EVENT || event == CTRL_SHUTDOWN_EVENT;
    const std::lock_guard<std::mutex> guard(s_lock);
    if (!s_current || !(interrupt || (terminate && s_alsoTerminate)))
        return FALSE;
    // The first Ctrl+C stops the flow; should it hang, the next one ends the process.
    if (s_interrupted)
        return FALSE;
    s_interrupted = true;
    QMetaObject::invokeMethod(s_current, s_stop, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

CliInterrupt::CliInterrupt(std::function<void()> stop, bool alsoTerminate)
    : m_stop(std::move(stop)), m_alsoTerminate(alsoTerminate) {
    {
        const std::lock_guard<std::mutex> guard(s_lock);
        s_current = this;
        s_stop = m_stop;
        s_alsoTerminate = m_alsoTerminate;
        s_interrupted = false;
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

CliInterrupt::~CliInterrupt() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    const std::lock_guard<std::mutex> guard(s_lock);
    s_current = nullptr;
    s_stop = nullptr;
}
