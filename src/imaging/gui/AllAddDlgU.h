#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TRadioGroup;
class TUpDown;

// Shown under the quantity when more than the dialog takes is typed.
inline const QString QtyOverMaxText = QStringLiteral("Не больше 100 отпечатков каждого снимка");

// "Добавить все снимки": one set of print settings for every photo added at once. The caller
// fills RadioGroup1 with the paper types and RadioGroup2 with the print sizes, chooses their
// first items and shows the dialog modally; on Accepted it reads PaperFormat, PaperTexture and
// Qty, and the placement from RadioButton1 (checked: fill the paper with a central crop;
// otherwise fit the whole photo).
class TAllAddDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAllAddDlg(QWidget* parent = nullptr);

    // Filled by "Добавить в заказ".
    QString PaperFormat;
    QString PaperTexture;
    int Qty = 1;

    QGroupBox* GroupBox2;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QLabel* Image1;
    QLabel* Image2;
    QLabel* Image3;
    QLabel* Image5;
    TRadioGroup* RadioGroup2;
    TRadioGroup* RadioGroup1;
    QGroupBox* GroupBox1;
    QLineEdit* Edit1;
    TUpDown* UpDown1;
    // Under the quantity: a typed number above 100 is refused here, in words.
    QLabel* QtyError;
    QPushButton* ToolbarButton971;
    QPushButton* ToolbarButton972;
    QPushButton* ToolbarButton973;

private:
    // "Добавить в заказ": keeps the choices and closes with Accepted; without a chosen print
    // size or paper type, or with a quantity above 100, it says so and stays open.
    void ToolbarButton971Click();
    void ToolbarButton972Click();
};
