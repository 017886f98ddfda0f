#pragma once

#include <QString>
#include <functional>

// Every question, error, information and one-line prompt of the program goes through these
// calls. The handler behind them is replaceable: the window installs message boxes, the CLI
// writes to the terminal, tests answer from a script and record every text shown.

// Button codes of Confirm. mrCancel: the question was dismissed (Esc or the close box) rather
// than answered, so the command it belongs to is dropped.
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

class DialogHandler {
public:
    virtual ~DialogHandler() = default;
    virtual int confirm(const QString& message) = 0;
    virtual void showError(const QString& message) = 0;
    virtual void showInfo(const QString& message) = 0;
    // Returns the entered text, or defaultText when the user cancels.
    virtual QString getInputString(const QString& caption, const QString& prompt, const QString& defaultText,
                                   bool masked) = 0;
    // Shows folder in the desktop's file manager. Without a desktop there is nothing to show.
    virtual void openFolder(const QString& /*folder*/) {}
};

// Installs handler (not owned) and returns the previous one; nullptr restores the console handler.
DialogHandler* SetDialogHandler(DialogHandler* handler);

// Window titles of the three message boxes.
inline const QString ConfirmTitle = QStringLiteral("Подтверждение операции");
inline const QString ErrorTitle = QStringLiteral("Ошибка");
inline const QString InfoTitle = QStringLiteral("Информация");

// Yes/No question: mrYes, mrNo, or mrCancel when dismissed without an answer.
int Confirm(const QString& AMsg);

void ShowError(const QString& AMsg);

void ShowInfo(const QString& AMsg);

// Opens folder in the desktop's file manager, as a message offered it.
void OpenFolder(const QString& folder);

// One line of text; ADefault unchanged when cancelled.
QString GetInputString(const QString& ACaption, const QString& APrompt, const QString& ADefault,
                       bool Masked = false);

// Runs one command of a window: an error it raises is shown with ShowError and the program goes
// on, where an exception leaving a Qt slot would end it.
void RunCommand(const std::function<void()>& Command);
