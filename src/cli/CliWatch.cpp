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

// What became of one photo handed to the order.
enum class Taken {
    Done,  // prepared into the order, or reported as bad
    Busy,  // another program holds the order: try again later
    Fatal, // nothing can be prepared (the format, the lock file): the watch ends
};

Taken takePhoto(const WatchedFile& file, const CliPrepareOptions& options, WatchJournal& journal,
                QSet<QString>& bad) {
    TPrepareSummary summary;
    try {
        // The lock is held for this photo only, so the window and send can work between photos.
        const OrderLock lock;
        // A second watch of the same folder may have taken it meanwhile.
        journal.refresh();
        if (journal.contains(file))
            return Taken::Done;
        tell(QStringLiteral("Добавляется %1").arg(QDir::toNativeSeparators(file.path)));
        CliProgress progress(1);
        summary = ProcessImages({file.path}, options.paper, options.format, options.cropMode, options.qty,
                                &progress);
        progress.finish();
        if (summary.formatError.isEmpty() && summary.failed() == 0 && !journal.record(file))
            tell(QStringLiteral(
                     "Не удалось записать журнал %1: после перезапуска снимок может быть добавлен еще раз")
                     .arg(QDir::toNativeSeparators(journal.path())));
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
    // A bad file is passed over until it is written again; it is not journalled, so a file that
    // failed for want of disk space is tried again at the next start.
    if (summary.failed() != 0)
        bad.insert(file.key());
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
        // A stop is looked at between photos: the photo in hand is always finished.
        while (!queue.isEmpty() && !stopping) {
            const Taken taken = takePhoto(queue.head(), options, journal, bad);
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
            queue.dequeue();
        }
        if (!stopping)
            loop.exec();
    }
    tell(QStringLiteral("Наблюдение остановлено"));
    return CliExit::Done;
}
