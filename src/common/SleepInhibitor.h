#pragma once

#include <QString>

// Keeps the system from sleeping for as long as it lives: logind's "sleep" inhibitor on the
// system bus, else the desktop portal's inhibit on the session bus. Where neither answers,
// nothing is held and nothing is reported. On Windows, the execution state of the thread that
// makes it (SetThreadExecutionState), which must also be the thread that ends it.
class SleepInhibitor {
public:
    // why: shown by the desktop to the user who tries to suspend.
    explicit SleepInhibitor(const QString& why);
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Whether a service took the inhibitor.
    bool isHeld() const;

private:
    bool takeLogind(const QString& why);
    bool takePortal(const QString& why);

    // logind holds its inhibitor until the last copy of this descriptor is closed.
    int m_logindLock = -1;
    // The portal's request object; closing it ends the inhibit.
    QString m_portalRequest;
    // Windows: this thread's execution state asks the system to stay awake.
    bool m_awake = false;
};
