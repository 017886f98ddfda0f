// Speed of preparing one print: decode (full, or reduced by DCT scaling), place on a 10x15 canvas
// at 300 dpi (1795x1205) with the cubic kernel, encode at quality 98 with the EXIF thumbnail.
//
//   bench_imaging [photo.jpg] [--count N] [--threads N] [--crop]
//
// Without a photo a 24-MP JPEG is made on the fly. Each mode runs in its own child process so
// the peak memory (VmHWM) printed belongs to that mode alone.

#include "common/Platform.h"
#include "imaging/ImgUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

const QSize Canvas(1795, 1205);

// A 6000x4000 picture with gradients and fine noise, so the JPEG has photo-like entropy.
bool makePhoto(const QString& file) {
    TBitmap32 img(6000, 4000, QImage::Format_ARGB32);
    QRandomGenerator rng(42);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = int(rng.bounded(24));
            row[x] = qRgb((x / 24 + n) & 0xFF, (y / 16 + n) & 0xFF, ((x + y) / 40 + n) & 0xFF);
        }
    }
    QString reason;
    ImageSave(img, file, imJpeg, true, 92, QByteArray(), 0, &reason);
    return reason.isEmpty();
}

struct TTimes {
    double Decode = 0, Place = 0, Encode = 0;
};

// CPU time of the calling thread in ms: on a shared, loaded machine wall time mostly measures
// the other processes.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct TStopwatch {
    double Start = threadCpuMs();
    double lap() {
        const double now = threadCpuMs(), d = now - Start;
        Start = now;
        return d;
    }
};

TTimes prepareOne(const QString& file, bool reduced, bool crop) {
    TTimes t;
    TStopwatch timer;
    TBitmap32 photo;
    QSize full;
    if (reduced)
        ImageReadForCanvas(photo, full, file, Canvas, crop, true, true);
    else
        ImageRead(photo, file, true, true);
    t.Decode = timer.lap();
    SetKernelResampler(photo, CubicKernelName);
    TBitmap32 print(Canvas, QImage::Format_ARGB32);
    if (crop)
        CentralCropBmp(print, photo);
    else
        FitBmpToAnother(print, photo);
    t.Place = timer.lap();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ImageSave(print, out, imJpeg, true, 98, QByteArray(), 0);
    t.Encode = timer.lap();
    return t;
}

int runMode(const QString& file, bool reduced, bool crop, int count, int threads) {
    std::atomic<int> next{0};
    std::vector<TTimes> sums(threads);
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&, i] {
            while (next.fetch_add(1) < count) {
                const TTimes t = prepareOne(file, reduced, crop);
                sums[i].Decode += t.Decode;
                sums[i].Place += t.Place;
                sums[i].Encode += t.Encode;
            }
        });
    for (auto& t : pool)
        t.join();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    TTimes total;
    for (const TTimes& s : sums)
        total.Decode += s.Decode, total.Place += s.Place, total.Encode += s.Encode;
    const double cpuPerPhoto = (total.Decode + total.Place + total.Encode) / count;
    std::printf("%-8s %-4s threads=%d photos=%d  CPU ms/photo: decode %6.1f place %6.1f encode %5.1f"
                "  -> %5.2f photos/s per core (CPU), %5.2f photos/s wall  peak %ld MB\n",
                reduced ? "reduced" : "full", crop ? "crop" : "fit", threads, count, total.Decode / count,
                total.Place / count, total.Encode / count, 1000.0 / cpuPerPhoto, count / seconds,
                Platform::peakMemoryMb());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int count = 10, threads = 1;
    bool crop = false;
    QString mode, file;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--count" && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == "--threads" && i + 1 < args.size())
            threads = std::max(1, args[++i].toInt());
        else if (args[i] == "--crop")
            crop = true;
        else if (args[i] == "--mode" && i + 1 < args.size())
            mode = args[++i];
        else
            file = args[i];
    }
    if (!mode.isEmpty())
        return runMode(file, mode == "reduced", crop, count, threads);

    QTemporaryDir dir;
    if (file.isEmpty()) {
        file = dir.filePath("photo24mp.jpg");
        std::printf("making a 6000x4000 JPEG...\n");
        if (!makePhoto(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    std::printf("photo %s (%lld KB) onto %dx%d\n", qPrintable(file), QFile(file).size() / 1024,
                Canvas.width(), Canvas.height());
    std::fflush(stdout);
    for (const char* m : {"full", "reduced"}) {
        QStringList childArgs{
            "--mode", m, "--count", QString::number(count), "--threads", QString::number(threads), file};
        if (crop)
            childArgs << "--crop";
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), childArgs);
        child.waitForFinished(-1);
    }
    return 0;
}
