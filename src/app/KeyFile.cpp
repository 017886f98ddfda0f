/*
 * Converts key pairs to key file text and back, and generates new ones. read passes the file's
 * content to parse, which collects E, N and D as raw bytes; format writes such bytes as
 * hexadecimal, so a complete key pair survives the round trip.
 */
#include "KeyFile.h"

#include <QFile>
#include <QList>
#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/numthry.h>
#include <cctype>

namespace KeyFile {

namespace {

constexpr size_t ModulusBits = 360;
constexpr size_t ExponentBytes = 6;

// Pads with zero bytes in front to the fixed width; encode_1363 throws if the value does not fit.
QByteArray encode(const Botan::BigInt& value, size_t bytes) {
    const auto out = Botan::BigInt::encode_1363(value, bytes);
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
}

// Needed before QByteArray::fromHex, which skips invalid characters instead of reporting them.
bool isHex(const QByteArray& text) {
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

std::optional<App::TKeyMaterial> parse(const QByteArray& text, QString* error) {
    App::TKeyMaterial keys;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        const QByteArray name = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        // Names are case-sensitive, and a repeated name overwrites the earlier value: E=03
        // followed by E=05 leaves the single byte 05.
        QByteArray* slot = name == "E" ? &keys.E : name == "N" ? &keys.N : name == "D" ? &keys.D : nullptr;
        if (eq < 0 || !slot || !isHex(value)) {
            // The message quotes the name but not the value, which is secret for D.
            if (error)
                *error = QStringLiteral("bad key file line: %1").arg(QString::fromLatin1(name));
            return std::nullopt;
        }
        *slot = QByteArray::fromHex(value);
    }
    if (keys.E.isEmpty() || keys.N.isEmpty() || keys.D.isEmpty()) {
        if (error)
            *error = QStringLiteral("key file needs the lines E=, N= and D=");
        return std::nullopt;
    }
    return keys;
}

std::optional<App::TKeyMaterial> read(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return parse(file.read(64 * 1024), error);
}

QByteArray format(const App::TKeyMaterial& keys, const QString& comment) {
    QByteArray text;
    // Each comment line gets its own '#', so a line break in the comment cannot start a line that
    // parse would take for a key.
    for (const QString& line : comment.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        text += "# " + line.toUtf8() + '\n';
    text += "E=" + keys.E.toHex().toUpper() + '\n';
    text += "N=" + keys.N.toHex().toUpper() + '\n';
    text += "D=" + keys.D.toHex().toUpper() + '\n';
    return text;
}

App::TKeyMaterial generate() {
    Botan::AutoSeeded_RNG rng;
    for (;;) {
        Botan::BigInt e(rng, ExponentBytes * 8);
        // The top bit keeps E at its full 48 bits. The low bit makes it odd: p - 1 and q - 1 are
        // even, so an even E would have no inverse.
        e.set_bit(ExponentBytes * 8 - 1);
        e.set_bit(0);
        const Botan::BigInt p = Botan::random_prime(rng, ModulusBits / 2, e);
        const Botan::BigInt q = Botan::random_prime(rng, ModulusBits / 2, e);
        const Botan::BigInt n = p * q;
        // Two 180-bit factors can give a product of 359 or 360 bits; only the full width is kept.
        if (p == q || n.bits() != ModulusBits)
            continue;
        // The inverse modulo the least common multiple is enough to undo E, and it is smaller than
        // N, so it fits the same 45 bytes.
        const Botan::BigInt lambda = Botan::lcm(p - 1, q - 1);
        const Botan::BigInt d = Botan::inverse_mod(e, lambda);
        if (d.is_zero())
            continue;
        return {encode(e, ExponentBytes), encode(n, ModulusBits / 8), encode(d, ModulusBits / 8)};
    }
}

} // namespace KeyFile
