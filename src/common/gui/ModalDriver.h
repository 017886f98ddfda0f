#pragma once

#include <functional>

class QWidget;

// Acts on the next modal window to appear, for tests and scripted use: waits up to timeoutMs
// for QApplication::activeModalWidget(), then calls action with it. Whatever the action does,
// a window it leaves open is rejected afterwards, so a failing check never hangs the caller.
// Call before the code that opens the window (exec() blocks).
void DriveModal(std::function<void(QWidget*)> action, int timeoutMs = 10000);
