/*
 * Works out the print's pixel canvas once, then walks the photo list on its own thread and starts
 * one worker thread per photo, with a semaphore limiting how many run together. The feeder takes a
 * slot before each start; the worker gives it back, or the feeder does when no worker ran.
 * Outcomes from both paths meet in m_log and, when there is a receiver, in its event queue.
 */
#include "CropFilesThread.h"

#include "common/AppValues.h"
#include "common/Platform.h"
#include "imaging/ImgUtils.h"
#include "order/BatchJournal.h"
#include "order/CropThread.h"
#include "order/FormatProps.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int MaxWorkers = 2;

} // namespace

QSize PrintCanvasSize(const QString& PaperFormat) {
    const TFormatProps size = GetFormatProps(PaperFormat, App::Resolution);
    const int width = int(size.X);
    const int height = int(size.Y);
    // Widened before multiplying: 50000 by 50000 is 2.5 billion, which would overflow an int and
    // could slip under the limit.
    if (qint64(width) * height > MaxImagePixels)
        throw EConvertError(QStringLiteral("'%1' is too large a print").arg(PaperFormat));
    return QSize(width, height);
}

// ProcCount 0 becomes 1 and 8 becomes 2; with no slot at all, the first acquire in feed would
// block forever.
TCropFilesThread::TCropFilesThread(QObject* HWnd, const QStringList& Files, const QString& PaperFormat,
                                   const QString& PaperTexture, int CropMode, int Qty, int ProcCount,
                                   const QString& folder, const TBatchJournal* journal)
    : FHWnd(HWnd), FList(Files), FPaperTexture(PaperTexture), FPaperFormat(PaperFormat), FQty(Qty),
      FCropMode(CropMode), m_procCount(std::clamp(ProcCount, 1, MaxWorkers)), m_folder(folder),
      m_journal(journal) {}

TCropFilesThread::~TCropFilesThread() {
    // Workers write to m_log, so the members must outlive the run. This does not set m_stop:
    // without Stop(), the rest of the list is still processed first.
    wait();
}

void TCropFilesThread::run() {
    QSize canvas;
    try {
        canvas = PrintCanvasSize(FPaperFormat);
    } catch (const PravixError& e) {
        // Nothing is handed out: no photo is prepared and the progress stays at 0.
        m_formatError = e.message();
        return;
    }
    feed(canvas.width(), canvas.height());
}

void TCropFilesThread::reportUnstarted(int index, const QString& error) {
    TPrepareResult result;
    result.index = index;
    result.source = FList.at(index);
    result.error = error;
    m_log.add(result);
    if (FHWnd)
        QCoreApplication::postEvent(FHWnd, new TImagePreparedEvent(result));
}

void TCropFilesThread::feed(int width, int height) {
    Platform::keepFreedMemoryForReuse();
    QSemaphore sem(m_procCount);
    std::vector<std::unique_ptr<TCropThread>> workers;
    for (qsizetype i = 0; i < FList.size(); ++i) {
        sem.acquire();
        // Checked after the wait for a slot, so a Stop() made during that wait holds back this
        // photo. The slot must go back, or the final drain would never get all of them.
        if (m_stop) {
            sem.release();
            break;
        }
        if (FHWnd)
            QCoreApplication::postEvent(FHWnd, new QEvent(WM_IMAGE_PROCESSED));
        // Workers that gave their slot back are done or about to be: free them as we go.
        std::erase_if(workers, [](const std::unique_ptr<TCropThread>& w) { return w->wait(0); });
        const TPrepareJob job{
            FList.at(i), FPaperFormat, FPaperTexture,
            width,       height,       FQty,
            FCropMode,   m_folder,     m_journal ? m_journal->entryNote(int(i)) : QString()};
        try {
            workers.push_back(std::make_unique<TCropThread>(&sem, job, int(i), &m_log, FHWnd));
            workers.back()->start();
            // QThread::start() returns nothing, so failure shows only in the state; isFinished
            // covers a worker that has already ended.
            if (!workers.back()->isRunning() && !workers.back()->isFinished())
                throw PravixError(QStringLiteral("Не удалось запустить поток обработки"));
        } catch (const std::exception& e) {
            // The worker never ran, so its slot and its report fall to the feeder.
            const PravixError* pravix = dynamic_cast<const PravixError*>(&e);
            reportUnstarted(int(i), pravix ? pravix->message() : QString::fromLocal8Bit(e.what()));
            sem.release();
        }
    }
    // Every slot free again means every worker has finished its photo.
    sem.acquire(m_procCount);
    sem.release(m_procCount);
    // A slot is returned from inside run(), so the thread may still be winding down; destroying a
    // running QThread aborts the program.
    for (const auto& w : workers)
        w->wait();
}
