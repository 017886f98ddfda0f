#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a finished program left behind.
struct ProcessRun {
    int exitCode = -1; // -1 when it crashed or did not finish in time
    QByteArray out;
    QByteArray err;
};

// Runs program with args in the test's environment, feeding input to its stdin; a program
// that has not finished after 30 s is killed.
ProcessRun RunProcess(const QString& program, const QStringList& args, const QByteArray& input = {});
