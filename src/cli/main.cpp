#include "CliCommands.h"
#include "CliManual.h"

#include "common/Platform.h"
#include "common/RawFileNames.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Platform::useBinaryStandardStreams();
    QCoreApplication::setApplicationName(QStringLiteral("pravix_opt"));
    // Qt's own argument list cannot carry a path whose bytes are not valid in the system's
    // encoding; such a path that names a file or folder is replaced by one that opens it.
    QStringList args;
    for (const QByteArray& raw : Platform::rawArguments(argc, argv)) {
        const QString path = PathForRawName(raw);
        args << (!path.isEmpty() && QFileInfo::exists(path) ? path : PathOfRaw(raw));
    }
    if (args.isEmpty())
        return CliUsageError();
    const QString command = args.takeFirst();
    const QList<std::pair<QString, QString (*)()>> texts = {
        {QStringLiteral("--help"), CliHelp},
        {QStringLiteral("-h"), CliHelp},
        {QStringLiteral("--man"), CliManPage},
        {QStringLiteral("--bash-completion"), CliBashCompletion}};
    for (const auto& [option, text] : texts)
        if (command == option) {
            if (!args.isEmpty())
                return CliUsageError();
            QTextStream(stdout) << text();
            return CliExit::Done;
        }
    return RunCliCommand(command, args);
}
