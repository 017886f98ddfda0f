#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <functional>

// One run of a program killed with SIGKILL once its work shows.
struct KilledRun {
    bool shown = false;  // the work showed while the program ran
    bool killed = false; // the kill ended it: it had not finished by itself
    QByteArray out;
};

// Runs program and kills it once shown(out so far) holds and a further random delay of up to
// maxDelayUs microseconds (from random) has passed. shown is asked as often as the test can, so
// the kill follows the program's own progress, not a guess of how long it takes.
KilledRun KillOnProgress(const QString& program, const QStringList& args,
                         const std::function<bool(const QByteArray& out)>& shown, QRandomGenerator& random,
                         int maxDelayUs);

// The random source of a kill test: seeded from PRAVIX_KILL_SEED when set, else from fallback,
// so that a failing run can be repeated; the value used is logged.
QRandomGenerator KillRandom(quint32 fallback);
