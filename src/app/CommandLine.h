#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// The program's command line: what was opened with it (from the desktop entry or a file
// manager) and the remaining arguments, of which exactly one is the accounting order number.
struct TCommandLine {
    // Photos, folders of photos, and other files the window is to refuse with a word.
    QStringList photos;
    QStringList arguments;
};

// Splits the raw arguments (without the program name), whatever their encoding: an argument that
// names an existing folder, or an existing file whose name has an extension, is given to the
// window to add; everything else stays an argument (an order number may match the name of a
// file, one without an extension).
TCommandLine SplitCommandLine(const QList<QByteArray>& rawArguments);
