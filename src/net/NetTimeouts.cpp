/*
 * Parses the environment variable on the first call of NetTimeouts() and hands out one shared
 * object from then on, so later changes of the variable have no effect.
 */
#include "NetTimeouts.h"

#include <QByteArray>
#include <QList>

namespace {

TNetTimeouts fromEnvironment() {
    TNetTimeouts timeouts;
    for (const QByteArray& item : qgetenv("PRAVIX_TIMEOUTS").split(',')) {
        const qsizetype eq = item.indexOf('=');
        bool ok = false;
        const int value = item.mid(eq + 1).trimmed().toInt(&ok);
        // Text without "=" gives eq -1 and is skipped, as is an empty name; "idle=2s" fails toInt
        // and keeps the default.
        if (eq <= 0 || !ok || value < 0)
            continue;
        const QByteArray name = item.left(eq).trimmed();
        if (name == "idle")
            timeouts.idleMs = value;
        else if (name == "closing")
            timeouts.closingMs = value;
        else if (name == "picture")
            timeouts.pictureMs = value;
    }
    return timeouts;
}

} // namespace

TNetTimeouts& NetTimeouts() {
    static TNetTimeouts timeouts = fromEnvironment();
    return timeouts;
}
