#include "WidgetDialogs.h"

#include "FormUtils.h"
#include "GStrForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>
#include <algorithm>

namespace {

QWidget* owner() {
    if (QWidget* w = QApplication::activeWindow())
        return w;
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    return nullptr;
}

// The size a box may take on its screen: the available area less the window manager's frame. A box
// not yet mapped may not know its frame; its owner, decorated alike, does.
QSize roomOnScreen(const QWidget& box) {
    QSize frame = box.frameGeometry().size() - box.size();
    if (const QWidget* owner = box.parentWidget())
        frame = frame.expandedTo(owner->window()->frameGeometry().size() - owner->window()->size());
    return box.screen()->availableGeometry().size() - frame;
}

// A message box never narrower than its title: the box sizes itself to its text when shown, and a
// short text ("Заказ сохранен!") left the title cut off. Nor larger than its screen: a long list (every
// repeat of a large order) pushed the buttons off the screen, so such a text scrolls inside the box.
class TitledMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent* event) override {
        // QMessageBox sizes itself to its whole text again on every layout request.
        if (m_scrolls && event->type() == QEvent::LayoutRequest)
            return QDialog::event(event);
        return QMessageBox::event(event);
    }

    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        scrollLargeText();
        KeepTitleWhole(this);
    }

private:
    void scrollLargeText() {
        const QSize room = roomOnScreen(*this);
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (m_scrolls || !label || (width() <= room.width() && height() <= room.height()))
            return;
        m_scrolls = true;
        auto* area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        delete layout()->replaceWidget(label, area);
        // The box breaks a line too long for the screen anywhere, below the label's minimum width;
        // the label keeps doing so in the area, which would otherwise widen it to that minimum.
        label->setMinimumWidth(1);
        area->setWidget(label);
        // At once: a layout shows a widget added to a shown window only on a later turn of the loop.
        area->show();
        // Room for the scroll bar beside the text, so that its lines break where they did.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
        setFixedSize(std::min(width() + bar, room.width()), std::min(height(), room.height()));
    }

    bool m_scrolls = false;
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

void WidgetDialogs::openFolder(const QString& folder) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        showError(QStringLiteral("Не удалось открыть папку ") + QDir::toNativeSeparators(folder));
}

void InstallWidgetDialogs() {
    static WidgetDialogs dialogs;
    SetDialogHandler(&dialogs);
}
