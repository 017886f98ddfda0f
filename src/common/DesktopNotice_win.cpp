#include "DesktopNotice.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <mutex>

namespace DesktopNotice {

namespace {

std::mutex s_lock;
Presenter s_presenter;

} // namespace

void show(const QString& summary, const QString& body) {
    Presenter presenter;
    {
        const std::lock_guard<std::mutex> guard(s_lock);
        presenter = s_presenter;
    }
    if (!presenter || !QCoreApplication::instance())
        return;
    // The tray icon lives on the window's thread; a notice from a worker waits for nobody.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [presenter, summary, body] { presenter(summary, body); },
        Qt::AutoConnection);
}

void setPresenter(Presenter presenter) {
    const std::lock_guard<std::mutex> guard(s_lock);
    s_presenter = std::move(presenter);
}

} // namespace DesktopNotice
