/*
 * Collects the customer's last answers before an order is sent and links the upload to the main
 * window. TOrderForm loads the pickup places while it is being constructed and hands out the
 * answers through choices() once exec() has returned 1. TWindowSendUi receives the upload's calls:
 * it opens the bill and the order dialog over the parent window and passes stage, labels and
 * progress on to the upload panel. The panel and the rescan function may be absent, and the calls
 * that need them then do nothing.
 */
#include "OrderU.h"

#include "OrderCalcU.h"
#include "UploadPanel.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Globals.h"
#include "common/gui/FormUtils.h"
#include "lab/SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TOrderForm::TOrderForm(const TLabAccess& access, QWidget* parent) : QDialog(parent), m_access(access) {
    setObjectName(QStringLiteral("OrderForm"));
    setWindowTitle(QStringLiteral("Дополнительная информация о заказе"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    CheckBox1 = new QCheckBox(QStringLiteral("Цветокоррекция по усмотрению оператора фотолаборатории"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);

    auto* GroupBox2 = new QGroupBox(QStringLiteral("Это важно !"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* note = new QLabel(
        QStringLiteral("Коллектив нашей компании настоятельно рекомендует включать опцию цветокоррекции всем "
                       "фотолюбителям. По нашим наблюдениям 90% снимков, сдаваемых на печать, требовали "
                       "коррекции.  Лишь если Вы на 100% уверены в себе и своем оборудовании выключайте ее."),
        GroupBox2);
    note->setWordWrap(true);
    (new QVBoxLayout(GroupBox2))->addWidget(note);

    ComboBox971 = new QComboBox(this);
    ComboBox971->setObjectName(QStringLiteral("ComboBox971"));
    ComboBox971->setEditable(false);
    mmoComment = new QPlainTextEdit(this);
    mmoComment->setObjectName(QStringLiteral("mmoComment"));
    connect(mmoComment, &QPlainTextEdit::textChanged, this, &TOrderForm::limitComment);

    auto* send = new QPushButton(QStringLiteral("Отправить в заказ"), this);
    send->setObjectName(QStringLiteral("btnToolbarButton971"));
    // Qt makes the push buttons of a dialog auto-default, so Enter could click one; with this off
    // on both, Enter in another field does not send the order.
    send->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btnToolbarButton972"));
    cancel->setAutoDefault(false);
    connect(send, &QPushButton::clicked, this, &TOrderForm::btnToolbarButton971Click);
    connect(cancel, &QPushButton::clicked, this, &TOrderForm::btnToolbarButton972Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(send);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CheckBox1);
    layout->addWidget(GroupBox2);
    layout->addWidget(new QLabel(QStringLiteral("Место выдачи заказа "), this));
    layout->addWidget(ComboBox971);
    layout->addWidget(new QLabel(QStringLiteral("Комментарий"), this));
    layout->addWidget(mmoComment);
    layout->addLayout(buttons);
    AdjustForm(this);
    KeepTitleWhole(this);
    // Runs last because it fills ComboBox971; a failed request is therefore reported before the
    // dialog itself has appeared.
    FormCreate();
}

void TOrderForm::FormCreate() {
    try {
        ComboBox971->addItems(LoadPlaces(m_access));
    } catch (const PravixError& e) {
        ShowError(e.message());
    }
    // The place chosen last time, while the lab still offers it; otherwise the first.
    const int last = ComboBox971->findText(RememberedChoice(ChoiceKey::PickupPlace));
    // findText gives -1 for a place that is not in the list, and qMax turns that into 0: a
    // remembered place at index 2 selects 2, a missing one selects the first. An empty list keeps
    // index -1, which the send button and choices() test for.
    if (ComboBox971->count() > 0)
        ComboBox971->setCurrentIndex(qMax(0, last));
}

void TOrderForm::btnToolbarButton971Click() {
    // Without a selected place the one remembered earlier is kept, and the order can still be
    // confirmed.
    if (ComboBox971->currentIndex() >= 0)
        RememberChoice(ChoiceKey::PickupPlace, ComboBox971->currentText());
    done(1);
}

void TOrderForm::btnToolbarButton972Click() {
    done(2);
}

// Escape and the window's close button end up here; QDialog's own version would finish with 0,
// while cancelling has the result 2 in this dialog.
void TOrderForm::reject() {
    done(2);
}

TOrderChoices TOrderForm::choices() const {
    TOrderChoices result;
    result.place = ComboBox971->currentIndex() >= 0 ? ComboBox971->currentText() : QString();
    // toPlainText separates lines with a single '\n', so replacing that character covers each line
    // break.
    result.comment = mmoComment->toPlainText().replace(QLatin1Char('\n'), LR);
    result.correction = CheckBox1->isChecked();
    return result;
}

void TOrderForm::limitComment() {
    const QString text = mmoComment->toPlainText();
    if (text.size() <= MaxComment)
        return;
    // setPlainText would emit textChanged and enter this method again. It also puts the cursor at
    // the start, hence the move to the end, where typing goes on.
    QSignalBlocker block(mmoComment);
    mmoComment->setPlainText(text.left(MaxComment));
    mmoComment->moveCursor(QTextCursor::End);
}

TWindowSendUi::TWindowSendUi(QWidget* parent, const TLabAccess& access, UploadPanel* panel,
                             std::function<void()> rescan)
    : m_parent(parent), m_access(access), m_panel(panel), m_rescan(std::move(rescan)) {}

int TWindowSendUi::showBill(const QByteArray& html, bool confirm) {
    return TOrderCalcView(m_parent, m_access).showBill(html, confirm);
}

bool TWindowSendUi::askOrder(TOrderChoices& choices) {
    // Nothing is sent while the customer fills the dialog: no empty panel under it.
    const bool panelShown = m_panel && m_panel->isVisible();
    if (panelShown)
        m_panel->hide();
    TOrderForm form(m_access, m_parent);
    if (form.exec() != 1)
        return false;
    // Read while form still exists; on cancelling, the caller's choices stay untouched and the
    // panel stays hidden.
    choices = form.choices();
    if (panelShown)
        m_panel->show();
    return true;
}

void TWindowSendUi::uploadStarted(const QString& status) {
    if (m_panel) {
        m_panel->start(status);
        m_panel->show();
    }
}

void TWindowSendUi::setLabels(const QString& file, const QString& status) {
    if (m_panel)
        m_panel->setLabels(file, status);
}

void TWindowSendUi::progress(const TUploadProgress& progress) {
    if (m_panel)
        m_panel->setProgress(progress);
}

void TWindowSendUi::uploadFinished() {
    if (m_panel)
        m_panel->hide();
}

void TWindowSendUi::rescanOrder() {
    // Calling an empty std::function throws std::bad_function_call, and the constructor's default
    // is an empty one.
    if (m_rescan)
        m_rescan();
}
