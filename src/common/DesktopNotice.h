#pragma once

#include <QString>
#include <functional>

// Notifications on the desktop: through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus) on Linux, as a balloon of the window's tray
// icon on Windows, whose notices belong to a window.
namespace DesktopNotice {

// Shows a notification headed summary; without a notification service (on Windows, without a
// window that installed a presenter) nothing happens. Does not wait for the service.
void show(const QString& summary, const QString& body = {});

// What shows a notice where the program's window does so itself (Windows' tray balloon); the
// window installs it, the command line has none. Left unused where the desktop has a service.
using Presenter = std::function<void(const QString& summary, const QString& body)>;
void setPresenter(Presenter presenter);

} // namespace DesktopNotice
