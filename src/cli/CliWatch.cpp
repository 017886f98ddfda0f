#include "CliCommands.h"
#include "CliPrepareOptions.h"
#include "CliProgress.h"

#include "common/CliInterrupt.h"
#include "common/DurableFile.h"
#include "common/Errors.h"
#include "common/Platform.h"
#include "order/CropFilesThread.h"
#include "order/CropThread.h"
#include "order/EntryStaging.h"
#include "order/FolderWatch.h"
#include "order/OrderLock.h"
#include "order/WatchJournal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QQueue>
#include <QStorageInfo>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

namespace {

// How often the folder is looked at while a file is settling, in milliseconds.
constexpr int LookIntervalMs = 250;
constexpr int DefaultSettleSeconds = 2;
// Workers at once, as a batch of add runs them.
constexpr int Workers = 2;
// Photos taken but not yet in the order at most: the next ones wait for a worker in the pool, so
// a worker goes on at once while the watch moves a photo in, and a few finished ones can wait
// behind a slow one at the head; while another program holds the order the prepared ones wait
// in the staging area and no further ones are started. A stop finishes all of them.
constexpr int MaxInHand = 3 * Workers;
// How long journal lines may wait to be forced onto the disk while photos keep coming, in ms.
constexpr qint64 JournalSyncMs = 1000;
// A photo that failed for want of disk space is tried again once at least this much more is free
// than when it failed (or its own size, when larger): a disk that stays full is not hammered.
constexpr qint64 RetrySpaceBytes = 1 << 20;

int usageError(const QString& why) {
    QTextStream(stderr) << "pravix-cli watch: " << why << '\n' << CliUsage();
    return CliExit::Usage;
}

void tell(const QString& text) {
    QTextStream(stderr) << text << '\n';
}

// Keeps the outcomes the workers post and wakes the watch for each.
class Outcomes : public QObject {
public:
    explicit Outcomes(QEventLoop& loop) : m_loop(loop) {}
    QHash<int, TPrepareResult> results; // by the photo's number

protected:
    bool event(QEvent* e) override {
        if (e->type() != WM_IMAGE_PREPARED)
            return QObject::event(e);
        const TPrepareResult& result = static_cast<TImagePreparedEvent*>(e)->result;
        results.insert(result.index, result);
        m_loop.quit();
        return true;
    }

private:
    QEventLoop& m_loop;
};

// Where the photos of the folder stand after a step.
enum class Step {
    Done,    // every finished photo is in the order, or reported as bad
    Yielded, // another program waits for the order: it goes first
    Busy,    // another program holds the order: the finished photos wait
    Fatal,   // nothing can be prepared (the data folder, the lock file): the watch ends
};

// The photos of a watched folder on their way into the order. Each is prepared outside the
// order's lock into a place of its own in the staging area, by one of two workers that take the
// next photo as soon as they are free, so a folder filled at once keeps both busy without a
// pause. The finished photos are then moved in, in the order they were taken, holding the order
// lock only while photos are in hand: any program that waits for the order (the window, send)
// gets it between two photos.
class WatchPipeline {
public:
    WatchPipeline(const CliPrepareOptions& options, QSize canvas, WatchJournal& journal,
                  TEntryStaging& staging, QEventLoop& loop)
        : m_options(options), m_canvas(canvas), m_journal(journal), m_staging(staging), m_outcomes(loop) {
        m_workers.setMaxThreadCount(Workers);
    }
    ~WatchPipeline() { abandon(); }
    WatchPipeline(const WatchPipeline&) = delete;
    WatchPipeline& operator=(const WatchPipeline&) = delete;

    // Queues a file that is complete, unless it was taken before or could not be prepared.
    void offer(const WatchedFile& file) {
        if (!m_journal.contains(file) && !m_bad.contains(file.key()))
            m_queue.enqueue(file);
    }
    // Starts what can be started (nothing new once stopping) and moves finished photos in.
    Step advance(bool stopping);
    // Whether no photo is in hand.
    bool empty() const { return m_inHand.empty(); }
    // Finishes the entries a killed watch left half moved in, once per run; call it holding the
    // order lock.
    void recoverOnce();
    // Waits for the photos in work and drops them all, unjournalled, so the next start takes them.
    void abandon();

private:
    struct InHand {
        WatchedFile file;
        QString place;
        int index = 0;
    };
    // A photo that could not be prepared or moved in for want of disk space.
    struct WaitingForSpace {
        WatchedFile file;
        qint64 freeThen = 0; // bytes free on the order's disk when it failed
    };

