#include "AnsiText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace AnsiText {

QByteArray toAnsi(const QString& text) {
    // A per-call encoder keeps this safe to call from the preparation workers.
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
}

QString fromAnsi(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1251");
    return decoder.decode(bytes);
}

QString upper(const QString& text) {
    return text.toUpper();
}

} // namespace AnsiText
