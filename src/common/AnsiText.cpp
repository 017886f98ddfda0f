#include "AnsiText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace AnsiText {

QByteArray toAnsi(const QString& text) {
    // A per-call encoder keeps this safe to call from the preparation workers.
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
}

bool representable(const QString& text) {
    // The encoder writes a substitute for a character it cannot spell; the way back shows it.
    return fromAnsi(toAnsi(text)) == text;
}

QString fromAnsi(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1251");
    return decoder.decode(bytes);
}

QString upper(const QString& text) {
    return text.toUpper();
}

} // namespace AnsiText