    void start();
    void failed(const WatchedFile& file, const QString& reason);
    void retryWhereSpaceReturned();
    Step moveIn(const InHand& photo, const TPrepareResult& result, bool stopping);
    void record(const WatchedFile& file);
    void syncJournal(bool idle);

    const CliPrepareOptions m_options;
    const QSize m_canvas;
    WatchJournal& m_journal;
    TEntryStaging& m_staging;
    Outcomes m_outcomes;
    QThreadPool m_workers;
    QQueue<WatchedFile> m_queue;
    std::deque<InHand> m_inHand; // in the order taken
    QSet<QString> m_bad;         // versions that could not be prepared
    QList<WaitingForSpace> m_waiting;
    int m_next = 0;
    bool m_recovered = false;
    QElapsedTimer m_synced; // since the journal was last forced onto the disk
    // Held from the first finished photo of a drop until none is in hand, someone waits for the
    // order or the order is wanted no more: taking the lock forces its file onto the disk, which
    // for every photo would slow the workers writing beside it.
    std::optional<OrderLock> m_lock;
};

void WatchPipeline::start() {
    while (!m_queue.isEmpty() && int(m_inHand.size()) < MaxInHand) {
        InHand photo;
        photo.file = m_queue.dequeue();
        // A second watch of the same folder may have taken it meanwhile.
        if (m_journal.contains(photo.file))
            continue;
        photo.place = m_staging.begin(photo.file.key().toLatin1());
        photo.index = m_next++;
        tell(QStringLiteral("Добавляется %1").arg(QDir::toNativeSeparators(photo.file.path)));
        const TPrepareJob job{photo.file.path,    m_options.format,  m_options.paper,
                              m_canvas.width(),   m_canvas.height(), m_options.qty,
                              m_options.cropMode, photo.place,       {}};
        const int index = photo.index;
        Outcomes* outcomes = &m_outcomes;
        m_workers.start([job, index, outcomes] {
            QCoreApplication::postEvent(outcomes, new TImagePreparedEvent(PrepareEntry(job, index)));
        });
        m_inHand.push_back(std::move(photo));
    }
}

Step WatchPipeline::advance(bool stopping) {
    try {
        // A program waiting for the order gets it between two photos.
        if (m_lock && OrderLock::OthersWaiting())
            m_lock.reset();
        if (!stopping) {
            retryWhereSpaceReturned();
            start();
        }
        while (!m_inHand.empty()) {
            InHand& photo = m_inHand.front();
            const auto outcome = m_outcomes.results.constFind(photo.index);
            if (outcome == m_outcomes.results.cend())
                return Step::Done; // the lock is kept for the photos still coming
            if (const Step step = moveIn(photo, *outcome, stopping); step != Step::Done) {
                m_lock.reset();
                return step;
            }
            m_outcomes.results.erase(outcome);
            m_inHand.pop_front();
            syncJournal(false);
            if (!stopping)
                start();
        }
        m_lock.reset();
        syncJournal(true);
    } catch (const PravixError& e) {
        m_lock.reset();
        CliFailed(e);
        return Step::Fatal;
    }
    return Step::Done;
}

Step WatchPipeline::moveIn(const InHand& photo, const TPrepareResult& result, bool stopping) {
    if (!result.ok()) {
        CliProgress::print(result);
        failed(photo.file, result.error);
        TEntryStaging::discard(photo.place);
        return Step::Done;
    }
    if (!stopping && OrderLock::OthersWaiting())
        return Step::Yielded;
    if (!m_lock) {
        try {
            // Once stopping, the photos in hand get the wait any program gets.
            m_lock.emplace(QString(), stopping ? OrderLockWaitMs : 0);
        } catch (const EOrderBusy&) {
            return Step::Busy;
        }
        recoverOnce();
        // Only a holder of the lock writes the journal: what a second watch took is known now.
        m_journal.refresh();
    }
    if (m_journal.contains(photo.file)) {
        TEntryStaging::discard(photo.place);
        return Step::Done;
    }
    TPrepareResult moved = result;
    try {
        const OrderEntryNames names = m_staging.commit(photo.place, OrderFolder(), photo.file.path);
        moved.printFile = names.pic;
        moved.thumbnail = names.jm;
        record(photo.file);
        TEntryStaging::discard(photo.place);
    } catch (const PravixError& e) {
        // Its place stays: whatever part of it was moved in is finished at the next start, so it
        // is not tried again before then, whatever the reason.
        moved.error = e.message();
        m_bad.insert(photo.file.key());
    }
    CliProgress::print(moved);
    return Step::Done;
}

// A photo that could not be prepared is passed over until it is written again; one that failed
// for want of disk space waits for space instead. Neither is journalled, so the next start tries
// both again.
void WatchPipeline::failed(const WatchedFile& file, const QString& reason) {
    if (!IsFullDiskReason(reason)) {
        m_bad.insert(file.key());
        return;
    }
    m_waiting.append({file, QStorageInfo(OrderFolder()).bytesAvailable()});
    tell(QStringLiteral("Снимок %1 ждет: на диске нет места; он будет добавлен, когда место освободится")
             .arg(QDir::toNativeSeparators(file.path)));
}

void WatchPipeline::retryWhereSpaceReturned() {
    if (m_waiting.isEmpty())
        return;
    const qint64 free = QStorageInfo(OrderFolder()).bytesAvailable();
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (free < it->freeThen + std::max<qint64>(it->file.size, RetrySpaceBytes)) {
            ++it;
            continue;
        }
        // A file written again meanwhile is a new version, which the folder watch hands out.
        const QFileInfo now(it->file.path);
        if (now.size() == it->file.size && now.lastModified().toMSecsSinceEpoch() == it->file.mtime) {
            tell(QStringLiteral("На диске освободилось место: снова добавляется %1, который ждал места")
                     .arg(QDir::toNativeSeparators(it->file.path)));
            m_queue.enqueue(it->file);
        }
        it = m_waiting.erase(it);
    }
}

