/*
 * Replaces what the lab cannot store, then builds the comparison key from that result, so "a?.jpg"
 * and "a*.jpg" share one key.
 */
#include "LabFileName.h"

#include "AnsiText.h"

#include <QList>

namespace {

bool holdable(char32_t c) {
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    if (c < 32 || c == 127)
        return false;
    if (c < 128)
        return !forbidden.contains(QChar(char16_t(c)));
    return AnsiText::canSpell(c);
}

} // namespace

QString LabFileName(const QString& name) {
    QString result;
    result.reserve(name.size());
    // By code points, so a refused surrogate pair gives one "_", not two.
    for (const char32_t c : name.toUcs4()) {
        if (holdable(c))
            result += QString::fromUcs4(&c, 1);
        else
            result += QLatin1Char('_');
    }
    return result;
}

QString LabNameKey(const QString& name) {
    return AnsiText::upper(LabFileName(name));
}
