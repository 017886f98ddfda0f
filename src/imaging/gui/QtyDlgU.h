#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QSpinBox;

// "Количество экземпляров": a new quantity for one photo of the order. The caller puts the
// current quantity into edtQty and, when exec() returns Accepted, takes edtQty's value; any
// other way of closing leaves the quantity as it was.
class TQtyDlg : public QDialog {
    Q_OBJECT
public:
    explicit TQtyDlg(QWidget* parent = nullptr);

    QLabel* Label1;
    QSpinBox* edtQty;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};
