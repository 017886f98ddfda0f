#include "CliCommands.h"
#include "CliPrepareOptions.h"
#include "CliProgress.h"

#include "common/Errors.h"
#include "common/Globals.h"
#include "order/OrderFolder.h"
#include "order/OrderLock.h"
#include "order/ProcessImages.h"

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

} // namespace

int CliAdd(const QStringList& args) {
    QCommandLineParser parser;
    CliPrepareOptions::declare(parser);
    if (!parser.parse(QStringList{QStringLiteral("add")} + args))
        return usageError(parser.errorText());
    CliPrepareOptions options;
    if (const QString wrong = options.read(parser); !wrong.isEmpty())
        return usageError(wrong);
    if (parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("no photos given"));

    // Every failure is reported once, with its reason, on the photo's own line.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
    const QStringList photos = collectPhotos(parser.positionalArguments());
    if (photos.isEmpty())
        QTextStream(stderr) << QStringLiteral("Снимков для добавления не найдено\n");
    TPrepareSummary summary;
    try {
        const OrderLock lock;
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
    return summary.failed() == 0 ? CliExit::Done : CliExit::Failed;
}