void WatchPipeline::record(const WatchedFile& file) {
    if (!m_journal.record(file))
        tell(QStringLiteral(
                 "Не удалось записать журнал %1: после перезапуска снимок может быть добавлен еще раз")
                 .arg(QDir::toNativeSeparators(m_journal.path())));
}

void WatchPipeline::syncJournal(bool idle) {
    if (!idle && m_synced.isValid() && !m_synced.hasExpired(JournalSyncMs))
        return;
    m_synced.start();
    if (!m_journal.sync())
        tell(QStringLiteral("Не удалось записать журнал %1 на диск: после сбоя питания снимки могут быть "
                            "добавлены еще раз")
                 .arg(QDir::toNativeSeparators(m_journal.path())));
}

void WatchPipeline::recoverOnce() {
    if (m_recovered)
        return;
    m_recovered = true;
    m_journal.refresh();
    for (const TEntryStaging::Recovered& entry : m_staging.recover(OrderFolder())) {
        const WatchedFile file = WatchedFile::fromKey(QString::fromLatin1(entry.tag));
        if (file.path.isEmpty())
            continue;
        if (!m_journal.contains(file))
            record(file);
        TPrepareResult shown;
        shown.source = file.path;
        shown.printFile = entry.names.pic;
        shown.thumbnail = entry.names.jm;
        CliProgress::print(shown);
    }
}

void WatchPipeline::abandon() {
    m_lock.reset();
    m_workers.waitForDone();
    for (const InHand& photo : m_inHand)
        TEntryStaging::discard(photo.place);
    m_inHand.clear();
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

    QSize canvas;
    try {
        canvas = PrintCanvasSize(options.format);
    } catch (const PravixError& e) {
        CliFormatError(options.format, e.message());
        return CliExit::Failed;
    }

    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
    Platform::keepFreedMemoryForReuse();
    std::unique_ptr<TEntryStaging> staging;
    try {
        staging = std::make_unique<TEntryStaging>();
    } catch (const PravixError& e) {
        return CliFailed(e);
    }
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

    WatchPipeline pipeline(options, canvas, journal, *staging, loop);
    // What a watch killed half-way through moving a photo in left is finished first.
    try {
        const OrderLock lock;
        pipeline.recoverOnce();
    } catch (const EOrderBusy&) {
        // Done under the first hold of the lock instead.
    } catch (const PravixError& e) {
        return CliFailed(e);
    }

    bool toldBusy = false;
    for (;;) {
        if (!stopping)
            for (const WatchedFile& file : watch.settled())
                pipeline.offer(file);
        // A stop is looked at between photos: the photos in hand are always finished.
        const Step step = pipeline.advance(stopping);
        if (step == Step::Fatal)
            return CliExit::Failed;
        if (step == Step::Busy && !toldBusy)
            tell(QStringLiteral(
                "Заказ сейчас занят другой программой; снимки ждут, пока она закончит работу"));
        if (step != Step::Yielded)
            toldBusy = step == Step::Busy;
        if (stopping && (pipeline.empty() || step == Step::Busy))
            break;
        loop.exec();
    }
    if (!pipeline.empty()) {
        pipeline.abandon();
        tell(QStringLiteral("Снимки, которые ждали заказа, будут добавлены при следующем запуске"));
    }
    tell(QStringLiteral("Наблюдение остановлено"));
    return CliExit::Done;
}
