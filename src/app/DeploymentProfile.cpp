/*
 * Reads and writes the profile: a length-prefixed signature, then the signed region made of a
 * length-prefixed encrypted body key and the encrypted record. Reading leaves verification and
 * decryption to RSAVerifyAndDecryptStream and then parses the strings from the decrypted body in
 * memory. Writing builds the same layers from the inside out, because the signature covers bytes
 * that are already encrypted.
 */
#include "DeploymentProfile.h"

#include "IdeaCbc.h"
#include "RSA.h"
#include "common/AnsiText.h"
#include "common/Crypto.h"

#include <QBuffer>
#include <QtEndian>
#include <botan/auto_rng.h>

namespace DeploymentProfile {

namespace {

QByteArray lengthBytes(qsizetype length) {
    QByteArray raw(4, '\0');
    qToLittleEndian<qint32>(static_cast<qint32>(length), raw.data());
    return raw;
}

QByteArray lengthPrefixed(const QByteArray& bytes) {
    return lengthBytes(bytes.size()) + bytes;
}

// One record string: a 4-byte length and that many bytes, all within the body.
bool readString(QIODevice& in, QByteArray& out) {
    const QByteArray raw = in.read(4);
    if (raw.size() != 4)
        return false;
    const qint32 length = qFromLittleEndian<qint32>(raw.constData());
    // The length is compared with the bytes left before the read, so 2000000000 in a short body is
    // refused without a buffer of that size.
    if (length < 0 || length > in.bytesAvailable())
        return false;
    out = in.read(length);
    return out.size() == length;
}

// Whether the signature over the signed region holds, whatever follows it.
bool signatureHolds(QIODevice& in, const App::TKeyMaterial& keys) {
    const QByteArray head = in.read(4);
    if (head.size() != 4)
        return false;
    const qint32 l1 = qFromLittleEndian<qint32>(head.constData());
    if (l1 < 0 || l1 > in.bytesAvailable())
        return false;
    const QByteArray signature = in.read(l1);
    return RSAVerifyStream(in, signature, keys.E, keys.N);
}

// The key text is the 32 hexadecimal characters for 16 random bytes; IdeaCbc hashes those
// characters, not the raw bytes.
QByteArray randomBodyKey() {
    Botan::AutoSeeded_RNG rng;
    QByteArray raw(16, '\0');
    rng.randomize(reinterpret_cast<uint8_t*>(raw.data()), static_cast<size_t>(raw.size()));
    return raw.toHex();
}

} // namespace

TReadResult read(QIODevice& in, const App::TKeyMaterial& keys) {
    TReadResult result;
    const qint64 start = in.pos();
    QBuffer body;
    body.open(QIODevice::ReadWrite);
    if (!RSAVerifyAndDecryptStream(in, body, keys.D, keys.E, keys.N)) {
        // The failed call does not tell which step failed, so the stream goes back to its start
        // and the signature alone is checked again; if it holds, the fault lies behind it. When
        // the seek fails, the status keeps its initial BadSignature.
        if (in.seek(start) && signatureHolds(in, keys))
            result.status = Status::Malformed;
        return result;
    }
    QByteArray host;
    if (!readString(body, host)) {
        result.status = Status::Malformed;
        return result;
    }
    for (int i = 0; i < ExtraStrings; ++i) {
        QByteArray extra;
        if (!readString(body, extra)) {
            result.status = Status::Malformed;
            return result;
        }
        result.record.extra << AnsiText::fromAnsi(extra);
    }
    // The host is stored only after all strings were read, so a Malformed result may carry some
    // extra strings but never a host.
    result.record.host = AnsiText::fromAnsi(host);
    result.status = Status::Ok;
    return result;
}

TReadResult read(const QByteArray& bytes, const App::TKeyMaterial& keys) {
    // QBuffer needs a non-const array, which must live as long as the buffer does.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return read(buffer, keys);
}

QByteArray write(const TProfileRecord& record, const App::TKeyMaterial& keys) {
    QByteArray plain = lengthPrefixed(AnsiText::toAnsi(record.host));
    // value(i) gives an empty string past the end of the list, so a short list is filled up with
    // zero lengths and a longer one is cut at ExtraStrings.
    for (int i = 0; i < ExtraStrings; ++i)
        plain += lengthPrefixed(AnsiText::toAnsi(record.extra.value(i)));

    const QByteArray bodyKey = randomBodyKey();
    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    QByteArray encrypted;
    QBuffer out(&encrypted);
    out.open(QIODevice::WriteOnly);
    IdeaCbc(bodyKey).encrypt(in, out, MaxProfileBody);

    const QByteArray signedRegion = lengthPrefixed(RSAEncodeStr(keys.E, keys.N, bodyKey)) + encrypted;
    const QByteArray signature = RSASignStr(keys.D, keys.N, Crypto::md5(signedRegion));
    return lengthPrefixed(signature) + signedRegion;
}

QString describe(Status status) {
    switch (status) {
    case Status::Ok:
        return QStringLiteral("valid");
    case Status::BadSignature:
        return QStringLiteral("signature does not match this key pair");
    case Status::Malformed:
        return QStringLiteral("signed, but its lengths or record are broken");
    }
    return {};
}

} // namespace DeploymentProfile
