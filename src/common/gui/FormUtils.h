#pragma once

class QWidget;

// Enables or disables the direct child widgets of Form (not their children).
void SetControlsEnabled(QWidget* Form, bool State);

// Keeps a window at the size and layout it was built with, whatever the screen's scaling.
void AdjustForm(QWidget* F);
