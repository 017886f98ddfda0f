// How soon the grid lists an order whose entries have no fingerprint yet (an order made before
// fingerprints), against the same order with them. Real widget (QT_QPA_PLATFORM=offscreen or
// Xvfb), real order files.
//
//   bench_oldorder [--entries N] [--runs R] [--dir FOLDER]
//       N entries (default 1000) are written once into FOLDER (default
//       /tmp/pravix-bench/oldorder-N). Each run lists the folder without fingerprints (side files
//       and the order's index removed before), times the search for repeats on its own (what the
//       listing once waited for), then lists the folder with a side file per entry and its index.
//       It prints the time until the listing stands in the grid
//       (the window free again), the time until the repeats are marked, and the longest stall of
//       the window's event loop meanwhile (a 10 ms timer's largest gap), then the ratio of the
//       listing times without and with fingerprints.

#include "OrderFixture.h"
#include "order/OrderOps.h"
#include "order/RepeatIndex.h"
#include "order/Repeats.h"
#include "views/Thumbnail.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

struct Run {
    double listedS = 0;
    double markedS = 0;
    double stallMs = 0;
};

// Removes every fingerprint side file and the order's index: the order as it was before.
void dropFingerprints(const QString& dir) {
    const QDir folder(dir);
    for (const QString& name :
         folder.entryList({QStringLiteral("*.fingerprint")}, QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(name));
    QFile::remove(RepeatIndexPath(dir));
}

Run listOnce(TThumbnail& grid, const QString& dir) {
    Run run;
    QElapsedTimer clock;
    QElapsedTimer tick;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.stallMs = std::max(run.stallMs, tick.nsecsElapsed() / 1e6);
        tick.restart();
    });
    QMetaObject::Connection listed = QObject::connect(&grid, &TThumbnail::OnScanFinished, [&] {
        // The listing stands once the event loop is back from the notice.
        QTimer::singleShot(0, [&] { run.listedS = clock.nsecsElapsed() / 1e9; });
    });
    grid.SetDirectory(QString());
    ticker.start();
    tick.start();
    clock.start();
    grid.SetDirectory(dir);
    while (run.listedS == 0 || grid.Scanning() || grid.HasThread())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    run.markedS = clock.nsecsElapsed() / 1e9;
    ticker.stop();
    QObject::disconnect(listed);
    return run;
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const char* name, const QString& fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 ? args.value(at + 1, fallback) : fallback;
    };
    const int entries = option("--entries", QStringLiteral("1000")).toInt();
    const int runs = option("--runs", QStringLiteral("3")).toInt();
    const QString dir = option("--dir", QStringLiteral("/tmp/pravix-bench/oldorder-%1").arg(entries));
    MakeBenchOrder(dir, entries);

    TThumbnail grid;
    grid.resize(1550, 955);
    grid.SetColCount(TThumbnail::ColumnsForWidth(grid.width()));
    grid.show();
    QCoreApplication::processEvents();
    std::printf("%d entries in %s\n", entries, qPrintable(dir));

    QList<double> without;
    QList<double> with;
    QList<double> search;
    for (int r = 1; r <= runs; ++r) {
        dropFingerprints(dir);
        const Run old = listOnce(grid, dir);
        // What the window used to wait for before it showed the listing.
        dropFingerprints(dir);
        QElapsedTimer clock;
        clock.start();
        OrderRepeats(ListOrder(dir));
        search << clock.nsecsElapsed() / 1e9;
        // The same order with a side file per entry and an index that holds them.
        for (const QString& thumbnail : ListOrder(dir))
            WriteEntryFingerprint(thumbnail, EntryFingerprint(thumbnail));
        QThread::msleep(2100);
        listOnce(grid, dir);
        const Run fresh = listOnce(grid, dir);
        std::printf(
            "run %d without fingerprints: listed %.3f s, repeats marked %.3f s, longest stall %.0f ms\n", r,
            old.listedS, old.markedS, old.stallMs);
        std::printf(
            "run %d with fingerprints:    listed %.3f s, repeats marked %.3f s, longest stall %.0f ms\n", r,
            fresh.listedS, fresh.markedS, fresh.stallMs);
        std::printf("run %d the search for repeats without fingerprints alone: %.3f s\n", r, search.last());
        without << old.listedS;
        with << fresh.listedS;
    }
    std::printf("search for repeats without fingerprints, which the listing no longer waits for: %.3f s\n",
                median(search));
    std::printf("listing time without / with fingerprints (median of %d): %.2f\n", runs,
                median(without) / std::max(1e-9, median(with)));
    return 0;
}
