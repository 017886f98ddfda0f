#include "FormUtils.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

void SetControlsEnabled(QWidget* Form, bool State) {
    if (!Form)
        return;
    for (QWidget* child : Form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setEnabled(State);
}

void AdjustForm(QWidget* F) {
    // Qt scales by device pixel ratio, not by re-laying out in logical pixels, so a window
    // built at fixed positions keeps them; nothing more is needed than to forbid resizing
    // for fixed-size dialogs, which they do themselves.
    Q_UNUSED(F);
}

void SetMasked(QLineEdit* Edit, bool Masked) {
    Edit->setEchoMode(Masked ? QLineEdit::Password : QLineEdit::Normal);
    Edit->setStyleSheet(Masked ? QStringLiteral("lineedit-password-character: 42") : QString());
}

int TitleBarWidth(const QString& Title) {
    // Window managers draw titles bold at about 10 points; their buttons are some 46 pixels
    // wide each. The measure errs on the wide side: a cut title is worse than a wider window.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    if (font.pointSizeF() > 0 && font.pointSizeF() < 10)
        font.setPointSizeF(10);
    constexpr int Icon = 24;
    constexpr int Buttons = 2 * 46;
    constexpr int Margins = 16;
    return QFontMetrics(font).horizontalAdvance(Title) + Icon + Buttons + Margins;
}

QLabel* RefusalLabel(const QString& Name, QWidget* Parent) {
    auto* label = new QLabel(Parent);
    label->setObjectName(Name);
    label->setWordWrap(true);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, QColor(200, 0, 0));
    label->setPalette(red);
    label->hide();
    return label;
}

void KeepTitleWhole(QWidget* Window) {
    if (!Window)
        return;
    // An explicit minimum: layouts that size the window later keep to it.
    const int need = TitleBarWidth(Window->windowTitle());
    if (Window->maximumWidth() < need)
        Window->setMaximumWidth(need);
    if (Window->minimumWidth() < need)
        Window->setMinimumWidth(need);
    if (Window->width() < need)
        Window->resize(need, Window->height());
}
