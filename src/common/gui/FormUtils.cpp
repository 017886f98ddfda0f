#include "FormUtils.h"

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
