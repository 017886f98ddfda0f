#include "FormatProps.h"

#include "common/AnsiText.h"

#include <QRegularExpression>
#include <cmath>
#include <map>

namespace {

// Nominal print sizes in centimetres and the print edge the labs cut them to, in millimetres.
const std::map<int, int> millimetres = {{9, 89},   {10, 102}, {11, 114}, {13, 127}, {15, 152}, {18, 178},
                                        {20, 203}, {21, 210}, {22, 216}, {23, 228}, {25, 254}, {30, 305},
                                        {40, 406}, {45, 457}, {60, 610}, {90, 914}};

int toInteger(const QString& text) {
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    const int value = wholeNumber.match(text).hasMatch() ? text.toInt(&ok) : 0;
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

// Rounds to the nearest pixel, halves to even, in extended precision.
float side(const QString& text, int resolution) {
    const int number = toInteger(text);
    const auto known = millimetres.find(number);
    const long double exact = known != millimetres.end()
                                  ? static_cast<long double>(resolution) * known->second / 25.4L
                                  : static_cast<long double>(number) * resolution / 2.54L;
    const long double pixels = std::nearbyint(exact);
    // A side without pixels cannot become a print canvas.
    if (pixels < 1)
        throw EConvertError(QStringLiteral("'%1' gives no print size").arg(text));
    return static_cast<float>(pixels);
}

} // namespace

TFormatProps GetFormatProps(const QString& PaperFormat, int PrinterResolution) {
    // Only the Latin letter separates; upper-casing makes "X" and "x" the same.
    const qsizetype x = AnsiText::upper(PaperFormat).indexOf(QLatin1Char('X'));
    const QString a = x < 0 ? QString() : PaperFormat.left(x);
    const QString b = x < 0 ? PaperFormat : PaperFormat.mid(x + 1);
    TFormatProps result;
    result.X = side(a, PrinterResolution);
    result.Y = side(b, PrinterResolution);
    return result;
}
