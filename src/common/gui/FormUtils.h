#pragma once

class QLabel;
class QLineEdit;
class QString;
class QWidget;

// Enables or disables the direct child widgets of Form (not their children).
void SetControlsEnabled(QWidget* Form, bool State);

// Keeps a window at the size and layout it was built with, whatever the screen's scaling.
void AdjustForm(QWidget* F);

// Shows what is typed into Edit as "*" characters when Masked (the style's own mask character
// differs between desktops), in the clear otherwise.
void SetMasked(QLineEdit* Edit, bool Masked);

// The width a window needs for its title bar to show Title whole: the title in the bold
// title-bar font, the window's icon and the close and help buttons beside it.
int TitleBarWidth(const QString& Title);

// A hidden, word-wrapped label in red named Name: where a dialog says beside a field why it
// refuses what was entered, and stays open for it to be corrected.
QLabel* RefusalLabel(const QString& Name, QWidget* Parent = nullptr);

// Keeps Window (a fixed-size one too) at least TitleBarWidth of its title wide; call it once
// the title is set.
void KeepTitleWhole(QWidget* Window);
