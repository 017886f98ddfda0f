#include "AnsiText.h"

#include <QList>
#include <windows.h>

// Windows converts its own code pages; Qt's converter for a named code page needs ICU, which
// Qt for Windows is built without.

namespace AnsiText {

namespace {

constexpr UINT CodePage = 1251;
constexpr char32_t Sub = 0x1A;

// The bytes of one code point; empty when the code page lacks it. Best-fit mappings ("é" as "e")
// are refused: the text would arrive changed without a sign.
QByteArray encodeOne(char32_t ucs4) {
    if (ucs4 == Sub)
        return {};
    const QString one = QString::fromUcs4(&ucs4, 1);
    char byte[8];
    BOOL usedDefault = FALSE;
    const int size =
        WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS, reinterpret_cast<LPCWCH>(one.utf16()),
                            int(one.size()), byte, int(sizeof byte), nullptr, &usedDefault);
    if (size != 1 || usedDefault)
        return {};
    return QByteArray(byte, 1);
}

} // namespace

QByteArray toAnsi(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const uint code : text.toUcs4()) {
        const char32_t ucs4 = code;
        if (ucs4 < 0x80 && ucs4 != Sub) {
            bytes += char(ucs4);
            continue;
        }
        const QByteArray one = encodeOne(ucs4);
        bytes += one.isEmpty() ? QByteArray(1, '?') : one;
    }
    return bytes;
}

QString fromAnsi(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    const int size = MultiByteToWideChar(CodePage, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    QString text(size, Qt::Uninitialized);
    MultiByteToWideChar(CodePage, 0, bytes.constData(), int(bytes.size()),
                        reinterpret_cast<LPWSTR>(text.data()), size);
    return text;
}

bool canSpell(char32_t ucs4) {
    return ucs4 < 0x80 ? ucs4 != Sub : !encodeOne(ucs4).isEmpty();
}

} // namespace AnsiText
