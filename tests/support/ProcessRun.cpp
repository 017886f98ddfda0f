/*
 * Runs one program to its end, blocking the caller, and collects its output.
 */
#include "ProcessRun.h"

#include <QProcess>

ProcessRun RunProcess(const QString& program, const QStringList& args, const QByteArray& input) {
    QProcess process;
    process.start(program, args);
    process.write(input);
    // A program that reads its input to the end would otherwise wait until the timeout.
    process.closeWriteChannel();
    ProcessRun run;
    // This also fails when the program could not start.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
