#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// A pair of arrow buttons that step a whole number between Min and Max and show it in an
// associated edit: the number is stepped, and typed too once AllowTyping is called. It steps by one with the
// arrows (held down they repeat), the Up and Down keys and each notch of the mouse wheel over the edit or the
// arrows, and by ten with PageUp and PageDown.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit* Associate, int Min, int Max, int Position, QWidget* parent = nullptr);

    // The number shown.
    int Position() const { return FPosition; }
    // Clamped to Min..Max; the edit shows the result.
    void SetPosition(int Value);
    // Lets the number be typed into the edit as well: digits only; what is typed counts at once,
    // raised to Min, and leaving the edit shows the number that counts. A number above Max is
    // not taken: it stays in the edit as typed, Position keeps its value and OnOverMax tells it.
    void AllowTyping();
    // Whether the edit shows a typed number above Max.
    bool OverMax() const { return FOverMax; }
    // The bounds of Position.
    int Min() const { return FMin; }
    int Max() const { return FMax; }
    // The arrow buttons (for tests).
    QToolButton* UpButton() const { return FUp; }
    QToolButton* DownButton() const { return FDown; }

signals:
    // Position changed by a step or SetPosition.
    void OnChanged(int Position);
    // The typed number went above Max (over true) or back within the bounds (over false).
    void OnOverMax(bool over);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Steps by the whole notches the wheel has turned, keeping the rest of a fine-grained turn.
    void wheelStep(QWheelEvent* event);
    void setOverMax(bool over);

    QLineEdit* FAssociate;
    QToolButton* FUp;
    QToolButton* FDown;
    int FMin;
    int FMax;
    int FPosition;
    int FWheelAngle = 0;
    bool FOverMax = false;
};
