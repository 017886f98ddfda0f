/*
 * Changes the order from the command line: sets a quantity, deletes entries or clears everything.
 * Each command checks the form of its arguments first, then works under an OrderLock held to the
 * end of the try block, and hands a PravixError to CliFailed. Indices count from 0 in a listing
 * taken under that lock.
 */
#include "CliCommands.h"

#include "common/Errors.h"
#include "order/OrderFolder.h"
#include "order/OrderLock.h"
#include "order/OrderOps.h"

#include <QTextStream>

namespace {

// False for text that is not a whole number or does not fit an int, such as "3x"; value is then 0.
bool parseNumber(const QString& text, int& value) {
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

// The listed entry at a grid index; empty (and the reason printed) when there is none.
QString entryAt(const QStringList& entries, int index) {
    if (index >= 0 && index < entries.size())
        return entries.at(index);
    QTextStream(stderr)
        << QStringLiteral("В заказе нет снимка с номером %1 (снимков: %2)\n").arg(index).arg(entries.size());
    return QString();
}

} // namespace

int CliQty(const QStringList& args) {
    int index = 0, qty = 0;
    if (args.size() != 2 || !parseNumber(args.at(0), index) || !parseNumber(args.at(1), qty) ||
        qty < MinQty || qty > MaxQty)
        return CliUsageError();
    try {
        const OrderLock lock;
        const QString entry = entryAt(ListOrder(OrderFolder()), index);
        if (entry.isEmpty())
            return CliExit::Failed;
        ChangeQty(entry, qty);
    } catch (const PravixError& e) {
        return CliFailed(e);
    }
    return CliExit::Done;
}

int CliDelete(const QStringList& args) {
    if (args.isEmpty())
        return CliUsageError();
    QList<int> indices;
    for (const QString& arg : args) {
        int index = 0;
        if (!parseNumber(arg, index))
            return CliUsageError();
        indices.append(index);
    }
    QStringList left;
    try {
        const OrderLock lock;
        // Every index names an entry of one listing, taken before anything is deleted.
        const QStringList entries = ListOrder(OrderFolder());
        QStringList selected;
        // All indices are resolved before the deletion, so one bad index leaves the order
        // untouched: "0 9" in an order of three deletes nothing.
        for (int index : indices) {
            const QString entry = entryAt(entries, index);
            if (entry.isEmpty())
                return CliExit::Failed;
            selected.append(entry);
        }
        left = DeletePictures(selected);
    } catch (const PravixError& e) {
        return CliFailed(e);
    }
    // The paths that could not be deleted, printed after the lock is released; a single one makes
    // the command fail.
    for (const QString& path : left)
        QTextStream(stderr) << QStringLiteral("Не удалось удалить файл %1\n").arg(path);
    return left.isEmpty() ? CliExit::Done : CliExit::Failed;
}

int CliClear(const QStringList& args) {
    if (!args.isEmpty())
        return CliUsageError();
    QString error;
    try {
        const OrderLock lock;
        // Trouble can come back as text or as an exception, so both are handled; empty text means
        // success.
        error = ClearOrder(OrderFolder());
    } catch (const PravixError& e) {
        return CliFailed(e);
    }
    if (error.isEmpty())
        return CliExit::Done;
    QTextStream(stderr) << error << '\n';
    return CliExit::Failed;
}
