#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The line under the order's grid: what the order holds, how many photos are marked, and after a
// deletion the way to take it back.
class TOrderStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit TOrderStatusLine(QWidget* parent = nullptr);

    // The order's summary (OrderSummaryText); empty hides it.
    void SetSummary(const QString& Text);
    // The number of marked photos (MarkedCountText); empty hides it.
    void SetMarked(const QString& Text);
    // What the last deletion took, with "Отменить" beside it; empty hides both.
    void SetUndo(const QString& Text);

    QLabel* OrderSummary = nullptr;
    QLabel* MarkCount = nullptr;
    QLabel* UndoText = nullptr;
    // Puts back what the last deletion took.
    QPushButton* UndoBtn = nullptr;
};
