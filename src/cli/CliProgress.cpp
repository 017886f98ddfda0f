/*
 * Each outcome arrives as an event, is parked in a map by its index, and leaves as an output line
 * once the indexes before it have come. The bar is erased before such lines and redrawn after
 * them, so both can share a terminal. A missing index would block the later ones, which finish()
 * then drains.
 */
#include "CliProgress.h"

#include "common/Platform.h"
#include "common/RussianFormat.h"
#include "order/LowResolutionMark.h"

#include <QFileInfo>
#include <QLocale>
#include <cstdio>

namespace {

constexpr int BarWidth = 30;

void write(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Flushing each write keeps lines on stdout and the bar on stderr in the order they were
    // written.
    std::fflush(stream);
}

} // namespace

CliProgress::CliProgress(int total) : m_total(total), m_terminal(Platform::stderrIsTerminal()) {}

bool CliProgress::event(QEvent* e) {
    if (e->type() == WM_IMAGE_PROCESSED) {
        drawBar();
        return true;
    }
    if (e->type() == WM_IMAGE_PREPARED) {
        const TPrepareResult& result = static_cast<TImagePreparedEvent*>(e)->result;
        ++m_done;
        m_pending.insert(result.index, result);
        // Lines come out in the order of the list whichever worker finishes first.
        clearBar();
        // If 1 and 2 arrive before 0, both wait; the arrival of 0 prints all three and leaves
        // m_nextIndex at 3.
        while (m_pending.contains(m_nextIndex))
            print(m_pending.take(m_nextIndex++));
        drawBar();
        return true;
    }
    return QObject::event(e);
}

void CliProgress::finish() {
    clearBar();
    // QMap iterates by ascending key, so leftovers keep the list order despite gaps.
    for (const TPrepareResult& result : std::as_const(m_pending))
        print(result);
    m_pending.clear();
}

void CliProgress::print(const TPrepareResult& result) {
    if (result.ok()) {
        write(stdout, result.source + QLatin1Char('\t') + QFileInfo(result.printFile).completeBaseName() +
                          QStringLiteral(".jm\n"));
        if (result.lowResolution)
            write(stderr, result.source + QLatin1Char('\t') + LowResolutionWarning + QLatin1Char('\n'));
    } else
        write(stderr, result.source + QLatin1Char('\t') + result.error + QLatin1Char('\n'));
}

void CliProgress::drawBar() {
    if (!m_terminal || m_total <= 0)
        return;
    // Multiplying first keeps precision in integer division: 7 of 20 gives 210 / 20 = 10 filled
    // cells.
    const int filled = m_done * BarWidth / m_total;
    write(stderr, QStringLiteral("\rИдет обработка [%1%2] %3 из %4")
                      .arg(QString(filled, QLatin1Char('#')), QString(BarWidth - filled, QLatin1Char('.')),
                           QLocale(QLocale::Russian).toString(m_done),
                           RussianCount(m_total, QStringLiteral("фотографии"), QStringLiteral("фотографий"),
                                        QStringLiteral("фотографий"))));
}

void CliProgress::clearBar() {
    // The carriage return comes first because the escape erases only from the cursor to the line's
    // end.
    if (m_terminal)
        write(stderr, QStringLiteral("\r\033[K"));
}
