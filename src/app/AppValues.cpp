/*
 * Gives the build's version text and the process-wide values; the accessors return references to
 * function-local statics, so callers share them and may overwrite them.
 */
#include "AppValues.h"

namespace App {

QString FileVersion()
{
    return QStringLiteral(PRAVIX_VERSION);
}

QString& SERVER()
{
    static QString value = QStringLiteral(PRAVIX_DEFAULT_SERVER);
    return value;
}

QString& Order1C()
{
    static QString value;
    return value;
}

std::array<QString, 6>& USER()
{
    static std::array<QString, 6> value;
    return value;
}

} // namespace App
