#include "CliCommands.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pravix_opt"));
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        QTextStream(stderr) << CliUsage();
        return CliExit::Usage;
    }
    const QString command = args.takeFirst();
    return RunCliCommand(command, args);
}
