// Bulk photo preparation inside one process: the time and processor time the feeder and its
// workers take to turn a folder of photos into order entries, and the peak memory meanwhile.
//
//   bench_prepare make SOURCE WIDTHxHEIGHT [--orientation6] OUTPUT.jpg
//       writes a test photo: SOURCE centre-cropped and scaled to the size, quality 92; with
//       --orientation6 its pixels are stored turned left and tagged to be shown turned right.
//   bench_prepare run FOLDER [--workers N] [--format F] [--fill]
//       prepares every JPEG of FOLDER into an empty order folder (fit, 10x15, 2 workers unless
//       told otherwise) and prints photos/s and peak memory.
//
// The figure worth quoting is the ratio against libvips measured side by side in one run, which
// bench/prepare-photos.sh prints; this program's own times vary with the machine and its load.

#include "order/ProcessImages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTransform>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

int fail(const char* why) {
    std::fprintf(stderr, "bench_prepare: %s\n", why);
    return 2;
}

// An APP1 segment holding only the EXIF orientation tag.
QByteArray orientationSegment(int orientation) {
    QByteArray exif = QByteArray("Exif", 4) + QByteArray(2, 0) +
                      QByteArray::fromHex("49492a00080000000100120103000100000000000000000000");
    exif[6 + 18] = char(orientation);
    const int length = int(exif.size()) + 2;
    return QByteArray::fromHex("ffe1") + char(length >> 8) + char(length & 0xFF) + exif;
}

// Sensor noise of a few levels: a wallpaper scaled up is smoother than a camera's photo and
// would make decoding look cheaper than it is.
void addGrain(QImage& image) {
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 29) - 4;
            const auto add = [n](int c) { return std::clamp(c + n, 0, 255); };
            row[x] = qRgb(add(qRed(row[x])), add(qGreen(row[x])), add(qBlue(row[x])));
        }
    }
}

int make(const QStringList& args) {
    if (args.size() < 3)
        return fail("make SOURCE WIDTHxHEIGHT [--orientation6] OUTPUT.jpg");
    const bool turned = args.contains(QStringLiteral("--orientation6"));
    const QStringList size = args.at(1).split(QLatin1Char('x'));
    const int width = size.value(0).toInt(), height = size.value(1).toInt();
    QImage source(args.at(0));
    if (source.isNull() || width <= 0 || height <= 0)
        return fail("cannot read the source or the size");
    const QImage scaled =
        source.scaled(width, height, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage placed =
        scaled.copy((scaled.width() - width) / 2, (scaled.height() - height) / 2, width, height);
    QImage stored = (turned ? placed.transformed(QTransform().rotate(-90)) : placed)
                        .convertToFormat(QImage::Format_RGB32);
    addGrain(stored);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    if (!writer.write(stored))
        return fail("cannot encode");
    if (turned)
        jpeg.insert(2, orientationSegment(6));
    QFile out(args.last());
    if (!out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size())
        return fail("cannot write the output");
    return 0;
}

// User and system time of every thread of the process so far.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

int run(const QStringList& args) {
    if (args.isEmpty())
        return fail("run FOLDER [--workers N] [--format F] [--fill]");
    const int workersAt = int(args.indexOf(QStringLiteral("--workers")));
    const int workers = workersAt > 0 ? args.value(workersAt + 1).toInt() : 2;
    const int formatAt = int(args.indexOf(QStringLiteral("--format")));
    const QString format = formatAt > 0 ? args.value(formatAt + 1) : QStringLiteral("10x15");
    const int cropMode = args.contains(QStringLiteral("--fill")) ? 1 : 0;

    QDir folder(args.first());
    QStringList photos;
    for (const QString& name : folder.entryList({"*.jpg", "*.JPG", "*.jpeg"}, QDir::Files, QDir::Name))
        photos << folder.filePath(name);
    if (photos.isEmpty())
        return fail("no JPEG photos in the folder");

    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const double before = peakMiB();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    const TPrepareSummary summary =
        ProcessImages(photos, QStringLiteral("Глянец"), format, cropMode, 1, nullptr, workers);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    if (!summary.formatError.isEmpty() || summary.failed() > 0) {
        for (const TPrepareResult& r : summary.results)
            if (!r.ok())
                std::fprintf(stderr, "%s: %s\n", qPrintable(r.source), qPrintable(r.error));
        return fail("some photos failed");
    }
    std::printf("photos        %lld\n", static_cast<long long>(photos.size()));
    std::printf("workers       %d\n", workers);
    std::printf("format        %s %s\n", qPrintable(format), cropMode ? "fill" : "fit");
    std::printf("seconds       %.3f\n", seconds);
    std::printf("photos/s      %.2f\n", photos.size() / seconds);
    // On a shared machine the wall time counts other people's work too; the processor time does
    // not, and bounds what the workers would reach with their processors to themselves.
    std::printf("cpu s/photo   %.3f\n", cpu / photos.size());
    std::printf("photos/s if %d processors were free: %.2f\n", workers, workers * photos.size() / cpu);
    std::printf("peak MiB      %.1f (%.1f before the batch)\n", peakMiB(), before);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const QString mode = args.isEmpty() ? QString() : args.takeFirst();
    if (mode == QLatin1String("make"))
        return make(args);
    if (mode == QLatin1String("run"))
        return run(args);
    return fail("usage: bench_prepare make ... | run FOLDER ...");
}
