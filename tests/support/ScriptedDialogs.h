#pragma once

#include "common/Dialogs.h"

#include <QList>
#include <QStringList>

// Answers the program's questions from a script and records every text shown.
// Installed for its lifetime; restores the previous handler when destroyed.
class ScriptedDialogs final : public DialogHandler {
public:
    struct Shown {
        QString kind; // "confirm", "error", "info", "input", "open" (a folder opened)
        QString text;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // Answers for the next Confirm calls, in order; when empty, Confirm answers No.
    QList<int> confirmAnswers;
    // Answers for the next GetInputString calls; when empty, the default is returned.
    QStringList inputAnswers;
    QList<Shown> shown;

    QStringList texts(const QString& kind) const;

    int confirm(const QString& message) override;
    void showError(const QString& message) override;
    void showInfo(const QString& message) override;
    QString getInputString(const QString& caption, const QString& prompt, const QString& defaultText,
                           bool masked) override;
    void openFolder(const QString& folder) override;

private:
    DialogHandler* m_previous;
};
