/*
 * Limits how often a callback runs, using a clock started at the last application and one
 * single-shot timer for the request still waiting.
 */
#include "UpdateThrottle.h"

UpdateThrottle::UpdateThrottle(int intervalMs, std::function<void()> apply, QObject* parent)
    : QObject(parent), m_intervalMs(intervalMs), m_apply(std::move(apply)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &UpdateThrottle::applyNow);
}

void UpdateThrottle::request() {
    if (m_timer.isActive())
        return;
    // Before the first application a full interval counts as passed. With an interval of 100 ms
    // and 30 elapsed, the timer waits the remaining 70.
    const qint64 since = m_since.isValid() ? m_since.elapsed() : m_intervalMs;
    if (since >= m_intervalMs)
        applyNow();
    else
        m_timer.start(int(m_intervalMs - since));
}

void UpdateThrottle::applyNow() {
    // A direct call also settles the waiting request, which would otherwise apply a second time.
    m_timer.stop();
    m_since.start();
    m_apply();
}
