#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// While it lives, Ctrl+C (SIGINT; the console's Ctrl+C event on Windows) calls stop from the event loop
// instead of ending the process, so a running flow can end as it would on a broken connection and leave its
// data whole. A second Ctrl+C ends the process as usual.
class CliInterrupt : public QObject {
public:
    // With alsoTerminate, SIGTERM (a service being stopped; closing the console or shutting down
    // on Windows) is taken the same way.
    explicit CliInterrupt(std::function<void()> stop, bool alsoTerminate = false);
    ~CliInterrupt() override;

private:
    std::function<void()> m_stop;
    QSocketNotifier* m_notifier = nullptr;
    const bool m_alsoTerminate;
};
