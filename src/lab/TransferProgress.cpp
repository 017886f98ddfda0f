/*
 * Estimates the upload rate and remaining time and words them for display. start() resets the
 * meter, and measure() passes the elapsed time to measureAt(), which works from cycles, each
 * closed when the count of confirmed photos rises. UploadFigures leaves out the figures that are
 * not known yet.
 */
#include "TransferProgress.h"

#include "common/RussianFormat.h"

#include <algorithm>

void TTransferMeter::start(double answerSeconds) {
    m_answerSeconds = answerSeconds;
    m_cycles.clear();
    m_photo = 0;
    m_cycleStart = 0;
    m_bytesBefore = 0;
    m_clock.start();
}

void TTransferMeter::measure(TUploadProgress& progress) {
    measureAt(progress, m_clock.isValid() ? m_clock.nsecsElapsed() / 1e9 : 0);
}

void TTransferMeter::measureAt(TUploadProgress& progress, double seconds) {
    if (progress.photo > m_photo) {
        m_cycles.push_back({m_cycleStart, seconds, progress.orderSent - m_bytesBefore});
        m_photo = progress.photo;
        m_cycleStart = seconds;
        m_bytesBefore = progress.orderSent;
        // Drops the oldest cycle only while the rest still reach back WindowSeconds, and keeps at
        // least one.
        while (m_cycles.size() > 1 && seconds - m_cycles[1].start >= WindowSeconds)
            m_cycles.pop_front();
    }
    progress.bytesPerSecond = 0;
    // -1 stands for unknown; UploadFigures then gives no time.
    progress.secondsLeft = -1;
    const qint64 left = progress.orderSize - progress.orderSent;
    if (m_cycles.empty()) {
        // No photo is confirmed yet, so reply waits are added by estimate: 2,000,000 bytes in 4 s
        // make 500,000 a second; with 8,000,000 left and 3 photos at 0.5 s, that is 16 + 1.5 =
        // 17.5 s.
        if (seconds > 0 && progress.orderSent > 0) {
            progress.bytesPerSecond = progress.orderSent / seconds;
            progress.secondsLeft =
                left / progress.bytesPerSecond + (progress.photos - progress.photo) * m_answerSeconds;
        }
        return;
    }
    qint64 bytes = 0;
    for (const Cycle& cycle : m_cycles)
        bytes += cycle.bytes;
    const double span = m_cycles.back().end - m_cycles.front().start;
    if (span <= 0 || bytes <= 0)
        return;
    // The span already includes the waits for replies, so no answer time is added below.
    progress.bytesPerSecond = bytes / span;
    // From the last reply the rest takes its bytes at the rate, less the time the photo on its
    // way has already had; never less than the bytes still unsent need, should that photo stall.
    const double fromLastReply =
        (progress.orderSize - m_bytesBefore) / progress.bytesPerSecond - (seconds - m_cycleStart);
    // With 6 MB to go at the last reply, 1 MB/s and 2 s gone, the first figure is 4 s; if only 1
    // MB has gone out since, the 5 MB unsent make it 5 s.
    progress.secondsLeft = std::max(fromLastReply, left / progress.bytesPerSecond);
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
    if (progress.secondsLeft >= 0)
        figures.timeLeft = QStringLiteral("Осталось: ") + FormatTimeLeft(progress.secondsLeft);
    return figures;
}
