#include "WidgetDialogs.h"

#include "GStrForm.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace {

QWidget* owner() {
    if (QWidget* w = QApplication::activeWindow())
        return w;
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    return nullptr;
}

int showBox(QMessageBox::Icon icon, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons) {
    QPointer<QWidget> focus = QApplication::focusWidget();
    QMessageBox box(icon, title, text, buttons, owner());
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setTextFormat(Qt::PlainText);
    const int result = box.exec();
    if (focus)
        focus->setFocus();
    return result;
}

} // namespace

int WidgetDialogs::confirm(const QString& message) {
    const int result =
        showBox(QMessageBox::Question, ConfirmTitle, message, QMessageBox::Yes | QMessageBox::No);
    return result == QMessageBox::Yes ? mrYes : mrNo;
}

void WidgetDialogs::showError(const QString& message) {
    showBox(QMessageBox::Critical, ErrorTitle, message, QMessageBox::Ok);
}

void WidgetDialogs::showInfo(const QString& message) {
    showBox(QMessageBox::Information, InfoTitle, message, QMessageBox::Ok);
}

QString WidgetDialogs::getInputString(const QString& caption, const QString& prompt,
                                      const QString& defaultText, bool masked) {
    TGetStringForm form(owner());
    return form.execute(caption, prompt, defaultText, masked);
}

void InstallWidgetDialogs() {
    static WidgetDialogs dialogs;
    SetDialogHandler(&dialogs);
}
