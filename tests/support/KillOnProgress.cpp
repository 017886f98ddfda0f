#include "KillOnProgress.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QtGlobal>

KilledRun KillOnProgress(const QString& program, const QStringList& args,
                         const std::function<bool(const QByteArray& out)>& shown, QRandomGenerator& random,
                         int maxDelayUs) {
    KilledRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    if (!process.waitForStarted())
        qFatal("%s did not start", qPrintable(program));
    // A program that never shows its work is ended after a generous while all the same.
    QElapsedTimer waited;
    waited.start();
    while (process.state() == QProcess::Running && waited.elapsed() < 120000) {
        // A millisecond's wait would miss work that shows only briefly, such as a one-step move.
        if (!process.waitForReadyRead(0))
            QThread::usleep(200);
        run.out += process.readAllStandardOutput();
        if (shown(run.out)) {
            run.shown = true;
            break;
        }
    }
    if (run.shown)
        QThread::usleep(random.bounded(quint32(maxDelayUs) + 1));
    process.kill();
    process.waitForFinished(-1);
    run.out += process.readAllStandardOutput();
    run.killed = process.exitStatus() == QProcess::CrashExit;
    return run;
}

QRandomGenerator KillRandom(quint32 fallback) {
    bool ok = false;
    const quint32 given = qEnvironmentVariable("PRAVIX_KILL_SEED").toUInt(&ok);
    const quint32 seed = ok ? given : fallback;
    qInfo("kill moments seeded with %u (PRAVIX_KILL_SEED repeats them)", seed);
    return QRandomGenerator(seed);
}
