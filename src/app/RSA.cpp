/*
 * Does the RSA arithmetic of the profile. A signature is one modular power of the message's
 * integer, while the body key passes through a block scheme worked on strings of '0' and '1'.
 * RSAVerifyAndDecryptStream hashes everything after the signature, returns to the start of that
 * region and decrypts only if the check held. With k as the bit length of N, encoding turns each k
 * - 1 plain bits into k cipher bits, and decoding reverses this and takes the text behind a 111
 * marker.
 */
#include "RSA.h"

#include "IdeaCbc.h"

#include <QBuffer>
#include <QtEndian>
#include <botan/bigint.h>
#include <botan/hash.h>
#include <botan/numthry.h>
#include <string>

namespace {

// Longest encrypted body key accepted: far more than any body key needs.
constexpr qint32 MaxKeyLength = 64 * 1024;

// An empty string gives zero, which validKeys refuses as a modulus.
Botan::BigInt toBigInt(const QByteArray& bytes) {
    return Botan::BigInt(reinterpret_cast<const uint8_t*>(bytes.constData()),
                         static_cast<size_t>(bytes.size()));
}

// Gives the shortest encoding, without leading zero bytes, so a signature can be shorter than N.
QByteArray fromBigInt(const Botan::BigInt& value) {
    const auto bytes = Botan::BigInt::encode(value);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Bits of the bytes, most significant first, eight per byte.
std::string toBits(const QByteArray& bytes) {
    std::string bits;
    bits.reserve(static_cast<size_t>(bytes.size()) * 8);
    for (const char c : bytes)
        for (int i = 7; i >= 0; --i)
            bits += (static_cast<uint8_t>(c) >> i) & 1 ? '1' : '0';
    return bits;
}

// The value in base 2 without leading zeros ("0" for zero).
std::string toBits(const Botan::BigInt& value) {
    std::string bits = toBits(fromBigInt(value));
    const size_t first = bits.find('1');
    return first == std::string::npos ? std::string("0") : bits.substr(first);
}

// Shifts left once per character and adds the bit: "101" passes through 1, 2 and 5. An empty
// string gives zero.
Botan::BigInt fromBits(const std::string& bits) {
    Botan::BigInt value;
    for (const char c : bits) {
        value <<= 1;
        if (c == '1')
            value += 1;
    }
    return value;
}

// Zeros go in front, so the number stays the same: "101" padded to 8 becomes "00000101". A size
// that is already a multiple, also zero, is left alone.
std::string padTo(std::string bits, size_t multiple) {
    const size_t rest = bits.size() % multiple;
    if (rest != 0)
        bits.insert(0, multiple - rest, '0');
    return bits;
}

// Nine ones are first padded to 0000000111111111 and give the bytes 01 FF; bit i lands in byte i /
// 8, counted from its top bit.
QByteArray bitsToBytes(const std::string& bits) {
    const std::string padded = padTo(bits, 8);
    QByteArray bytes(static_cast<qsizetype>(padded.size() / 8), '\0');
    for (size_t i = 0; i < padded.size(); ++i)
        if (padded[i] == '1')
            bytes[static_cast<qsizetype>(i / 8)] =
                static_cast<char>(bytes[static_cast<qsizetype>(i / 8)] | (0x80 >> (i % 8)));
    return bytes;
}

// Reads a 32-bit signed little-endian length; false at the end of the stream.
bool readLength(QIODevice& in, qint32& length) {
    const QByteArray raw = in.read(4);
    if (raw.size() != 4)
        return false;
    length = qFromLittleEndian<qint32>(raw.constData());
    return true;
}

// From four bits on, a plain block of k - 1 bits is at least as long as the three-bit marker. A
// modulus of zero or one bit would make the padding or the reduction divide by zero.
bool validKeys(const Botan::BigInt& n) {
    return n.bits() > 3;
}

} // namespace

bool RSAVerifyAndDecryptStream(QIODevice& Encrypted, QBuffer& Decrypted, const QByteArray& SecureKey,
                               const QByteArray& OpenKey1, const QByteArray& OpenKey2) {
    qint32 l1 = 0;
    if (!readLength(Encrypted, l1) || l1 < 0 || l1 > Encrypted.bytesAvailable())
        return false;
    const QByteArray signature = Encrypted.read(l1);
    if (signature.size() != l1)
        return false;
    // Verification reads to the end of the stream, so the place where decryption has to start is
    // remembered here.
    const qint64 signedStart = Encrypted.pos();
    if (!RSAVerifyStream(Encrypted, signature, OpenKey1, OpenKey2))
        return false;
    if (!Encrypted.seek(signedStart))
        return false;
    if (!Decrypted.isOpen() && !Decrypted.open(QIODevice::ReadWrite))
        return false;
    if (!RSADecryptStream(Encrypted, Decrypted, SecureKey, OpenKey2))
        return false;
    // Decryption leaves the position behind the last byte written, while the caller reads from the
    // start.
    return Decrypted.seek(0);
}

bool RSAVerifyStream(QIODevice& InputStream, const QByteArray& Signature, const QByteArray& OpenKey1,
                     const QByteArray& OpenKey2) {
    auto hash = Botan::HashFunction::create_or_throw("MD5");
    // Hashes in pieces of 8192 bytes, so a large stream is not held in memory; the stream is left
    // at its end.
    for (;;) {
        const QByteArray piece = InputStream.read(8192);
        if (piece.isEmpty())
            break;
        hash->update(reinterpret_cast<const uint8_t*>(piece.constData()), static_cast<size_t>(piece.size()));
    }
    const auto digest = hash->final();
    return RSAVerifySignature(
        OpenKey1, OpenKey2, Signature,
        QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(digest.size())));
}

