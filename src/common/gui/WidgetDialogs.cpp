#include "WidgetDialogs.h"

#include "FormUtils.h"
#include "GStrForm.h"

#include <QAbstractButton>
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

// A message box never narrower than its title: the box sizes itself to its text when shown, and a
// short text ("Заказ сохранен!") left the title cut off.
class TitledMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        KeepTitleWhole(this);
    }
};

int showBox(QMessageBox::Icon icon, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons) {
    QPointer<QWidget> focus = QApplication::focusWidget();
    TitledMessageBox box(icon, title, text, buttons, owner());
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setTextFormat(Qt::PlainText);
    if (QAbstractButton* cancel = box.button(QMessageBox::Cancel)) {
        box.setEscapeButton(cancel);
        cancel->hide();
    }
    const int result = box.exec();
    if (focus)
        focus->setFocus();
    return result;
}

} // namespace

int WidgetDialogs::confirm(const QString& message) {
    // Esc and the close box would count as "No" and run the command's other branch: they get a
    // button of their own, never shown, that tells a dismissed question from an answered one.
    const int result = showBox(QMessageBox::Question, ConfirmTitle, message,
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return result == QMessageBox::Yes ? mrYes : result == QMessageBox::No ? mrNo : mrCancel;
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
