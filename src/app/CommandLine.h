#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// The program's command line: photos opened with it (from the desktop entry or a file
// manager) and the remaining arguments, of which exactly one is the accounting order number.
struct TCommandLine {
    QStringList photos;
    QStringList arguments;
};

// Splits the raw arguments (without the program name): an argument that names an existing
// file is a photo to add, whatever its encoding; everything else stays an argument.
TCommandLine SplitCommandLine(const QList<QByteArray>& rawArguments);
