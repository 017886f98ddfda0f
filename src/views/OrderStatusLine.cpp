/*
 * Lays out three labels and an undo button in one row of fixed height, all hidden at first. Each
 * setter then fills its own part and shows it only while its text is not empty, so the parts come
 * and go independently and the row never changes height.
 */
#include "OrderStatusLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

TOrderStatusLine::TOrderStatusLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("OrderStatusLine"));
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    // The top and bottom margins of 1 make up the 2 added to the button's height below; change
    // them together.
    layout->setContentsMargins(6, 1, 6, 1);
    OrderSummary = new QLabel(this);
    OrderSummary->setObjectName(QStringLiteral("OrderSummary"));
    MarkCount = new QLabel(this);
    MarkCount->setObjectName(QStringLiteral("MarkCount"));
    QFont bold = MarkCount->font();
    bold.setBold(true);
    MarkCount->setFont(bold);
    UndoText = new QLabel(this);
    UndoText->setObjectName(QStringLiteral("UndoText"));
    UndoBtn = new QPushButton(QStringLiteral("Отменить"), this);
    UndoBtn->setObjectName(QStringLiteral("UndoBtn"));
    UndoBtn->setToolTip(QStringLiteral("Вернуть удаленные фотографии в заказ (Ctrl+Z)"));
    // A click on the button leaves the keyboard focus where it was.
    UndoBtn->setFocusPolicy(Qt::NoFocus);
    // The stretch gives the summary the spare width, which keeps the other parts at the far end.
    layout->addWidget(OrderSummary, 1);
    layout->addWidget(UndoText);
    layout->addWidget(UndoBtn);
    layout->addSpacing(12);
    layout->addWidget(MarkCount);
    for (QWidget* part : std::initializer_list<QWidget*>{OrderSummary, MarkCount, UndoText, UndoBtn})
        part->hide();
    // The height of one line with the button, whether or not it shows.
    setFixedHeight(UndoBtn->sizeHint().height() + 2);
}

void TOrderStatusLine::SetSummary(const QString& Text) {
    OrderSummary->setText(Text);
    OrderSummary->setVisible(!Text.isEmpty());
}

void TOrderStatusLine::SetMarked(const QString& Text) {
    MarkCount->setText(Text);
    MarkCount->setVisible(!Text.isEmpty());
}

void TOrderStatusLine::SetUndo(const QString& Text) {
    UndoText->setText(Text);
    UndoText->setVisible(!Text.isEmpty());
    UndoBtn->setVisible(!Text.isEmpty());
}
