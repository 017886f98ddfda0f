/*
 * Requests wakefulness on construction and withdraws it on destruction.
 */
#include "SleepInhibitor.h"

#include <windows.h>

SleepInhibitor::SleepInhibitor(const QString&) {
    // The call returns the previous state, or 0 on failure.
    m_awake = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
}

SleepInhibitor::~SleepInhibitor() {
    if (m_awake)
        SetThreadExecutionState(ES_CONTINUOUS);
}

bool SleepInhibitor::isHeld() const {
    return m_awake;
}
