#pragma once

#include <QString>

// Notifications on the desktop through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus).
namespace DesktopNotice {

// Shows a notification headed summary; without a notification service nothing happens. Does not
// wait for the service.
void show(const QString& summary, const QString& body = {});

} // namespace DesktopNotice
