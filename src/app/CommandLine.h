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
// file of a kind IsImageFile takes is a photo to add, whatever its encoding; everything else,
// also a file of another kind, stays an argument (an order number may match a file's name).
TCommandLine SplitCommandLine(const QList<QByteArray>& rawArguments);
