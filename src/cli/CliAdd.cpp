#include "CliCommands.h"
#include "CliPrepareOptions.h"
#include "CliProgress.h"

#include "common/Errors.h"
#include "common/Globals.h"
#include "order/BatchJournal.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderLock.h"
#include "order/OrderOps.h"
#include "order/ProcessImages.h"
#include "order/Repeats.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextStream>

namespace {

int usageError(const QString& why) {
    QTextStream(stderr) << "pravix-cli add: " << why << '\n' << CliUsage();
    return CliExit::Usage;
}

// The photos as a drop on the main window collects them: a folder gives its image files and
// those of its sub-folders; anything else is taken as given, so a missing file is reported. A
// folder without photos is named on stderr (a folder called "x.jpg" is no photo either); false
// then.
bool collectPhotos(const QStringList& paths, QStringList& photos) {
    bool everyFolderHadPhotos = true;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            QStringList found;
            ScanFolderEX(path, QStringLiteral("*.*"), found, true, true, IsImageFile);
            if (found.isEmpty()) {
                QTextStream(stderr) << QStringLiteral("В папке %1 снимков не найдено\n").arg(path);
                everyFolderHadPhotos = false;
            }
            photos += found;
        } else {
            photos.append(path);
        }
    }
    return everyFolderHadPhotos;
}

// One line on stderr per photo of the batch that repeats an entry of the order, or that an
// earlier-listed entry of the batch repeats: both are printed and billed twice.
void warnRepeats(const QList<TPrepareResult>& results) {
    QHash<QString, QString> sources;
    for (const TPrepareResult& result : results)
        if (result.ok() && !result.thumbnail.isEmpty())
            sources.insert(result.thumbnail, result.source);
    if (sources.isEmpty())
        return;
    QTextStream err(stderr);
    const QList<TRepeat> repeats = RepeatsOfBatch(OrderRepeats(ListOrder(OrderFolder())), sources.keys());
    for (const TRepeat& r : repeats) {
        const bool later = sources.contains(r.entry);
        const QString photo = sources.value(later ? r.entry : r.earlier);
        err << RepeatWarning(photo, LowResolutionEntryName(later ? r.earlier : r.entry)) << '\n';
    }
}

// Says that the last batch was cut short, which photos it left and what to do about them.
void tellCutShort(const TBatchJournal::Leftover& leftover) {
    QTextStream err(stderr);
    err << QStringLiteral("Прошлая обработка фотографий не была завершена: %1 из %2 фотографий не добавлены "
                          "в заказ:\n")
               .arg(leftover.unprepared.size())
               .arg(leftover.total);
    for (const QString& photo : leftover.unprepared)
        err << QDir::toNativeSeparators(photo) << '\n';
    err << QStringLiteral("Добавьте их с настройками той обработки: pravix-cli add --resume, или откажитесь "
                          "от них: pravix-cli add --forget\n");
}

} // namespace

int CliAdd(const QStringList& args) {
    QCommandLineParser parser;
    CliPrepareOptions::declare(parser);
    parser.addOptions(
        {QCommandLineOption(QStringLiteral("resume")), QCommandLineOption(QStringLiteral("forget"))});
    if (!parser.parse(QStringList{QStringLiteral("add")} + args))
        return usageError(parser.errorText());
    const bool resume = parser.isSet(QStringLiteral("resume"));
    const bool forget = parser.isSet(QStringLiteral("forget"));
    if (resume && forget)
        return usageError(QStringLiteral("--resume and --forget exclude each other"));
    CliPrepareOptions options;
    if (resume || forget) {
        if (!parser.positionalArguments().isEmpty())
            return usageError(QStringLiteral("--resume and --forget take no photos"));
    } else {
        if (const QString wrong = options.read(parser); !wrong.isEmpty())
            return usageError(wrong);
        if (parser.positionalArguments().isEmpty())
            return usageError(QStringLiteral("no photos given"));
    }

    // Every failure is reported once, with its reason, on the photo's own line.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
    QStringList photos;
    const bool everyFolderHadPhotos = collectPhotos(parser.positionalArguments(), photos);
    if (photos.isEmpty() && !resume && !forget) {
        QTextStream(stderr) << QStringLiteral("Снимков для добавления не найдено\n");
        return CliExit::Failed;
    }
    TPrepareSummary summary;
    try {
        const OrderLock lock;
        const TBatchJournal::Leftover leftover = TBatchJournal::Read(OrderFolder());
        const bool cutShort = !leftover.unprepared.isEmpty();
        if (forget) {
            TBatchJournal::Discard();
            if (cutShort)
                QTextStream(stderr) << QStringLiteral(
                                           "Не добавленные фотографии прошлой обработки забыты: %1\n")
                                           .arg(leftover.unprepared.size());
            return CliExit::Done;
        }
        if (resume) {
            if (!cutShort) {
                TBatchJournal::Discard();
                QTextStream(stderr) << QStringLiteral("Незавершенной обработки фотографий нет\n");
                return CliExit::Done;
            }
            photos = leftover.unprepared;
            options.paper = leftover.settings.paperTexture;
            options.format = leftover.settings.paperFormat;
            options.cropMode = leftover.settings.cropMode;
            options.qty = leftover.settings.qty;
        } else if (cutShort) {
            // A new batch would replace the journal and the photos left out would be lost from sight.
            tellCutShort(leftover);
            return CliExit::Failed;
        }
        if (photos.isEmpty())
            QTextStream(stderr) << QStringLiteral("Снимков для добавления не найдено\n");
        CliProgress progress(int(photos.size()));
        summary =
            ProcessImages(photos, options.paper, options.format, options.cropMode, options.qty, &progress);
        progress.finish();
    } catch (const PravixError& e) {
        return CliFailed(e);
    }
    if (!summary.formatError.isEmpty()) {
        CliFormatError(options.format, summary.formatError);
        return CliExit::Failed;
    }
    warnRepeats(summary.results);
    return summary.failed() == 0 && everyFolderHadPhotos ? CliExit::Done : CliExit::Failed;
}
