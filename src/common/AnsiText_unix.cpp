#include "AnsiText.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

namespace AnsiText {

namespace {

// The codec writes 0x1A (SUB) for a character it cannot spell; read by a lab as a file name, two
// such names become one.
constexpr char Substitute = 0x1A;

// One code point as Windows-1251 bytes: a single byte, or '?' when the code page lacks it.
char encodeOne(QStringEncoder& encoder, char32_t ucs4) {
    const QByteArray bytes = encoder.encode(QString::fromUcs4(&ucs4, 1));
    if (bytes.size() != 1 || bytes.at(0) == Substitute)
        return '?';
    return bytes.at(0);
}

} // namespace

QByteArray toAnsi(const QString& text) {
    // A per-call encoder keeps this safe to call from the preparation workers.
    QStringEncoder encoder("windows-1251");
    QByteArray bytes = encoder.encode(text);
    if (!bytes.contains(Substitute))
        return bytes;
    bytes.clear();
    for (const char32_t ucs4 : text.toUcs4())
        bytes += encodeOne(encoder, ucs4);
    return bytes;
}

QString fromAnsi(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1251");
    return decoder.decode(bytes);
}

bool canSpell(char32_t ucs4) {
    QStringEncoder encoder("windows-1251");
    return encodeOne(encoder, ucs4) != '?' || ucs4 == U'?';
}

} // namespace AnsiText
