// What finding repeated photos costs.
//
//   bench_repeats [PHOTOS]
//       prepares PHOTOS made-up 3000 x 2000 photos (8 unless told; 0 skips this) into a 10x15 order in
//       alternate turns, with and without their fingerprint, and prints the ratio of the processor times;
//       then checks an order of 5,000 entries for repeats, in memory and from its folder (without
//       and with its index, the files' pages cached and dropped), in alternate turns.
//
// The ratios are the figures worth quoting; the times vary with the machine and its load.

#include "order/DPOFU.h"
#include "order/OrderOps.h"
#include "order/PreparePhoto.h"
#include "order/RepeatIndex.h"
#include "order/Repeats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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

// Writes bytes to path as they are; the records of the made-up order need not survive a kill.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Makes an order of one entry per candidate in folder, with the files a prepared entry has (a
// thumbnail and a print stand in as a few bytes: nothing reads them while side files are there),
// and prints what writing a side file costs against a photo's preparation (photoSeconds).
QStringList makeOrder(const QString& folder, const QList<TRepeatCandidate>& candidates, double photoSeconds) {
    TDPOF record;
    record.setPaperFormat(QStringLiteral("10x15"));
    record.setPaperTexture(QStringLiteral("Глянец"));
    record.setCrop(QStringLiteral("Как есть"));
    record.setQty(1);
    const QByteArray recordBytes = record.SaveToBytes();
    QStringList thumbnails;
    double writing = 0;
    for (int i = 0; i < candidates.size(); ++i) {
        thumbnails << folder + QStringLiteral("p%1.jm").arg(i);
        writeFile(thumbnails.last(), QByteArrayLiteral("thumbnail"));
        writeFile(folder + QStringLiteral("p%1.pic").arg(i), QByteArrayLiteral("print"));
        writeFile(thumbnails.last() + QStringLiteral(".dpof"), recordBytes);
        const double before = threadSeconds();
        WriteEntryFingerprint(thumbnails.last(), candidates.at(i).print);
        writing += threadSeconds() - before;
    }
    if (photoSeconds > 0)
        std::printf("writing a fingerprint's side file: %.1f us of processor time, %.3f %% of a photo's "
                    "preparation\n",
                    writing / candidates.size() * 1e6, 100 * writing / candidates.size() / photoSeconds);
    // The order's index keeps only files old enough that a change would show in their times.
    QThread::msleep(2100);
    return thumbnails;
}

// The order's records, side files and index.
QStringList checkedFiles(const QString& folder, const QStringList& thumbnails) {
    QStringList files{RepeatIndexPath(folder)};
    for (const QString& thumbnail : thumbnails)
        files << thumbnail + QStringLiteral(".dpof") << EntryFingerprintPath(thumbnail);
    return files;
}

// Drops the pages of the order's records, side files and index from the page cache, as after a
// restart (the folder's names and the files' inodes stay cached: only file contents go).
void dropPages(const QString& folder, const QStringList& thumbnails) {
    // Only pages already on the disk can be dropped.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(folderFd);
    ::close(folderFd);
    for (const QString& path : checkedFiles(folder, thumbnails)) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Reads the same files, so their pages are cached.
void loadPages(const QString& folder, const QStringList& thumbnails) {
    for (const QString& path : checkedFiles(folder, thumbnails)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            file.readAll();
    }
}

// One timed run: wall and processor milliseconds.
struct Timing {
    double wall = 0;
    double processor = 0;
};

template <typename Work> Timing timed(Work work) {
    QElapsedTimer timer;
    timer.start();
    const double before = threadSeconds();
    work();
    return {timer.nsecsElapsed() / 1e6, (threadSeconds() - before) * 1e3};
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Times, in alternate turns with the comparison in memory, the check of the order in folder as
// the program makes it, the index missing (every record and side file read, the index written)
// and up to date, each with the files' pages cached (warm) and dropped (cold); and the listing of
// the order that precedes it.
void checkFromFolder(const QString& folder, const QStringList& thumbnails,
                     const QList<TRepeatCandidate>& candidates) {
    enum Kind { Memory, NoIndexWarm, NoIndexCold, Warm, Cold, Listing, Kinds };
    const char* names[Kinds] = {"comparison in memory",
                                "no index (made and written), warm page cache",
                                "no index (made and written), cold page cache",
                                "index up to date, warm page cache",
                                "index up to date, cold page cache",
                                "listing the order (ListOrder)"};
    QList<double> wall[Kinds];
    QList<double> processor[Kinds];
    qsizetype found[Kinds] = {};
    constexpr int Turns = 7;
    for (int turn = 0; turn < Turns; ++turn) {
        for (int k = Memory + 1; k < Kinds; ++k) {
            // The comparison in memory runs beside each, before it one turn and after it the next.
            const bool memoryFirst = (turn + k) % 2 == 0;
            for (int side = 0; side < 2; ++side) {
                const bool memory = (side == 0) == memoryFirst;
                if (!memory && (k == NoIndexWarm || k == NoIndexCold))
                    QFile::remove(RepeatIndexPath(folder));
                if (!memory && (k == NoIndexCold || k == Cold))
                    dropPages(folder, thumbnails);
                if (!memory && (k == NoIndexWarm || k == Warm))
                    loadPages(folder, thumbnails);
                const int kind = memory ? Memory : k;
                const Timing t = timed([&] {
                    if (kind == Memory)
                        found[kind] = candidates.size() - FindRepeats(candidates).count(-1);
                    else if (kind == Listing)
                        found[kind] = ListOrder(folder).size();
                    else
                        found[kind] = OrderRepeats(thumbnails).size();
                });
                wall[kind] << t.wall;
                processor[kind] << t.processor;
            }
        }
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("%lld entries, median of %d turns each (load average %.2f %.2f %.2f):\n",
                static_cast<long long>(thumbnails.size()), Turns, load[0], load[1], load[2]);
    const double memoryWall = median(wall[Memory]);
    for (int k = 0; k < Kinds; ++k)
        std::printf("  %-46s %8.2f ms wall (%5.1f x the comparison), %8.2f ms processor  [%lld]\n", names[k],
                    median(wall[k]), median(wall[k]) / memoryWall, median(processor[k]),
                    static_cast<long long>(found[k]));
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
        PreparePhoto(job, fingerprint);
    }
    return cpuSeconds() - before;
}

// Prepares count made-up photos in alternate turns with and without their fingerprint, prints
// the ratio and what the fingerprint alone costs; returns the processor seconds of one photo's
// preparation.
double comparePreparation(const QTemporaryDir& dir, int count) {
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

    return without / (double(Rounds) * count);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(0, atoi(argv[1])) : 8;
    QTemporaryDir dir;
    const double photoSeconds = count > 0 ? comparePreparation(dir, count) : 0;

    // An order of 5,000 entries in one format and paper, one in 50 a photo added again.
    QRandomGenerator random(7);
    QList<TRepeatCandidate> candidates;
    for (int i = 0; i < OrderSize; ++i) {
        TFingerprint print;
        print.hash = random.generate64();
        print.colour = random.bounded(80);
        print.contrast = 20 + random.bounded(200);
        print.valid = true;
        if (i % 50 == 49)
            print = candidates.at(i - 17).print;
        candidates.append({QStringLiteral("10x15"), QStringLiteral("Глянец"), print});
    }

    const QString order = dir.filePath(QStringLiteral("order/"));
    QDir().mkpath(order);
    const QStringList thumbnails = makeOrder(order, candidates, photoSeconds);
    checkFromFolder(order, thumbnails, candidates);
    return 0;
}
