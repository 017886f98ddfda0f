/*
 * Turns an upload's byte counts into an average rate and a remaining time, then into display
 * texts; UploadFigures recomputes neither, so MeasureTransfer goes first.
 */
#include "TransferProgress.h"

#include "common/RussianFormat.h"

void MeasureTransfer(TUploadProgress& progress, const QElapsedTimer& clock) {
    // A clock that was never started counts as zero seconds, which gives rate 0 below instead of a
    // division by zero.
    const double seconds = clock.isValid() ? clock.nsecsElapsed() / 1e9 : 0;
    progress.bytesPerSecond = seconds > 0 && progress.orderSent > 0 ? progress.orderSent / seconds : 0;
    // With 3,000,000 of 6,000,000 bytes sent in 3 s, the rate is 1,000,000 and 3 s remain.
    progress.secondsLeft = progress.bytesPerSecond > 0
                               ? (progress.orderSize - progress.orderSent) / progress.bytesPerSecond
                               : -1;
}

TUploadFigures UploadFigures(const TUploadProgress& progress) {
    TUploadFigures figures;
    if (progress.fileSize > 0)
        figures.fileBytes = QStringLiteral("Файл: %1 из %2")
                                .arg(FormatBytes(progress.fileSent), FormatBytes(progress.fileSize));
    figures.orderBytes = QStringLiteral("Заказ: %1 из %2")
                             .arg(FormatBytes(progress.orderSent), FormatBytes(progress.orderSize));
    if (progress.bytesPerSecond > 0)
        figures.rate = QStringLiteral("Скорость: ") + FormatRate(progress.bytesPerSecond);
    // Zero passes, unlike for the rate: a fully sent order still gets a time text, and only -1
    // leaves it empty.
    if (progress.secondsLeft >= 0)
        figures.timeLeft = QStringLiteral("Осталось: ") + FormatTimeLeft(progress.secondsLeft);
    return figures;
}
