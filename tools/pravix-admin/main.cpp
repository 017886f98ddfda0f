/*
 * Runs the sub-command named by the first argument and returns its result as the process exit
 * code. Each command gets the remaining arguments and shared text streams over stdin, stdout and
 * stderr. A missing or unknown command prints the usage to stderr and returns 2.
 */
#include "AdminCommands.h"

#include "common/Platform.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Platform::useBinaryStandardStreams();
    QCoreApplication::setApplicationName(QStringLiteral("pravix_opt"));
    QTextStream in(stdin);
    QTextStream out(stdout);
    QTextStream err(stderr);
    AdminIO io{in, out, err};
    QStringList args = QCoreApplication::arguments().mid(1);
    // takeFirst also removes the name, so args holds only the command's own arguments; it must not
    // run on an empty list.
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("keygen"))
        return AdminKeygen(args, io);
    if (command == QLatin1String("profile"))
        return AdminProfile(args, io);
    if (command == QLatin1String("verify"))
        return AdminVerify(args, io);
    if (command == QLatin1String("lock"))
        return AdminLock(args, io);
    if (command == QLatin1String("big"))
        return AdminBig(args, io);
    err << AdminUsage();
    return 2;
}
