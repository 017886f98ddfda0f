#include "QtyDlgU.h"

#include "common/gui/FormUtils.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

TQtyDlg::TQtyDlg(QWidget* parent)
    : QDialog(parent), Label1(new QLabel(QStringLiteral("Количество"), this)), edtQty(new QSpinBox(this)),
      btnOk(new QPushButton(QStringLiteral("ОК"), this)),
      btnCancel(new QPushButton(QStringLiteral("Отмена"), this)) {
    setObjectName(QStringLiteral("QtyDlg"));
    setWindowTitle(QStringLiteral("Количество экземпляров"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    // 217 wide as drawn, wider when the title needs it; the field and the buttons keep their
    // distance to the right edge.
    const int width = qMax(217, TitleBarWidth(windowTitle()));
    setFixedSize(width, 81);

    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 14, 70, 16);
    edtQty->setObjectName(QStringLiteral("edtQty"));
    edtQty->setGeometry(88, 10, width - 96, 22);
    edtQty->setRange(1, 999);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setGeometry(width - 163, 46, 75, 25);
    btnOk->setDefault(true);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(width - 83, 46, 75, 25);
    // QDialog maps Esc and the close box to reject(), as the cancel button does.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    AdjustForm(this);
}
