#include "UploadPanel.h"

#include "common/UpdateThrottle.h"
#include "lab/TransferProgress.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

QLabel* makeLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

} // namespace

UploadPanel::UploadPanel(QWidget* parent)
    : QWidget(parent), m_throttle(new UpdateThrottle(
                           100, [this] { showProgress(); }, this)) {
    setObjectName(QStringLiteral("Panel4"));
    Label4 = makeLabel(QStringLiteral("Label4"), this);
    Label6 = makeLabel(QStringLiteral("Label6"), this);
    Total = new QProgressBar(this);
    Total->setObjectName(QStringLiteral("Total"));
    lblFileBytes = makeLabel(QStringLiteral("lblFileBytes"), this);
    lblOrderBytes = makeLabel(QStringLiteral("lblOrderBytes"), this);
    lblRate = makeLabel(QStringLiteral("lblRate"), this);
    lblTimeLeft = makeLabel(QStringLiteral("lblTimeLeft"), this);
    StopBtn = new QPushButton(QStringLiteral("Прервать"), this);
    StopBtn->setObjectName(QStringLiteral("StopBtn"));
    StopBtn->setAutoDefault(false);
    // Disabled at the first press, so it cannot be clicked again until start enables it.
    connect(StopBtn, &QPushButton::clicked, StopBtn, [this] { StopBtn->setEnabled(false); });

    auto* layout = new QGridLayout(this);
    layout->addWidget(Label6, 0, 0);
    layout->addWidget(Label4, 0, 1);
    layout->addWidget(Total, 1, 0, 1, 2);
    layout->addWidget(lblFileBytes, 2, 0);
    layout->addWidget(lblOrderBytes, 2, 1);
    layout->addWidget(lblRate, 3, 0);
    layout->addWidget(lblTimeLeft, 3, 1);
    layout->addWidget(StopBtn, 0, 2, 4, 1, Qt::AlignVCenter);
}

void UploadPanel::start(const QString& status) {
    m_progress = TUploadProgress();
    // A redraw still waiting from the previous upload would otherwise write into the labels
    // cleared below.
    m_throttle->cancel();
    Label4->clear();
    Label6->setText(status);
    // A range of 0 to 0 would turn the bar into a moving busy indicator; 0 to 1 at value 0 is an
    // empty bar.
    Total->setRange(0, 1);
    Total->setValue(0);
    for (QLabel* label : {lblFileBytes, lblOrderBytes, lblRate, lblTimeLeft})
        label->clear();
    StopBtn->setEnabled(true);
}

void UploadPanel::setLabels(const QString& file, const QString& status) {
    Label4->setText(file);
    Label6->setText(status);
}

void UploadPanel::setProgress(const TUploadProgress& progress) {
    // A block may be a few kilobytes: redrawing for each would cost more than sending it. Bytes
    // moving within a file wait their turn; a new file, a file done or new figures show at once.
    const bool block = progress.photo == m_progress.photo && progress.file == m_progress.file &&
                       progress.orderSent > m_progress.orderSent && progress.fileSent < progress.fileSize;
    // Replaced only after the comparison with the old state, and before the throttle may draw from
    // it. Going from 40000 to 48000 of 100000 bytes in the same file waits its turn; the step that
    // reaches 100000 is drawn at once.
    m_progress = progress;
    if (block)
        m_throttle->request();
    else
        m_throttle->applyNow();
}

void UploadPanel::showProgress() {
    const TUploadProgress& progress = m_progress;
    // The bar goes by bytes, as the order's figure beside it does: a large photo moves it as far as
    // it weighs. Steps keep an order of gigabytes within the bar's range.
    constexpr qint64 Steps = 1000;
    Total->setRange(0, int(Steps));
    Total->setValue(progress.orderSize > 0
                        ? int(std::min(progress.orderSent, progress.orderSize) * Steps / progress.orderSize)
                        : 0);
    const TUploadFigures figures = UploadFigures(progress);
    if (!figures.fileBytes.isEmpty())
        lblFileBytes->setText(figures.fileBytes);
    lblOrderBytes->setText(figures.orderBytes);
    lblRate->setText(figures.rate);
    lblTimeLeft->setText(figures.timeLeft);
}
