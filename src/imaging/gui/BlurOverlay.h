#pragma once

class QWidget;

// Name of the overlay control that ShowBlur lays over a window.
inline constexpr const char* BlurOverlayName = "BlurImageTimeWait";

// Covers F's client area with a blurred, frozen picture of it while F is busy, so the user
// sees the window is waiting and cannot click through. Calling it again renews the picture.
// ShowStar (a waiting animation) is accepted for the callers' sake; nothing draws one.
void ShowBlur(QWidget* F, bool ShowStar = false);

// Removes the overlay of ShowBlur, if any.
void HideBlur(QWidget* F);
