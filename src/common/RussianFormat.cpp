/*
 * Puts counts, sizes, rates and durations into Russian words. Numbers go through one shared
 * Russian locale and their nouns through RussianPlural, so the larger formats stay consistent with
 * plain counts.
 */
#include "RussianFormat.h"

#include <QLocale>
#include <cmath>
#include <cstdlib>

namespace {

const QLocale& russian() {
    static const QLocale locale(QLocale::Russian, QLocale::Russia);
    return locale;
}

} // namespace

QString RussianCount(qint64 n, const QString& one, const QString& few, const QString& many) {
    return russian().toString(n) + QLatin1Char(' ') + RussianPlural(n, one, few, many);
}

QString RussianPlural(qint64 n, const QString& one, const QString& few, const QString& many) {
    // The last two digits decide, whatever the sign: 111 leaves 11 and takes many, 121 leaves 21
    // and takes one.
    const qint64 tens = std::llabs(n) % 100;
    const qint64 units = tens % 10;
    // Tested before the units, since 11 to 14 would otherwise pass for 1 to 4.
    if (tens >= 11 && tens <= 14)
        return many;
    if (units == 1)
        return one;
    if (units >= 2 && units <= 4)
        return few;
    return many;
}

QString FormatBytes(qint64 bytes) {
    if (bytes < 1024)
        return RussianCount(bytes, QStringLiteral("байт"), QStringLiteral("байта"), QStringLiteral("байт"));
    if (bytes < 1024 * 1024)
        return russian().toString(bytes / 1024.0, 'f', 1) + QStringLiteral(" КБ");
    return russian().toString(bytes / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" МБ");
}

QString FormatRate(double bytesPerSecond) {
    return FormatBytes(qint64(bytesPerSecond)) + QStringLiteral("/с");
}

QString FormatTimeLeft(double seconds) {
    // A negative time counts as 0. Rounding up comes before the split, so 59.2 seconds become 60
    // and read "1 минута", not "60 секунд".
    const qint64 total = qint64(std::ceil(std::max(0.0, seconds)));
    const qint64 hours = total / 3600;
    const qint64 minutes = total % 3600 / 60;
    const qint64 secs = total % 60;
    const QString minuteText =
        RussianCount(minutes, QStringLiteral("минута"), QStringLiteral("минуты"), QStringLiteral("минут"));
    if (hours > 0) {
        const QString hourText =
            RussianCount(hours, QStringLiteral("час"), QStringLiteral("часа"), QStringLiteral("часов"));
        // Seconds are dropped once there are hours: 3725 gives "1 час 2 минуты".
        return minutes > 0 ? hourText + QLatin1Char(' ') + minuteText : hourText;
    }
    const QString secondText =
        RussianCount(secs, QStringLiteral("секунда"), QStringLiteral("секунды"), QStringLiteral("секунд"));
    if (minutes > 0)
        return secs > 0 ? minuteText + QLatin1Char(' ') + secondText : minuteText;
    return secondText;
}
