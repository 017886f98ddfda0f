// How the order grid keeps up with a big order: the time to list and load the thumbnails, the
// time a scroll step takes to paint while the thumbnails arrive and after, and the memory the
// grid holds. Real widget (QT_QPA_PLATFORM=offscreen or Xvfb), real order files.
//
//   bench_grid [--entries N] [--size WxH] [--runs R] [--dir FOLDER]
//       N entries (default 1000), each a 200-px thumbnail file with its print record, are written
//       once into FOLDER (default /tmp/pravix-bench/grid-N); the grid fills a main window of
//       WxH (default 1600x1000) less its right column and bottom bar. Each run lists the folder
//       afresh and scrolls by a mouse-wheel notch (3 rows) every 16 ms while the thumbnails
//       arrive, then sweeps the whole grid down and up by notches and by pages. Paint times are
//       those of the grid's own paint; a step is the scroll plus its paint.

#include "OrderFixture.h"
#include "views/Thumbnail.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// The main window's right column and bottom bar, which the grid does not cover.
constexpr int RightColumn = 50;
constexpr int BottomBar = 45;

// Processor time of the calling thread: what a paint costs, without the waits a shared machine
// adds to the wall clock.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Samples {
    QList<double> ms;
    void add(double v) { ms << v; }
    double at(double q) const {
        if (ms.isEmpty())
            return 0;
        QList<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.at(qMin(qsizetype(q * s.size()), s.size() - 1));
    }
    QString text() const {
        return QString::asprintf("median %6.2f ms  p99 %6.2f ms  max %6.2f ms  (%lld)", at(0.5), at(0.99),
                                 at(1.0), static_cast<long long>(ms.size()));
    }
};

double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

