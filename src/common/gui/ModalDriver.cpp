/*
 * Waits for a new modal window by polling from single-shot timers, runs the action on it and
 * closes it if it stays open. The timers also fire inside the event loop of exec(), which is how
 * the action reaches a window whose opener is blocked.
 */
#include "ModalDriver.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int pollMs = 20;
constexpr int closeGraceMs = 200;

void closeIfOpen(const QPointer<QWidget>& window) {
    if (!window || !window->isVisible())
        return;
    if (auto* dialog = qobject_cast<QDialog*>(window.data()))
        dialog->reject();
    else
        window->close();
}

void poll(std::shared_ptr<std::function<void(QWidget*)>> action, QWidget* before,
          std::shared_ptr<QElapsedTimer> clock, int timeoutMs) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != before) {
        // Turns null if the action gets the window deleted, so the later close does not touch a
        // dead object.
        QPointer<QWidget> window(modal);
        try {
            (*action)(modal);
        } catch (...) {
            // The exception stops here, as it must not travel through Qt's event loop.
            closeIfOpen(window);
            return;
        }
        QTimer::singleShot(closeGraceMs, [window] { closeIfOpen(window); });
        return;
    }
    if (clock->elapsed() > timeoutMs)
        return;
    QTimer::singleShot(pollMs, [=] { poll(action, before, clock, timeoutMs); });
}

} // namespace

void DriveModal(std::function<void(QWidget*)> action, int timeoutMs) {
    auto shared = std::make_shared<std::function<void(QWidget*)>>(std::move(action));
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Remembered so that a modal window already open is not taken for the awaited one.
    QWidget* before = QApplication::activeModalWidget();
    QTimer::singleShot(0, [=] { poll(shared, before, clock, timeoutMs); });
}
