#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The one-line input dialog behind GetInputString.
class TGetStringForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetStringForm(QWidget* parent = nullptr);

    // Shows the dialog modally; the field's text on OK, ADefault otherwise.
    QString execute(const QString& ACaption, const QString& APrompt, const QString& ADefault, bool Masked);

private:
    // The dialog Width wide: the field spans it, the buttons keep to its right edge.
    void placeControls(int Width);

    QLabel* m_prompt;
    QLineEdit* m_edit;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
