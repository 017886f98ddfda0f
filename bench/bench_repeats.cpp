// What finding repeated photos costs.
//
//   bench_repeats [PHOTOS]
//       prepares PHOTOS made-up 3000 x 2000 photos (8 unless told) into a 10x15 order in
//       alternate turns, with and without their fingerprint, and prints the ratio of the processor times;
//       then checks an order of 5,000 entries for repeats, in memory and from its folder.
//
// The ratios are the figures worth quoting; the times vary with the machine and its load.

#include "order/DPOFU.h"
#include "order/PreparePhoto.h"
#include "order/Repeats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

constexpr int OrderSize = 5000;
constexpr int Rounds = 4;

// User and system time of every thread of the process so far.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor time of the calling thread: on a shared machine the wall time counts other
// people's work too.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// A photo with gradients, shapes and grain, so decoding costs what a camera's photo costs.
QImage photo(quint32 seed) {
    QRandomGenerator random(seed);
    QImage image(3000, 2000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor(70, 130, 220));
    sky.setColorAt(1, QColor(120, 90, 50));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor(random.bounded(256), random.bounded(256), random.bounded(256)));
        p.drawEllipse(random.bounded(2500), random.bounded(1500), 100 + random.bounded(500),
                      100 + random.bounded(500));
    }
    p.end();
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = random.bounded(-6, 7);
            row[x] = qRgb(qBound(0, qRed(row[x]) + n, 255), qBound(0, qGreen(row[x]) + n, 255),
                          qBound(0, qBlue(row[x]) + n, 255));
        }
    }
    return image;
}

// Processor seconds to prepare every photo into folder, with or without the fingerprint.
double prepare(const QStringList& photos, const QString& folder, bool fingerprint) {
    const double before = cpuSeconds();
    for (const QString& source : photos) {
        TPrepareJob job;
        job.ImageFile = source;
        job.PaperFormat = QStringLiteral("10x15");
        job.PaperTexture = QStringLiteral("Глянец");
        job.Width = 1795;
        job.Height = 1205;
        job.CropMode = 1;
        job.folder = folder;
        TFingerprint print;
        const OrderEntryNames names = PreparePhoto(job, fingerprint ? &print : nullptr);
        if (fingerprint)
            WriteEntryFingerprint(names.jm, print);
    }
    return cpuSeconds() - before;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 8;
    QTemporaryDir dir;
    QStringList photos;
    for (int i = 0; i < count; ++i) {
        photos << dir.filePath(QStringLiteral("photo%1.jpg").arg(i));
        photo(quint32(i)).save(photos.last(), "JPG", 92);
    }

    // Turns taken in alternation, so a change in the machine's load falls on both alike.
    double with = 0;
    double without = 0;
    for (int round = 0; round < Rounds; ++round) {
        const QString a = dir.filePath(QStringLiteral("with%1").arg(round));
        const QString b = dir.filePath(QStringLiteral("without%1").arg(round));
        QDir().mkpath(a);
        QDir().mkpath(b);
        // Each goes first every other round: what warms up or drifts falls on both alike.
        if (round % 2) {
            without += prepare(photos, b + QLatin1Char('/'), false);
            with += prepare(photos, a + QLatin1Char('/'), true);
        } else {
            with += prepare(photos, a + QLatin1Char('/'), true);
            without += prepare(photos, b + QLatin1Char('/'), false);
        }
    }
    std::printf(
        "preparation, processor time with / without fingerprint: %.4f (%.3f s / %.3f s, %d photos x %d)\n",
        with / without, with, without, count, Rounds);

    // The fingerprint alone, on the thumbnail it is taken from, against a whole preparation.
    const QImage thumb =
        QImage(photos.first()).scaled(200, 133, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QElapsedTimer timer;
    timer.start();
    constexpr int Prints = 2000;
    quint64 sink = 0;
    for (int i = 0; i < Prints; ++i)
        sink += PictureFingerprint(thumb).hash;
    const double printSeconds = timer.nsecsElapsed() / 1e9 / Prints;
    std::printf("fingerprint of a thumbnail: %.1f us, %.3f %% of a photo's preparation (%08llx)\n",
                printSeconds * 1e6, 100 * printSeconds / (without / (double(Rounds) * count)),
                static_cast<unsigned long long>(sink & 0xffff));

    // An order of 5,000 entries in one format and paper: every entry is compared with the rest.
    QRandomGenerator random(7);
    QList<TRepeatCandidate> candidates;
    for (int i = 0; i < OrderSize; ++i) {
        TFingerprint print;
        print.hash = random.generate64();
        print.colour = random.bounded(80);
        print.valid = true;
        candidates.append({QStringLiteral("10x15"), QStringLiteral("Глянец"), print});
    }
    timer.restart();
    const double threadBefore = threadSeconds();
    const QList<int> found = FindRepeats(candidates);
    std::printf("5000 entries in memory: %.2f ms, %.2f ms of processor time (%lld repeats)\n",
                timer.nsecsElapsed() / 1e6, (threadSeconds() - threadBefore) * 1e3,
                static_cast<long long>(found.count(-1) == OrderSize ? 0 : OrderSize - found.count(-1)));

    const QString order = dir.filePath(QStringLiteral("order/"));
    QDir().mkpath(order);
    QStringList thumbnails;
    TDPOF record;
    record.setPaperFormat(QStringLiteral("10x15"));
    record.setPaperTexture(QStringLiteral("Глянец"));
    record.setQty(1);
    double writing = 0;
    for (int i = 0; i < OrderSize; ++i) {
        thumbnails << order + QStringLiteral("p%1.jm").arg(i);
        record.SaveToFile(thumbnails.last() + QStringLiteral(".dpof"));
        const double before = threadSeconds();
        WriteEntryFingerprint(thumbnails.last(), candidates.at(i).print);
        writing += threadSeconds() - before;
    }
    std::printf(
        "writing a fingerprint's side file: %.1f us of processor time, %.3f %% of a photo's preparation\n",
        writing / OrderSize * 1e6, 100 * writing / OrderSize / (without / (double(Rounds) * count)));
    timer.restart();
    const double readBefore = threadSeconds();
    const QList<TRepeat> repeats = OrderRepeats(thumbnails);
    std::printf("5000 entries from the order folder (records and side files read): %.2f ms, %.2f ms of "
                "processor time (%lld repeats)\n",
                timer.nsecsElapsed() / 1e6, (threadSeconds() - readBefore) * 1e3,
                static_cast<long long>(repeats.size()));
    return 0;
}
