#include "CommandLine.h"

#include "common/RawFileNames.h"
#include "order/OrderFolder.h"

#include <QFile>
#include <QFileInfo>

TCommandLine SplitCommandLine(const QList<QByteArray>& rawArguments) {
    TCommandLine result;
    for (const QByteArray& raw : rawArguments) {
        const QString path = PathForRawName(raw);
        if (!path.isEmpty() && QFileInfo(path).isFile() && IsImageFile(path))
            result.photos << QFileInfo(path).absoluteFilePath();
        else
            result.arguments << PathOfRaw(raw);
    }
    return result;
}
