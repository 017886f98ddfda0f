#pragma once

#include <QString>

class QCommandLineParser;

// How photos are prepared into the order, as add and watch take it: --format F --paper P
// [--qty N] [--fit | --fill].
struct CliPrepareOptions {
    QString format;
    QString paper;
    int cropMode = 1; // 0 fit, 1 fill
    int qty = 1;

    // Declares the options on parser.
    static void declare(QCommandLineParser& parser);
    // Takes the options from a parser that has parsed the arguments; the reason they cannot be
    // used, or an empty string.
    QString read(const QCommandLineParser& parser);
};

// Tells on stderr that the print format cannot be turned into a size, and why.
void CliFormatError(const QString& format, const QString& why);
