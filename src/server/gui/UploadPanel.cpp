/*
 * Shows the figures of a running upload and turns byte counts, rates and seconds into Russian
 * text. The formatters build on one another: a rate is a byte size with a suffix, and byte sizes
 * under 1024 and times take their word form from one plural rule. The panel calculates no progress
 * itself: start() resets the widgets for a new upload, and setProgress() then refreshes them from
 * the snapshot it is handed.
 */
#include "UploadPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <cmath>

namespace {

const QLocale& russian() {
    static const QLocale locale(QLocale::Russian);
    return locale;
}

QString count(qint64 n, const QString& one, const QString& few, const QString& many) {
    return russian().toString(n) + QLatin1Char(' ') + RussianPlural(n, one, few, many);
}

QLabel* makeLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

} // namespace

// Only the last two digits decide the form. 11 to 14 are tested first because their last digit
// would mislead: 12 takes many although it ends in 2, while 22 takes few.
QString RussianPlural(qint64 n, const QString& one, const QString& few, const QString& many) {
    const qint64 tens = std::llabs(n) % 100;
    const qint64 units = tens % 10;
    if (tens >= 11 && tens <= 14)
        return many;
    if (units == 1)
        return one;
    if (units >= 2 && units <= 4)
        return few;
    return many;
}

QString FormatBytes(qint64 bytes) {
    if (bytes < 1024)
        return count(bytes, QStringLiteral("байт"), QStringLiteral("байта"), QStringLiteral("байт"));
    // One decimal, with the comma of the Russian locale: 1536 / 1024.0 gives "1,5 КБ".
    if (bytes < 1024 * 1024)
        return russian().toString(bytes / 1024.0, 'f', 1) + QStringLiteral(" КБ");
    return russian().toString(bytes / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" МБ");
}

QString FormatRate(double bytesPerSecond) {
    return FormatBytes(qint64(bytesPerSecond)) + QStringLiteral("/с");
}

QString FormatTimeLeft(double seconds) {
    // Rounding up keeps the last 0.2 seconds from reading as 0, and negative input counts as 0.
    // With hours present the seconds are dropped: 3725 gives 1 hour, 2 minutes and 5 seconds,
    // shown as "1 час 2 минуты".
    const qint64 total = qint64(std::ceil(std::max(0.0, seconds)));
    const qint64 hours = total / 3600;
    const qint64 minutes = total % 3600 / 60;
    const qint64 secs = total % 60;
    const QString minuteText =
        count(minutes, QStringLiteral("минута"), QStringLiteral("минуты"), QStringLiteral("минут"));
    if (hours > 0) {
        const QString hourText =
            count(hours, QStringLiteral("час"), QStringLiteral("часа"), QStringLiteral("часов"));
        return minutes > 0 ? hourText + QLatin1Char(' ') + minuteText : hourText;
    }
    const QString secondText =
        count(secs, QStringLiteral("секунда"), QStringLiteral("секунды"), QStringLiteral("секунд"));
    if (minutes > 0)
        return secs > 0 ? minuteText + QLatin1Char(' ') + secondText : minuteText;
    return secondText;
}

UploadPanel::UploadPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Panel4"));
    Label4 = makeLabel(QStringLiteral("Label4"), this);
    Label6 = makeLabel(QStringLiteral("Label6"), this);
    Total = new QProgressBar(this);
    Total->setObjectName(QStringLiteral("Total"));
    lblFileBytes = makeLabel(QStringLiteral("lblFileBytes"), this);
    lblOrderBytes = makeLabel(QStringLiteral("lblOrderBytes"), this);
    lblRate = makeLabel(QStringLiteral("lblRate"), this);
    lblTimeLeft = makeLabel(QStringLiteral("lblTimeLeft"), this);

    auto* layout = new QGridLayout(this);
    layout->addWidget(Label6, 0, 0);
    layout->addWidget(Label4, 0, 1);
    layout->addWidget(Total, 1, 0, 1, 2);
    layout->addWidget(lblFileBytes, 2, 0);
    layout->addWidget(lblOrderBytes, 2, 1);
    layout->addWidget(lblRate, 3, 0);
    layout->addWidget(lblTimeLeft, 3, 1);
}

void UploadPanel::start(const QString& status) {
    Label4->clear();
    Label6->setText(status);
    // A range of 0 to 0 would turn the bar into Qt's busy indicator, so the maximum is at least 1
    // here and in setProgress().
    Total->setRange(0, 1);
    Total->setValue(0);
    for (QLabel* label : {lblFileBytes, lblOrderBytes, lblRate, lblTimeLeft})
        label->clear();
}

void UploadPanel::setLabels(const QString& file, const QString& status) {
    Label4->setText(file);
    Label6->setText(status);
}

void UploadPanel::setProgress(const TUploadProgress& progress) {
    Total->setRange(0, std::max(progress.photos, 1));
    Total->setValue(progress.photo);
    // A snapshot without a file size leaves the previous file text in place.
    if (progress.fileSize > 0)
        lblFileBytes->setText(QStringLiteral("Файл: %1 из %2")
                                  .arg(FormatBytes(progress.fileSent), FormatBytes(progress.fileSize)));
    lblOrderBytes->setText(QStringLiteral("Заказ: %1 из %2")
                               .arg(FormatBytes(progress.orderSent), FormatBytes(progress.orderSize)));
    lblRate->setText(progress.bytesPerSecond > 0
                         ? QStringLiteral("Скорость: ") + FormatRate(progress.bytesPerSecond)
                         : QString());
    // Zero is a real estimate and is shown; only a negative value blanks the label.
    lblTimeLeft->setText(progress.secondsLeft >= 0
                             ? QStringLiteral("Осталось: ") + FormatTimeLeft(progress.secondsLeft)
                             : QString());
}
