#include "CropThread.h"

#include "common/Errors.h"
#include "order/LowResolutionMark.h"
#include "order/PrepareLog.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <exception>

namespace {

// Gives the slot back on every way out of the worker, so the feeder's drain always ends.
class SlotGuard {
public:
    explicit SlotGuard(QSemaphore* sem) : m_sem(sem) {}
    ~SlotGuard() { m_sem->release(); }
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;

private:
    QSemaphore* m_sem;
};

} // namespace

TCropThread::TCropThread(QSemaphore* Semaphore, const TPrepareJob& job, int index, TPrepareLog* log,
                         QObject* receiver)
    : FSem(Semaphore), m_job(job), m_index(index), m_log(log), m_receiver(receiver) {}

TPrepareResult PrepareEntry(const TPrepareJob& job, int index) {
    TPrepareResult result;
    result.index = index;
    result.source = job.ImageFile;
    try {
        const OrderEntryNames names = PreparePhoto(job, true);
        result.printFile = names.pic;
        result.thumbnail = names.jm;
        result.lowResolution = HasLowResolutionMark(names.jm);
    } catch (const PravixError& e) {
        result.error = e.message();
    } catch (const std::bad_alloc&) {
        result.error = QStringLiteral("Недостаточно памяти");
    } catch (const std::exception& e) {
        result.error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        result.error = QStringLiteral("Неизвестная ошибка");
    }
    return result;
}

void TCropThread::run() {
    const SlotGuard slot(FSem);
    const TPrepareResult result = PrepareEntry(m_job, m_index);
    // Reported before the slot is given back, so the batch never ends with an outcome unreported.
    try {
        if (m_log)
            m_log->add(result);
        if (m_receiver)
            QCoreApplication::postEvent(m_receiver, new TImagePreparedEvent(result));
    } catch (...) {
        // Nothing may cross the thread's edge; the slot is returned all the same.
    }
}
