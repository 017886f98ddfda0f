#pragma once

#include "order/PrepareEvents.h"
#include "order/PreparePhoto.h"

#include <QThread>

class QObject;
class QSemaphore;
class TPrepareLog;

// Prepares one photo into job.folder: the entry (PreparePhoto) and its side notes (fingerprint,
// low-resolution mark). Gives the outcome as photo index of its batch; never throws for
// a photo that cannot be prepared, the reason is in the outcome.
TPrepareResult PrepareEntry(const TPrepareJob& job, int index);

// The worker of a batch: prepares one photo on its own thread, reports the outcome to the log
// and the receiver, and then gives back the semaphore slot it was started with, whatever happened.
class TCropThread : public QThread {
public:
    // index is the photo's position in the batch; log (may be null) keeps the outcome, receiver
    // (may be null) gets TImagePreparedEvent.
    TCropThread(QSemaphore* Semaphore, const TPrepareJob& job, int index, TPrepareLog* log,
                QObject* receiver);

protected:
    void run() override;

private:
    QSemaphore* FSem;
    TPrepareJob m_job;
    int m_index;
    TPrepareLog* m_log;
    QObject* m_receiver;
};
