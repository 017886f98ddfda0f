/*
 * Routes arrow clicks, keys, wheel turns and typed digits into one clamped number. Steps go
 * through SetPosition, which stores the number, rewrites the edit and signals a change. Typing
 * bypasses it so that the text is not rewritten under the cursor; the edit is brought in line when
 * editing finishes. While FOverMax is set, the edit shows a refused number and FPosition holds the
 * last accepted one.
 */
#include "UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

TUpDown::TUpDown(QLineEdit* Associate, int Min, int Max, int Position, QWidget* parent)
    : QWidget(parent), FAssociate(Associate), FUp(new QToolButton(this)), FDown(new QToolButton(this)),
      FMin(Min), FMax(qMax(Min, Max)), FPosition(Min) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* button : {FUp, FDown}) {
        button->setAutoRepeat(true);
        // Clicking an arrow leaves the focus in the edit, so it does not finish an entry in
        // progress.
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        button->setFixedWidth(16);
        button->installEventFilter(this);
        layout->addWidget(button);
    }
    FUp->setObjectName(QStringLiteral("Up"));
    FUp->setArrowType(Qt::UpArrow);
    FDown->setObjectName(QStringLiteral("Down"));
    FDown->setArrowType(Qt::DownArrow);
    connect(FUp, &QToolButton::clicked, this, [this] { SetPosition(FPosition + 1); });
    connect(FDown, &QToolButton::clicked, this, [this] { SetPosition(FPosition - 1); });
    if (FAssociate) {
        FAssociate->setReadOnly(true);
        FAssociate->installEventFilter(this);
    }
    SetPosition(Position);
}

// The text is rewritten even when the number stays the same, which restores it after an emptied or
// refused entry. setText does not raise textEdited, so the typing handler is not re-entered.
void TUpDown::SetPosition(int Value) {
    const int clamped = qBound(FMin, Value, FMax);
    const bool changed = clamped != FPosition;
    FPosition = clamped;
    setOverMax(false);
    if (FAssociate)
        FAssociate->setText(QString::number(FPosition));
    if (changed)
        emit OnChanged(FPosition);
}

// Call it once: each call connects both handlers again.
void TUpDown::AllowTyping() {
    if (!FAssociate)
        return;
    FAssociate->setReadOnly(false);
    // Digits only, no more than the upper bound has.
    const int digits = int(QString::number(FMax).size());
    FAssociate->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(digits)), FAssociate));
    // A typed number counts at once, raised to the lower bound as the arrows hold it. One above
    // the upper bound would be a different order than the one typed: it is left standing for the
    // dialog to refuse with a word, never cut down unseen.
    connect(FAssociate, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int typed = text.toInt(&ok);
        // With bounds 1 to 500, typing 600 passes through 6 and 60, then sets the flag and leaves
        // FPosition at 60. Empty text does not parse: it clears the flag and keeps the number.
        setOverMax(ok && typed > FMax);
        const int value = qMax(FMin, typed);
        if (ok && !FOverMax && value != FPosition) {
            FPosition = value;
            emit OnChanged(FPosition);
        }
    });
    connect(FAssociate, &QLineEdit::editingFinished, this, [this] {
        if (!FOverMax)
            SetPosition(FPosition);
    });
}

void TUpDown::setOverMax(bool over) {
    if (over == FOverMax)
        return;
    FOverMax = over;
    emit OnOverMax(over);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FAssociate && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int step = key == Qt::Key_Up         ? 1
                         : key == Qt::Key_Down     ? -1
                         : key == Qt::Key_PageUp   ? 10
                         : key == Qt::Key_PageDown ? -10
                                                   : 0;
        if (step != 0) {
            // Steps from the accepted number, not the refused text: after that 600, Up gives 61.
            SetPosition(FPosition + step);
            return true;
        }
    }
    if (event->type() == QEvent::Wheel && (watched == FAssociate || watched == FUp || watched == FDown)) {
        wheelStep(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TUpDown::wheelEvent(QWheelEvent* event) {
    wheelStep(event);
}

void TUpDown::wheelStep(QWheelEvent* event) {
    // One notch is 120; touchpads send smaller parts of it.
    FWheelAngle += event->angleDelta().y();
    // Division truncates towards zero, so both directions behave alike: 150 gives one notch and
    // keeps 30, -150 gives -1 and keeps -30.
    const int notches = FWheelAngle / 120;
    FWheelAngle -= notches * 120;
    if (notches != 0)
        SetPosition(FPosition + notches);
    event->accept();
}
