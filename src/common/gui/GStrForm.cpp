/*
 * Asks for one line of text in a small modal dialog laid out by fixed coordinates. The constructor
 * builds the controls once; each execute() then refits the width to the title, refills the field
 * and blocks until the user answers, so one dialog can serve several questions.
 */
#include "GStrForm.h"

#include "FormUtils.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TGetStringForm::TGetStringForm(QWidget* parent)
    : QDialog(parent), m_prompt(new QLabel(this)), m_edit(new QLineEdit(this)),
      m_ok(new QPushButton(QStringLiteral("OK"), this)),
      m_cancel(new QPushButton(QStringLiteral("Отмена"), this)) {
    setObjectName(QStringLiteral("GetStringForm"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    m_prompt->setObjectName(QStringLiteral("Prompt"));
    m_prompt->move(8, 3);
    m_edit->setObjectName(QStringLiteral("Edit1"));
    m_ok->setObjectName(QStringLiteral("btnButton1"));
    // Enter pressed in the field acts as a click on OK.
    m_ok->setDefault(true);
    m_cancel->setObjectName(QStringLiteral("btnButton2"));
    placeControls(289);
    // QDialog maps Esc to reject() already, which is what the cancel button does.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    AdjustForm(this);
}

QString TGetStringForm::execute(const QString& ACaption, const QString& APrompt, const QString& ADefault,
                                bool Masked) {
    setWindowTitle(ACaption);
    // 289 wide as drawn, wider for a title that would be cut ("Укажите фамилию заказчика").
    placeControls(qMax(289, TitleBarWidth(ACaption)));
    m_prompt->setText(APrompt);
    m_prompt->adjustSize();
    m_edit->setText(ADefault);
    SetMasked(m_edit, Masked);
    m_edit->setFocus();
    // A cancelled dialog looks to the caller just like a default accepted unchanged.
    return exec() == QDialog::Accepted ? m_edit->text() : ADefault;
}

void TGetStringForm::placeControls(int Width) {
    setFixedSize(Width, 81);
    m_edit->setGeometry(8, 20, Width - 16, 21);
    // At 289 wide, OK spans 126 to 201 and Cancel 206 to 281, leaving the same margin of 8 on the
    // right as the field has.
    m_ok->setGeometry(Width - 163, 47, 75, 25);
    m_cancel->setGeometry(Width - 83, 47, 75, 25);
}
