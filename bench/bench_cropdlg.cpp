// The crop dialog with a 24-MP photo: from the "Да" answer (the dialog is asked for) to the photo
// shown with its frame, from "Добавить в заказ" to the next photo shown (its record, print and
// thumbnail written), and the repaint of each step of a frame drag. Real dialog (run it under
// Xvfb at a desktop's size, or offscreen), real files.
//
//   bench_cropdlg [--runs R] [--size WxH]
//       writes two WxH photos (default 6000x4000, quality 92, with sensor-like grain) once into
//       /tmp/pravix-bench/crop, then runs the dialog over them R times (default 5) into a fresh
//       order folder. Beside each run, a plain full decode of the same photo is timed: the least
//       a dialog that shows the full picture must spend before showing it. "Добавить в заказ" is
//       pressed 1.5 s after the photo shows, as a user who looks at the frame first.
//
// Limits: shown <= 0.5 s, next shown <= 0.6 s, frame drag repaint median <= 16 ms.

#include "imaging/ImgUtils.h"
#include "imaging/gui/AddDlgU.h"
#include "imaging/gui/layers/LayerView.h"
#include "imaging/layers/CropLayer.h"
#include "order/OrderFolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// How long the user looks at a photo before "Добавить в заказ".
constexpr int LookMs = 1500;

double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// All threads: the resampler's helper and the background decodes too.
double processMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

QString spread(QList<double> v, const char* unit) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? QString()
                       : QString::asprintf("%.3f %s (%.3f-%.3f)", median(v), unit, v.first(), v.last());
}

void makePhoto(const QString& path, QSize size, int seed) {
    if (QFileInfo(path).size() > 0)
        return;
    QImage image(size, QImage::Format_RGB32);
    quint32 noise = quint32(seed) * 2654435761u;
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = int(noise >> 29) - 4;
            const int r = 60 + 150 * x / size.width() + n;
            const int g = 200 - 120 * y / size.height() + n;
            const int b = 90 + int(60 * std::sin((x + y + seed) / 90.0)) + n;
            row[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
        }
    }
    image.save(path, "JPEG", 92);
}

// Drives one run of the dialog as the user would, noting the times.
class Driver : public QObject {
public:
    QElapsedTimer clock;
    double shown = 0, nextShown = 0, fullDecode = 0, nextCpu = 0, nextProcessCpu = 0;
    QList<double> dragWall, dragCpu;
    bool entryWritten = false;

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Paint || watched->objectName() != QLatin1String("qt_scrollarea_viewport"))
            return false;
        auto* view = qobject_cast<LayerView*>(watched->parent());
        auto* dlg = view ? qobject_cast<TAddDlg*>(view->window()) : nullptr;
        if (!dlg || !dlg->PhotoLayer || !dlg->Rubber || dlg->CurFile == m_painted)
            return false;
        m_painted = dlg->CurFile;
        // Once this paint is on screen.
        QTimer::singleShot(0, this, [this, dlg] { onShown(*dlg); });
        return false;
    }

private:
    void onShown(TAddDlg& dlg) {
        const double now = clock.nsecsElapsed() / 1e9;
        if (dlg.CurFile == 0) {
            shown = now;
            drag(dlg);
            // The user looks at the photo a moment before adding it.
            QTimer::singleShot(LookMs, this, [this, &dlg] {
                clock.restart();
                m_cpu = threadMs();
                m_processCpu = processMs();
                dlg.ToolbarButton971->click();
            });
        } else {
            nextShown = now;
            nextCpu = (threadMs() - m_cpu) / 1e3;
            nextProcessCpu = (processMs() - m_processCpu) / 1e3;
            entryWritten =
                QDir(OrderFolder())
                    .entryList({QStringLiteral("*.pic"), QStringLiteral("*.jm"), QStringLiteral("*.dpof")})
                    .size() == 3;
            dlg.SpeedButton1->click();
        }
    }

    // Moves the frame by its middle in small steps, as a hand does, painting after each.
    void drag(TAddDlg& dlg) {
        QWidget* viewport = dlg.Image321->viewport();
        const QPointF s = dlg.Rubber->Scaling();
        const QPointF centre = dlg.Rubber->Position() + QPointF(dlg.Rubber->Size().width() * s.x() / 2,
                                                                dlg.Rubber->Size().height() * s.y() / 2);
        QPoint at = dlg.Image321->BitmapToControl(centre).toPoint();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        for (int i = 0; i < 40; ++i) {
            at += QPoint(i < 20 ? 3 : -3, i % 2 ? 2 : -2);
            QElapsedTimer t;
            t.start();
            const double cpu = threadMs();
            QTest::mouseMove(viewport, at);
            QCoreApplication::sendPostedEvents(dlg.window(), QEvent::UpdateRequest);
            QCoreApplication::sendPostedEvents(viewport, QEvent::UpdateRequest);
            dragWall << t.nsecsElapsed() / 1e6;
            dragCpu << threadMs() - cpu;
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    }

    int m_painted = -1;
    double m_cpu = 0, m_processCpu = 0;
};

} // namespace

