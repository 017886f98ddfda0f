/*
 * Runs a batch on a feeder thread while the calling thread waits and handles its events. The
 * journal spans the feeder's whole run and is finished only when no stop was asked for.
 */
#include "ProcessImages.h"

#include "common/Platform.h"
#include "order/BatchJournal.h"
#include "order/CropFilesThread.h"
#include "order/OrderFolder.h"

#include <QCoreApplication>
#include <algorithm>

int TPrepareSummary::failed() const {
    return int(
        std::count_if(results.cbegin(), results.cend(), [](const TPrepareResult& r) { return !r.ok(); }));
}

TPrepareSummary ProcessImages(const QStringList& List, const QString& PaperTexture,
                              const QString& PaperFormat, int CropMode, int Qty, QObject* receiver,
                              int ProcCount, const std::atomic<bool>* Stop) {
    TBatchJournal journal(List, TBatchSettings{PaperTexture, PaperFormat, CropMode, Qty});
    // Declared after journal, whose address it takes, so it is destroyed first.
    TCropFilesThread feeder(receiver, List, PaperFormat, PaperTexture, CropMode, Qty,
                            ProcCount > 0 ? ProcCount : Platform::cpuCount(), OrderFolder(), &journal);
    feeder.start();
    while (!feeder.wait(100)) {
        QCoreApplication::processEvents();
        // Asking for a stop does not leave the loop, which still waits for the feeder to end.
        if (Stop && *Stop)
            feeder.Stop();
    }
    // A batch stopped on purpose keeps its journal, so the next start still offers the rest.
    if (!(Stop && *Stop))
        journal.finish();
    // Delivers what was posted after the loop's last processEvents.
    if (receiver)
        QCoreApplication::sendPostedEvents(receiver);
    return TPrepareSummary{feeder.formatError(), feeder.results()};
}
