#include "CliCommands.h"
#include "CliProgress.h"

#include "common/Globals.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "order/ProcessImages.h"
#include "order/Repeats.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextStream>

namespace {

int usageError(const QString& why) {
    QTextStream(stderr) << "pravix-cli add: " << why << '\n' << CliUsage();
    return CliExit::Usage;
}

// The photos as a drop on the main window collects them: a folder gives its image files and
// those of its sub-folders; anything else is taken as given, so a missing file is reported.
QStringList collectPhotos(const QStringList& paths) {
    QStringList photos;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            QStringList found;
            ScanFolderEX(path, QStringLiteral("*.*"), found, true, true, IsImageFile);
            photos += found;
        } else {
            photos.append(path);
        }
    }
    return photos;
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

} // namespace

int CliAdd(const QStringList& args) {
    QCommandLineParser parser;
    const QCommandLineOption format(QStringLiteral("format"), QString(), QStringLiteral("F"));
    const QCommandLineOption paper(QStringLiteral("paper"), QString(), QStringLiteral("P"));
    const QCommandLineOption qty(QStringLiteral("qty"), QString(), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption fit(QStringLiteral("fit"));
    const QCommandLineOption fill(QStringLiteral("fill"));
    parser.addOptions({format, paper, qty, fit, fill});
    if (!parser.parse(QStringList{QStringLiteral("add")} + args))
        return usageError(parser.errorText());
    if (!parser.isSet(format) || !parser.isSet(paper))
        return usageError(QStringLiteral("--format and --paper are required"));
    if (parser.isSet(fit) && parser.isSet(fill))
        return usageError(QStringLiteral("--fit and --fill exclude each other"));
    bool ok = false;
    const int count = parser.value(qty).toInt(&ok);
    if (!ok || count < MinQty || count > MaxQty)
        return usageError(QStringLiteral("--qty must be a number from %1 to %2").arg(MinQty).arg(MaxQty));
    if (parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("no photos given"));

    // Every failure is reported once, with its reason, on the photo's own line.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
    const QStringList photos = collectPhotos(parser.positionalArguments());
    if (photos.isEmpty())
        QTextStream(stderr) << QStringLiteral("Снимков для добавления не найдено\n");
    const int cropMode = parser.isSet(fit) ? 0 : 1;
    CliProgress progress(int(photos.size()));
    const TPrepareSummary summary =
        ProcessImages(photos, parser.value(paper), parser.value(format), cropMode, count, &progress);
    progress.finish();
    if (!summary.formatError.isEmpty()) {
        QTextStream(stderr) << QStringLiteral("Формат печати \"%1\" не переводится в размер: %2\n")
                                   .arg(parser.value(format), summary.formatError);
        return CliExit::Failed;
    }
    warnRepeats(summary.results);
    return summary.failed() == 0 ? CliExit::Done : CliExit::Failed;
}
