#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

// Holds back a display that is asked to redraw far more often than anyone can read it: the first
// request is applied at once, later ones at most once per interval, and the last one always
// arrives. Requests between applications only mark the display as stale.
class UpdateThrottle : public QObject {
public:
    UpdateThrottle(int intervalMs, std::function<void()> apply, QObject* parent = nullptr);

    // The display is stale: apply now or once the interval since the last application is over.
    void request();
    // Applies now, whatever is pending (a milestone that must show at once).
    void applyNow();
    // Forgets a pending request (the display was reset).
    void cancel() { m_timer.stop(); }

private:
    int m_intervalMs;
    std::function<void()> m_apply;
    QElapsedTimer m_since;
    QTimer m_timer;
};