bool RSAVerifySignature(const QByteArray& OpenKey1, const QByteArray& OpenKey2, const QByteArray& Signature,
                        const QByteArray& MessageStr) {
    const Botan::BigInt n = toBigInt(OpenKey2);
    if (!validKeys(n))
        return false;
    const Botan::BigInt s = toBigInt(Signature);
    // The digest is reduced modulo N just as RSASignStr does, so both sides agree even when N is
    // shorter than the 128-bit digest.
    return Botan::power_mod(s % n, toBigInt(OpenKey1), n) == toBigInt(MessageStr) % n;
}

bool RSADecryptStream(QIODevice& InputStream, QIODevice& OutputStream, const QByteArray& SecureKey,
                      const QByteArray& OpenKey2) {
    qint32 l2 = 0;
    // readLength must come first, as the other tests use the l2 it sets. The cap also bounds
    // RSADecodeStr, which spends eight characters on each byte: at most 524288 for 64 KiB.
    if (!readLength(InputStream, l2) || l2 < 0 || l2 > MaxKeyLength || l2 > InputStream.bytesAvailable())
        return false;
    const QByteArray encryptedKey = InputStream.read(l2);
    if (encryptedKey.size() != l2)
        return false;
    IdeaCbc cipher(RSADecodeStr(SecureKey, OpenKey2, encryptedKey));
    return cipher.decrypt(InputStream, OutputStream, MaxProfileBody);
}

QByteArray RSADecodeStr(const QByteArray& SecureKey, const QByteArray& OpenKey2,
                        const QByteArray& SourceStr) {
    const Botan::BigInt n = toBigInt(OpenKey2);
    if (!validKeys(n))
        return {};
    const Botan::BigInt d = toBigInt(SecureKey);
    const size_t k = n.bits();
    std::string input = toBits(SourceStr);
    // Packing into bytes may have put extra zeros in front, so they are dropped and the length is
    // restored to whole blocks. With k = 10, one block travels as 16 bits; stripping and padding
    // give back its 10. Input without any '1' makes find return npos, and min turns that into
    // erasing everything.
    input.erase(0, std::min(input.find('1'), input.size()));
    input = padTo(input, k);
    std::string plain;
    for (size_t pos = 0; pos < input.size(); pos += k) {
        const Botan::BigInt c = fromBits(input.substr(pos, k));
        const Botan::BigInt m = c.is_zero() ? Botan::BigInt(0) : Botan::power_mod(c, d, n);
        // toBits drops leading zeros, so each block is widened again; otherwise the blocks after
        // it would shift.
        plain += padTo(toBits(m), k - 1);
    }
    // Only zeros stand before the marker, so the first 111 is the marker even if the text begins
    // with ones: for the byte FF the string ends in eleven ones, and eight remain after it.
    // Without a marker the result is empty.
    const size_t marker = plain.find("111");
    return marker == std::string::npos ? QByteArray() : bitsToBytes(plain.substr(marker + 3));
}

QByteArray RSAEncodeStr(const QByteArray& OpenKey1, const QByteArray& OpenKey2, const QByteArray& SourceStr) {
    const Botan::BigInt n = toBigInt(OpenKey2);
    if (!validKeys(n))
        return {};
    const Botan::BigInt e = toBigInt(OpenKey1);
    const size_t k = n.bits();
    // The marker separates the zeros of the padding from those that begin the text. A 32-character
    // body key makes 259 bits, which a 360-bit N pads to a single block of 359.
    const std::string plain = padTo("111" + toBits(SourceStr), k - 1);
    std::string cipher;
    for (size_t pos = 0; pos < plain.size(); pos += k - 1) {
        const Botan::BigInt m = fromBits(plain.substr(pos, k - 1));
        // A block of k - 1 bits is always smaller than N, so it can be recovered, but its power
        // may need all k bits. The fixed width lets the decoder find the block borders.
        cipher += padTo(toBits(Botan::power_mod(m, e, n)), k);
    }
    return bitsToBytes(cipher);
}

QByteArray RSASignStr(const QByteArray& SecureKey, const QByteArray& OpenKey2, const QByteArray& MessageStr) {
    const Botan::BigInt n = toBigInt(OpenKey2);
    if (!validKeys(n))
        return {};
    return fromBigInt(Botan::power_mod(toBigInt(MessageStr) % n, toBigInt(SecureKey), n));
}
