#pragma once

// Installs the window's tray icon as the presenter of desktop notices (DesktopNotice): the icon
// shows while a notice is out, its balloon carries the notice. Call once, after the application
// object is made; the icon goes with the application.
void InstallTrayNotice();
