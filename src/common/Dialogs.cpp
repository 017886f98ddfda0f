/*
 * Forwards each dialog call to the handler that a file-wide pointer names, at first a console
 * handler that answers without asking. The pointer is never null, so the forwarding functions use
 * it unchecked. RunCommand turns exceptions into an error message that goes to the same handler.
 */
#include "Dialogs.h"

#include "Errors.h"

#include <QTextStream>
#include <cstdio>

namespace {

// Without a window there is nobody to ask: questions are declined, messages go to stderr.
class ConsoleDialogs final : public DialogHandler {
public:
    int confirm(const QString& message) override {
        print(ConfirmTitle, message);
        return mrNo;
    }
    void showError(const QString& message) override { print(ErrorTitle, message); }
    void showInfo(const QString& message) override { print(InfoTitle, message); }
    QString getInputString(const QString&, const QString&, const QString& defaultText, bool) override {
        return defaultText;
    }

private:
    static void print(const QString& title, const QString& message) {
        QTextStream err(stderr);
        err << title << ": " << message << Qt::endl;
    }
};

ConsoleDialogs consoleDialogs;
DialogHandler* current = &consoleDialogs;

} // namespace

// The handler is kept as a bare pointer, so it must live for as long as it is installed.
DialogHandler* SetDialogHandler(DialogHandler* handler) {
    DialogHandler* previous = current;
    current = handler ? handler : &consoleDialogs;
    return previous;
}

int Confirm(const QString& AMsg) {
    return current->confirm(AMsg);
}

void ShowError(const QString& AMsg) {
    current->showError(AMsg);
}

void ShowInfo(const QString& AMsg) {
    current->showInfo(AMsg);
}

void OpenFolder(const QString& folder) {
    current->openFolder(folder);
}

QString GetInputString(const QString& ACaption, const QString& APrompt, const QString& ADefault,
                       bool Masked) {
    return current->getInputString(ACaption, APrompt, ADefault, Masked);
}

// PravixError is itself a std::exception, so it is caught first: message() keeps the text as a
// QString, while what() is decoded from the local 8-bit encoding. Anything thrown that is not a
// std::exception passes through.
void RunCommand(const std::function<void()>& Command) {
    try {
        Command();
    } catch (const PravixError& e) {
        ShowError(e.message());
    } catch (const std::exception& e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
}
