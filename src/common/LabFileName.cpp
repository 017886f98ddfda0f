#include "LabFileName.h"

#include "AnsiText.h"

#include <QList>
#include <QStringList>

namespace {

bool holdable(char32_t c) {
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    if (c < 32 || c == 127)
        return false;
    if (c < 128)
        return !forbidden.contains(QChar(char16_t(c)));
    return AnsiText::canSpell(c);
}

// Windows keeps these for its devices, with any extension and whatever the letter case; the
// stem before the first point is compared without the spaces that end it.
bool deviceName(const QString& name) {
    const QString stem = name.section(QLatin1Char('.'), 0, 0);
    qsizetype end = stem.size();
    while (end > 0 && stem.at(end - 1) == QLatin1Char(' '))
        --end;
    const QString device = stem.left(end).toUpper();
    static const QStringList reserved{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    if (reserved.contains(device))
        return true;
    return device.size() == 4 &&
           (device.startsWith(QLatin1String("COM")) || device.startsWith(QLatin1String("LPT"))) &&
           device.at(3).isDigit() && device.at(3).unicode() < 128;
}

} // namespace

QString LabFileName(const QString& name) {
    QString result;
    result.reserve(name.size() + 1);
    for (const char32_t c : name.toUcs4()) {
        if (holdable(c))
            result += QString::fromUcs4(&c, 1);
        else
            result += QLatin1Char('_');
    }
    // Windows drops a name's closing points and spaces, so "a." and "a" would be one file.
    for (qsizetype i = result.size();
         i > 0 && (result.at(i - 1) == QLatin1Char('.') || result.at(i - 1) == QLatin1Char(' ')); --i)
        result[i - 1] = QLatin1Char('_');
    if (deviceName(result))
        result.insert(result.section(QLatin1Char('.'), 0, 0).size(), QLatin1Char('_'));
    return result;
}

QString LabNameKey(const QString& name) {
    return AnsiText::upper(LabFileName(name));
}
