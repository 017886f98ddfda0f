#pragma once

class QLineEdit;
class QWidget;

// Enables or disables the direct child widgets of Form (not their children).
void SetControlsEnabled(QWidget* Form, bool State);

// Keeps a window at the size and layout it was built with, whatever the screen's scaling.
void AdjustForm(QWidget* F);

// Shows what is typed into Edit as "*" characters when Masked (the style's own mask character
// differs between desktops), in the clear otherwise.
void SetMasked(QLineEdit* Edit, bool Masked);