class TimedGrid : public TThumbnail {
public:
    Samples* paints = nullptr;
    Samples* paintsCpu = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override {
        QElapsedTimer t;
        t.start();
        const double cpu = threadMs();
        TThumbnail::paintEvent(e);
        if (paints)
            paints->add(t.nsecsElapsed() / 1e6);
        if (paintsCpu)
            paintsCpu->add(threadMs() - cpu);
    }
};

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Scrolls to Row and paints what changed, noting the paint in Paints; the milliseconds that took.
double step(TimedGrid& grid, int row, Samples& paints, Samples& paintsCpu) {
    grid.paints = &paints;
    grid.paintsCpu = &paintsCpu;
    QElapsedTimer t;
    t.start();
    grid.verticalScrollBar()->setValue(row);
    QCoreApplication::sendPostedEvents(grid.window(), QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(grid.viewport(), QEvent::UpdateRequest);
    const double ms = t.nsecsElapsed() / 1e6;
    grid.paints = nullptr;
    grid.paintsCpu = nullptr;
    return ms;
}

struct RunFigures {
    double listed = 0, loaded = 0;
    Samples loadingPaint, loadingStep, notchPaint, notchStep, pagePaint;
    Samples loadingCpu, notchCpu, pageCpu;
    double mib = 0;
};

RunFigures runOnce(TimedGrid& grid, const QString& dir, double baseMiB) {
    RunFigures f;
    QScrollBar* bar = grid.verticalScrollBar();
    grid.SetDirectory(QString());
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    grid.SetDirectory(dir);
    // While loading: a wheel notch every 16 ms, bouncing between the ends of what is listed.
    int dir3 = 3;
    while (grid.HasThread()) {
        if (f.listed == 0 && !grid.Scanning() && grid.Files().Count() > 0)
            f.listed = clock.nsecsElapsed() / 1e9;
        if (!grid.Scanning() && grid.Files().Count() > 0) {
            int next = bar->value() + dir3;
            if (next > bar->maximum() || next < 0) {
                dir3 = -dir3;
                next = qBound(0, bar->value() + dir3, bar->maximum());
            }
            f.loadingStep.add(step(grid, next, f.loadingPaint, f.loadingCpu));
        }
        wait(16);
    }
    f.loaded = clock.nsecsElapsed() / 1e9;
    QCoreApplication::processEvents();

    // After loading: sweep down and up by notches, with the 16 ms between steps a user's
    // scrolling leaves, then by pages.
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (int r = 0; r <= bar->maximum(); r += 3) {
            f.notchStep.add(step(grid, r, f.notchPaint, f.notchCpu));
            wait(16);
        }
        for (int r = bar->maximum(); r >= 0; r -= 3) {
            f.notchStep.add(step(grid, r, f.notchPaint, f.notchCpu));
            wait(16);
        }
    }
    for (int r = 0; r <= bar->maximum(); r += bar->pageStep()) {
        step(grid, r, f.pagePaint, f.pageCpu);
        wait(16);
    }
    f.mib = residentMiB() - baseMiB;
    return f;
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
    const QStringList size = option("--size", QStringLiteral("1600x1000")).split(QLatin1Char('x'));
    const int runs = option("--runs", QStringLiteral("3")).toInt();
    const QString dir = option("--dir", QStringLiteral("/tmp/pravix-bench/grid-%1").arg(entries));
    MakeBenchOrder(dir, entries);

    QWidget window;
    window.resize(size.value(0).toInt(), size.value(1).toInt());
    auto* grid = new TimedGrid;
    grid->setParent(&window);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setGeometry(0, 0, window.width() - RightColumn, window.height() - BottomBar);
    grid->SetColCount(TThumbnail::ColumnsForWidth(grid->width()));
    window.show();
    QCoreApplication::processEvents();
    const double baseMiB = residentMiB();

    std::printf("grid %dx%d, %d columns, %d entries in %s\n", grid->width(), grid->height(), grid->ColCount(),
                entries, qPrintable(dir));
    std::printf(
        "limits: listed+loaded <= 1.6 s; paint median <= 4 ms, p99 <= 10 ms; grid memory <= 100 MiB\n");
    // Each run is made twice, side by side: with the grid's memory of pictures, and with a budget
    // too small for one picture, so that every paint reads the cache file as the grid once did.
    struct Series {
        QList<double> loaded, loadMed, loadP99, notchMed, notchP99, mib, loadCpuMed, loadCpuP99, notchCpuMed,
            notchCpuP99;
    } memory, file;
    auto spread = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return QString::asprintf("%.2f (%.2f-%.2f)", median(v), v.first(), v.last());
    };
    for (int run = 1; run <= runs; ++run) {
        for (Series* series : {&memory, &file}) {
            const bool fromMemory = series == &memory;
            grid->SetPictureBudget(fromMemory ? TThumbnailPictures::DefaultBudget : 1);
            const RunFigures f = runOnce(*grid, dir, baseMiB);
            std::printf("run %d, %s: listed %.2f s, loaded %.2f s, grid memory %.1f MiB\n", run,
                        fromMemory ? "pictures in memory" : "every paint from the file", f.listed, f.loaded,
                        f.mib);
            std::printf("  while loading  paint %s\n", qPrintable(f.loadingPaint.text()));
            std::printf("                 cpu   %s\n", qPrintable(f.loadingCpu.text()));
            std::printf("                 step  %s\n", qPrintable(f.loadingStep.text()));
            std::printf("  after, notch   paint %s\n", qPrintable(f.notchPaint.text()));
            std::printf("                 cpu   %s\n", qPrintable(f.notchCpu.text()));
            std::printf("                 step  %s\n", qPrintable(f.notchStep.text()));
            std::printf("  after, page    paint %s\n", qPrintable(f.pagePaint.text()));
            std::printf("                 cpu   %s\n", qPrintable(f.pageCpu.text()));
            series->loaded << f.loaded;
            series->loadMed << f.loadingPaint.at(0.5);
            series->loadP99 << f.loadingPaint.at(0.99);
            series->notchMed << f.notchPaint.at(0.5);
            series->notchP99 << f.notchPaint.at(0.99);
            series->mib << f.mib;
            series->loadCpuMed << f.loadingCpu.at(0.5);
            series->loadCpuP99 << f.loadingCpu.at(0.99);
            series->notchCpuMed << f.notchCpu.at(0.5);
            series->notchCpuP99 << f.notchCpu.at(0.99);
        }
    }
    for (const Series* series : {&memory, &file}) {
        std::printf("%s, over %d runs, median (min-max):\n",
                    series == &memory ? "pictures in memory" : "every paint from the file", runs);
        std::printf("  loaded s                 %s\n", qPrintable(spread(series->loaded)));
        std::printf("  paint while loading ms   median %s  p99 %s\n", qPrintable(spread(series->loadMed)),
                    qPrintable(spread(series->loadP99)));
        std::printf("  paint after loading ms   median %s  p99 %s\n", qPrintable(spread(series->notchMed)),
                    qPrintable(spread(series->notchP99)));
        std::printf("  paint cpu while loading  median %s  p99 %s\n", qPrintable(spread(series->loadCpuMed)),
                    qPrintable(spread(series->loadCpuP99)));
        std::printf("  paint cpu after loading  median %s  p99 %s\n", qPrintable(spread(series->notchCpuMed)),
                    qPrintable(spread(series->notchCpuP99)));
        std::printf("  grid memory MiB          %s\n", qPrintable(spread(series->mib)));
    }
    std::printf("paint cpu after loading, file / memory: median %.1f, p99 %.1f\n",
                median(file.notchCpuMed) / qMax(1e-9, median(memory.notchCpuMed)),
                median(file.notchCpuP99) / qMax(1e-9, median(memory.notchCpuP99)));
    return 0;
}
