#include "CliCommands.h"
#include "CliInterrupt.h"
#include "CliPrepareOptions.h"
#include "CliProgress.h"

#include "common/Errors.h"
#include "order/FolderWatch.h"
#include "order/OrderLock.h"
#include "order/ProcessImages.h"
#include "order/WatchJournal.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QQueue>
#include <QTextStream>
#include <QTimer>

namespace {

// How often the folder is looked at while a file is settling, in milliseconds.
constexpr int LookIntervalMs = 250;
constexpr int DefaultSettleSeconds = 2;

int usageError(const QString& why) {
    QTextStream(stderr) << "pravix-cli watch: " << why << '\n' << CliUsage();
    return CliExit::Usage;
}

void tell(const QString& text) {
    QTextStream(stderr) << text << '\n';
}

// Photos prepared under one hold of the order lock: those waiting, up to about as many bytes as
// two large photographs (so the lock is held for a second or two, and the window and send get
// the order between batches), and at least one. A folder filled at once then keeps both workers
// busy instead of starting and draining them for every photo.
constexpr qint64 BatchBytes = 24 * 1024 * 1024;
constexpr int BatchPhotos = 16;

// The photos at the head of the queue that go under one hold of the lock.
int batchSize(const QQueue<WatchedFile>& queue) {
    qint64 bytes = 0;
    int count = 0;
    while (count < queue.size() && count < BatchPhotos &&
           (count == 0 || bytes + queue.at(count).size <= BatchBytes))
        bytes += queue.at(count++).size;
    return count;
}

// What became of photos handed to the order.
enum class Taken {
    Done,  // prepared into the order, or reported as bad
    Busy,  // another program holds the order: try again later
    Fatal, // nothing can be prepared (the format, the lock file): the watch ends
};

Taken takePhotos(const QList<WatchedFile>& files, const CliPrepareOptions& options, WatchJournal& journal,
                 QSet<QString>& bad) {
    TPrepareSummary summary;
    QList<WatchedFile> taken;
    try {
        const OrderLock lock;
        // A second watch of the same folder may have taken some meanwhile.
        journal.refresh();
        QStringList paths;
        for (const WatchedFile& file : files)
            if (!journal.contains(file)) {
                taken << file;
                paths << file.path;
                tell(QStringLiteral("Добавляется %1").arg(QDir::toNativeSeparators(file.path)));
            }
        if (taken.isEmpty())
            return Taken::Done;
        CliProgress progress(int(paths.size()));
        summary =
            ProcessImages(paths, options.paper, options.format, options.cropMode, options.qty, &progress);
        progress.finish();
        for (const TPrepareResult& result : std::as_const(summary.results)) {
            const WatchedFile& file = taken.at(result.index);
            // A bad file is passed over until it is written again; it is not journalled, so a
            // file that failed for want of disk space is tried again at the next start.
            if (!result.ok())
                bad.insert(file.key());
            else if (!journal.record(file))
                tell(
                    QStringLiteral(
                        "Не удалось записать журнал %1: после перезапуска снимок может быть добавлен еще раз")
                        .arg(QDir::toNativeSeparators(journal.path())));
        }
    } catch (const EOrderBusy&) {
        return Taken::Busy;
    } catch (const PravixError& e) {
        CliFailed(e);
        return Taken::Fatal;
    }
    if (!summary.formatError.isEmpty()) {
        CliFormatError(options.format, summary.formatError);
        return Taken::Fatal;
    }
    return Taken::Done;
}

} // namespace

int CliWatch(const QStringList& args) {
    QCommandLineParser parser;
    CliPrepareOptions::declare(parser);
    const QCommandLineOption recursive(QStringLiteral("recursive"));
    const QCommandLineOption newOnly(QStringLiteral("new-only"));
    const QCommandLineOption settle(QStringLiteral("settle"), QString(), QStringLiteral("SECONDS"),
                                    QString::number(DefaultSettleSeconds));
    parser.addOptions({recursive, newOnly, settle});
    if (!parser.parse(QStringList{QStringLiteral("watch")} + args))
        return usageError(parser.errorText());
    CliPrepareOptions options;
    if (const QString wrong = options.read(parser); !wrong.isEmpty())
        return usageError(wrong);
    bool ok = false;
    const double settleSeconds = parser.value(settle).toDouble(&ok);
    if (!ok || settleSeconds < 0 || settleSeconds > 3600)
        return usageError(QStringLiteral("--settle must be a number of seconds from 0 to 3600"));
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("one folder to watch is needed"));
    const QString folder = parser.positionalArguments().first();
    if (!QFileInfo(folder).isDir()) {
        tell(QStringLiteral("Папка %1 не найдена").arg(QDir::toNativeSeparators(folder)));
        return CliExit::Failed;
    }

    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
    WatchJournal journal;
    FolderWatch watch(folder, parser.isSet(recursive), int(settleSeconds * 1000));
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    if (parser.isSet(newOnly))
        tell(QStringLiteral("Наблюдение за папкой %1; снимки, которые уже в ней лежат (%2), пропущены")
                 .arg(shown)
                 .arg(watch.ignoreExisting().size()));
    else
        tell(QStringLiteral(
                 "Наблюдение за папкой %1; снимки, которые уже в ней лежат, тоже добавляются в заказ")
                 .arg(shown));

    QEventLoop loop;
    bool stopping = false;
    const CliInterrupt interrupt(
        [&] {
            stopping = true;
            loop.quit();
        },
        true);
    QObject::connect(&watch, &FolderWatch::changed, &loop, &QEventLoop::quit);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, &QEventLoop::quit);
    look.start(LookIntervalMs);

    QQueue<WatchedFile> queue;
    QSet<QString> bad; // versions that could not be prepared
    bool toldBusy = false;
    while (!stopping) {
        for (const WatchedFile& file : watch.settled())
            if (!journal.contains(file) && !bad.contains(file.key()))
                queue.enqueue(file);
        // A stop is looked at between photos: the photos in hand are always finished.
        while (!queue.isEmpty() && !stopping) {
            const int count = batchSize(queue);
            const Taken taken = takePhotos(queue.mid(0, count), options, journal, bad);
            if (taken == Taken::Fatal)
                return CliExit::Failed;
            if (taken == Taken::Busy) {
                if (!toldBusy)
                    tell(QStringLiteral(
                        "Заказ сейчас занят другой программой; снимки ждут, пока она закончит работу"));
                toldBusy = true;
                break;
            }
            toldBusy = false;
            queue.remove(0, count);
        }
        if (!stopping)
            loop.exec();
    }
    tell(QStringLiteral("Наблюдение остановлено"));
    return CliExit::Done;
}
