#pragma once

#include "order/PrepareEvents.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>

class QObject;

// The outcome of a batch.
struct TPrepareSummary {
    QString formatError;           // set when the print format could not be converted: nothing done
    QList<TPrepareResult> results; // one per photo handed out, in list order
    // Photos that could not be prepared.
    int failed() const;
};

// Prepares every photo of List into the order folder with common settings, in the background,
// and returns when all are handled. Meanwhile it processes the calling thread's events in
// 100 ms slices, so receiver (may be null) gets WM_IMAGE_PROCESSED as each photo is handed out
// and TImagePreparedEvent as each is finished; all are delivered before it returns.
// ProcCount defaults to the processors of this machine; at most two workers run at once.
// Once *Stop (may be null) is set, no further photo is started: those in work are finished and
// stay in the order, the rest are left out of the results.
// The batch keeps a TBatchJournal in the data folder while it runs; it is removed when the batch
// returns unless *Stop was set, so a batch cut short is offered again at the next start.
TPrepareSummary ProcessImages(const QStringList& List, const QString& PaperTexture,
                              const QString& PaperFormat, int CropMode, int Qty, QObject* receiver,
                              int ProcCount = 0, const std::atomic<bool>* Stop = nullptr);