int main(int argc, char** argv) {
    // The order folder of each run is a fresh one.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const char* name, const QString& fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 ? args.value(at + 1, fallback) : fallback;
    };
    const int runs = option("--runs", QStringLiteral("5")).toInt();
    const QStringList wh = option("--size", QStringLiteral("6000x4000")).split(QLatin1Char('x'));
    const QSize size(wh.value(0).toInt(), wh.value(1).toInt());
    const QString dir = QStringLiteral("/tmp/pravix-bench/crop");
    QDir().mkpath(dir);
    const QStringList photos = {dir + QStringLiteral("/A_%1x%2.jpg").arg(size.width()).arg(size.height()),
                                dir + QStringLiteral("/B_%1x%2.jpg").arg(size.width()).arg(size.height())};
    makePhoto(photos[0], size, 1);
    makePhoto(photos[1], size, 2);

    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    std::printf(
        "photos %dx%d, screen %dx%d (%s); limits: shown <= 0.5 s, next <= 0.6 s, drag paint median <= 16 "
        "ms\n",
        size.width(), size.height(), screen.width(), screen.height(),
        qPrintable(QGuiApplication::platformName()));
    QList<double> shown, next, nextCpu, nextProcessCpu, full, dragMed, dragCpuMed;
    for (int run = 1; run <= runs; ++run) {
        QDir(OrderFolder()).removeRecursively();
        QDir().mkpath(OrderFolder());
        // The plain path, side by side: the full decode alone.
        QElapsedTimer plain;
        plain.start();
        TBitmap32 whole;
        ImageRead(whole, photos[0], true, true);
        const double fullDecode = plain.nsecsElapsed() / 1e9;
        whole = TBitmap32();

        Driver driver;
        app.installEventFilter(&driver);
        TAddSettings settings;
        driver.clock.start();
        AddFilesByOneDialog(nullptr, photos, {QStringLiteral("10x15"), QStringLiteral("15x21")},
                            {QStringLiteral("Глянец")}, settings);
        app.removeEventFilter(&driver);
        std::printf(
            "run %d: shown %.3f s, next shown %.3f s%s, full decode alone %.3f s; drag paint median %.2f ms "
            "(cpu %.2f), max %.2f ms\n",
            run, driver.shown, driver.nextShown, driver.entryWritten ? " (entry written)" : " (NO ENTRY)",
            fullDecode, median(driver.dragWall), median(driver.dragCpu),
            *std::max_element(driver.dragWall.cbegin(), driver.dragWall.cend()));
        shown << driver.shown;
        next << driver.nextShown;
        nextCpu << driver.nextCpu;
        nextProcessCpu << driver.nextProcessCpu;
        full << fullDecode;
        dragMed << median(driver.dragWall);
        dragCpuMed << median(driver.dragCpu);
    }
    std::printf("over %d runs, median (min-max): shown %s, next shown %s, full decode alone %s\n", runs,
                qPrintable(spread(shown, "s")), qPrintable(spread(next, "s")), qPrintable(spread(full, "s")));
    std::printf("  next shown, GUI thread cpu %s, all threads cpu %s (the next photo's background decode "
                "included)\n",
                qPrintable(spread(nextCpu, "s")), qPrintable(spread(nextProcessCpu, "s")));
    std::printf("  drag paint median %s, its cpu %s; shown / full decode alone %.2f\n",
                qPrintable(spread(dragMed, "ms")), qPrintable(spread(dragCpuMed, "ms")),
                median(shown) / qMax(1e-9, median(full)));
    return 0;
}
