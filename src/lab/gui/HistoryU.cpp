/*
 * Shows the stored order attempts as a filterable table, with the selected attempt's text below
 * it. The constructor builds the widgets, loads the records and has fill() turn them into model
 * rows; only then does it sort, connect the signals and select the first row. The first cell of a
 * row carries its index into m_records, which leads selectionChanged() back to the record however
 * the proxy has sorted or filtered the rows. This needs m_records to stay as it was when fill()
 * ran.
 */
#include "HistoryU.h"

#include "common/RussianFormat.h"
#include "order/HistoryAttempt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The row's index into Records, kept on its first column.
constexpr int RecordRole = Qt::UserRole + 1;
// What a column sorts and filters by.
constexpr int SortRole = Qt::UserRole;

// The cell shows text, but the proxy sorts and filters by sortKey, so numbers order as numbers: 9
// photos come before 10, while as text "10" would come first.
QStandardItem* cell(const QString& text, const QVariant& sortKey) {
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setData(sortKey, SortRole);
    return item;
}

// An invalid time gives an empty cell. The conversion is for display only; the sort key stays the
// QDateTime itself.
QString localTime(const QDateTime& time) {
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString();
}

} // namespace

THistoryForm::THistoryForm(QWidget* parent, const QString& databasePath)
    : QDialog(parent), cbResult(new QComboBox(this)), HistoryGrid(new QTableView(this)),
      mmoMessage(new QPlainTextEdit(this)), lblError(new QLabel(this)), m_model(new QStandardItemModel(this)),
      m_proxy(new QSortFilterProxyModel(this)) {
    setObjectName(QStringLiteral("HistoryForm"));
    setWindowTitle(QStringLiteral("История заказов"));
    resize(900, 560);

    cbResult->setObjectName(QStringLiteral("cbResult"));
    cbResult->addItem(QStringLiteral("Все"));
    // The key kept as item data is the same value fill() stores in the result column, so
    // filterChanged() can match the two. "Все" carries no data, which reads back as an empty key.
    for (const THistoryResult result : HistoryResults())
        cbResult->addItem(HistoryResultText(result), HistoryResultKey(result));
    auto* filterLabel = new QLabel(QStringLiteral("Результат:"), this);
    filterLabel->setBuddy(cbResult);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setStyleSheet(QStringLiteral("color: red"));
    lblError->setWordWrap(true);
    lblError->hide();

    // Labels here and cells in fill() are placed by position, so both must keep the order of enum
    // Column.
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("Начало"), QStringLiteral("Окончание"), QStringLiteral("Вид"),
         QStringLiteral("Результат"), QStringLiteral("Заказ"), QStringLiteral("Снимков"),
         QStringLiteral("Объем"), QStringLiteral("Место выдачи"), QStringLiteral("Подробности")});
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(SortRole);
    m_proxy->setFilterRole(SortRole);
    m_proxy->setFilterKeyColumn(ColResult);
    HistoryGrid->setObjectName(QStringLiteral("HistoryGrid"));
    HistoryGrid->setModel(m_proxy);
    HistoryGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    HistoryGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    HistoryGrid->setSortingEnabled(true);
    HistoryGrid->verticalHeader()->hide();
    HistoryGrid->horizontalHeader()->setStretchLastSection(true);

    mmoMessage->setObjectName(QStringLiteral("mmoMessage"));
    mmoMessage->setReadOnly(true);

    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(cbResult);
    filterRow->addStretch();
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(HistoryGrid);
    splitter->addWidget(mmoMessage);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(lblError);
    layout->addWidget(splitter);
    layout->addWidget(close);

    QString error;
    QStringList notes;
    LoadHistory(m_records, error, notes, databasePath);
    // An error heads the notes; notes without an error show the label too, and the records that
    // were read still go into the table.
    if (!error.isEmpty())
        notes.prepend(error);
    if (!notes.isEmpty()) {
        lblError->setText(notes.join(QLatin1Char('\n')));
        lblError->show();
    }
    fill();
    HistoryGrid->sortByColumn(ColStarted, Qt::DescendingOrder);
    HistoryGrid->resizeColumnsToContents();
    // Connected after setModel(), which creates the selection model, and before the first
    // selectRow(), so that this selection already fills the message box.
    connect(cbResult, &QComboBox::currentIndexChanged, this, &THistoryForm::filterChanged);
    connect(HistoryGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &THistoryForm::selectionChanged);
    if (m_proxy->rowCount() > 0)
        HistoryGrid->selectRow(0);
}

void THistoryForm::fill() {
    for (int i = 0; i < m_records.size(); ++i) {
        const THistoryRecord& r = m_records.at(i);
        QStandardItem* started = cell(localTime(r.started), r.started);
        started->setData(i, RecordRole);
        const QString order = r.orderId.isEmpty() ? r.session : r.orderId;
        // Detail and note share one cell: "a" and "b" give "a; b", and either one alone stands
        // without the separator. simplified() below turns line breaks into spaces, so the cell
        // holds a single line.
        QString detail = r.detail;
        if (!r.note.isEmpty())
            detail = detail.isEmpty() ? r.note : detail + QStringLiteral("; ") + r.note;
        m_model->appendRow({started, cell(localTime(r.ended), r.ended),
                            cell(HistoryKindText(r.kind), int(r.kind)),
                            cell(HistoryResultText(r.result), HistoryResultKey(r.result)), cell(order, order),
                            cell(QString::number(r.photos), r.photos), cell(FormatBytes(r.bytes), r.bytes),
                            cell(r.place, r.place), cell(detail.simplified(), detail)});
    }
}

void THistoryForm::filterChanged() {
    const QString key = cbResult->currentData().toString();
    // The anchors demand the whole key, so a key that is part of a longer one does not let the
    // longer one's rows through; escape() keeps special characters literal. An empty pattern
    // passes all rows.
    m_proxy->setFilterRegularExpression(
        key.isEmpty()
            ? QRegularExpression()
            : QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(key) + QLatin1Char('$')));
    if (m_proxy->rowCount() > 0)
        HistoryGrid->selectRow(0);
    else
        mmoMessage->clear();
}

void THistoryForm::selectionChanged() {
    // The column matters: RecordRole is set on the first column only. On another one the data
    // would be invalid and toInt() would give 0, the wrong record.
    const QModelIndexList rows = HistoryGrid->selectionModel()->selectedRows(ColStarted);
    if (rows.isEmpty()) {
        mmoMessage->clear();
        return;
    }
    const THistoryRecord& r = m_records.at(rows.first().data(RecordRole).toInt());
    // The lab's message as it came (its lines end in LF CR); an attempt without one shows why.
    QString text = r.message.isEmpty() ? r.detail : r.message;
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    // The note follows after a blank line, or stands alone when there is neither message nor
    // detail.
    if (!r.note.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + r.note;
    mmoMessage->setPlainText(text);
}
