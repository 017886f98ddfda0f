#pragma once

#include "order/OrderHistory.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

// "История заказов": every attempt to send an order or a special order and every save to disk,
// newest first, sortable by any column and filtered by result; the selected attempt's whole
// closing message below. Reads the history once, when it is created.
class THistoryForm : public QDialog {
    Q_OBJECT
public:
    // Columns of HistoryGrid.
    enum Column {
        ColStarted,
        ColEnded,
        ColKind,
        ColResult,
        ColOrder,
        ColPhotos,
        ColBytes,
        ColPlace,
        ColDetail
    };

    // databasePath: the history to show (the program's own by default).
    explicit THistoryForm(QWidget* parent = nullptr,
                          const QString& databasePath = OrderHistory::DefaultPath());

    // The attempts as read, in the database's order (newest first).
    const QList<THistoryRecord>& Records() const { return m_records; }

    QComboBox* cbResult;        // "Все" and every result
    QTableView* HistoryGrid;    // one attempt a row
    QPlainTextEdit* mmoMessage; // the selected attempt's closing message (or its error)
    QLabel* lblError;           // why the history could not be read, when it could not

private:
    void fill();
    void filterChanged();
    void selectionChanged();

    QList<THistoryRecord> m_records;
    QStandardItemModel* m_model;
    QSortFilterProxyModel* m_proxy;
};
