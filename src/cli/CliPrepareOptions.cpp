/*
 * Registers the photo options shared by several commands, then checks the parsed values and copies
 * them into the struct, handing back a message instead of throwing when they cannot be used.
 */
#include "CliPrepareOptions.h"

#include "order/OrderOps.h"

#include <QCommandLineParser>
#include <QTextStream>

void CliPrepareOptions::declare(QCommandLineParser& parser) {
    // The default "1" for qty lets read convert the value without asking whether the option was
    // given.
    parser.addOptions(
        {QCommandLineOption(QStringLiteral("format"), QString(), QStringLiteral("F")),
         QCommandLineOption(QStringLiteral("paper"), QString(), QStringLiteral("P")),
         QCommandLineOption(QStringLiteral("qty"), QString(), QStringLiteral("N"), QStringLiteral("1")),
         QCommandLineOption(QStringLiteral("fit")), QCommandLineOption(QStringLiteral("fill"))});
}

QString CliPrepareOptions::read(const QCommandLineParser& parser) {
    if (!parser.isSet(QStringLiteral("format")) || !parser.isSet(QStringLiteral("paper")))
        return QStringLiteral("--format and --paper are required");
    const bool fit = parser.isSet(QStringLiteral("fit"));
    if (fit && parser.isSet(QStringLiteral("fill")))
        return QStringLiteral("--fit and --fill exclude each other");
    bool ok = false;
    // Overwritten before the range check, so a refused read can leave the rejected number here, or
    // 0 for text such as "abc"; the other fields keep their earlier values.
    qty = parser.value(QStringLiteral("qty")).toInt(&ok);
    if (!ok || qty < MinQty || qty > MaxQty)
        return QStringLiteral("--qty must be a number from %1 to %2").arg(MinQty).arg(MaxQty);
    format = parser.value(QStringLiteral("format"));
    paper = parser.value(QStringLiteral("paper"));
    // --fill only spells out the default; it matters solely for the conflict check above.
    cropMode = fit ? 0 : 1;
    return QString();
}

void CliFormatError(const QString& format, const QString& why) {
    QTextStream(stderr)
        << QStringLiteral("Формат печати \"%1\" не переводится в размер: %2\n").arg(format, why);
}
