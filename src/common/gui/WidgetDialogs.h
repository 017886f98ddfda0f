#pragma once

#include "common/Dialogs.h"

// Message boxes and the input dialog owned by the application's active window.
class WidgetDialogs final : public DialogHandler {
public:
    int confirm(const QString& message) override;
    void showError(const QString& message) override;
    void showInfo(const QString& message) override;
    QString getInputString(const QString& caption, const QString& prompt, const QString& defaultText,
                           bool masked) override;
    // The file manager through the desktop; a folder it cannot show is told.
    void openFolder(const QString& folder) override;
};

// Installs the widget handler for the rest of the run.
void InstallWidgetDialogs();
