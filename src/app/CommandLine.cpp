/*
 * Sorts raw arguments by what each names on disk.
 */
#include "CommandLine.h"

#include "common/RawFileNames.h"

#include <QFile>
#include <QFileInfo>

TCommandLine SplitCommandLine(const QList<QByteArray>& rawArguments) {
    TCommandLine result;
    for (const QByteArray& raw : rawArguments) {
        const QString path = PathForRawName(raw);
        const QFileInfo info(path);
        // With 1234 as the argument, a folder of that name goes to photos, while a file named 1234
        // has no dot and leaves it an argument.
        if (!path.isEmpty() &&
            (info.isDir() || (info.isFile() && info.fileName().contains(QLatin1Char('.')))))
            result.photos << info.absoluteFilePath();
        else
            result.arguments << PathOfRaw(raw);
    }
    return result;
}
