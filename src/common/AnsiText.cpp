#include "AnsiText.h"

namespace AnsiText {

bool representable(const QString& text) {
    // The encoder writes a substitute for a character it cannot spell; the way back shows it.
    return fromAnsi(toAnsi(text)) == text;
}

QString upper(const QString& text) {
    return text.toUpper();
}

} // namespace AnsiText
