#include "ProcessImages.h"

#include "common/Platform.h"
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
    TCropFilesThread feeder(receiver, List, PaperFormat, PaperTexture, CropMode, Qty,
                            ProcCount > 0 ? ProcCount : Platform::cpuCount(), OrderFolder());
    feeder.start();
    while (!feeder.wait(100)) {
        QCoreApplication::processEvents();
        if (Stop && *Stop)
            feeder.Stop();
    }
    if (receiver)
        QCoreApplication::sendPostedEvents(receiver);
    return TPrepareSummary{feeder.formatError(), feeder.results()};
}
