/*
 * Converts picture files between plain and Blowfish form with a key derived from the build's pass
 * phrase. Decipher and Encipher both run through transform, which opens the source, derives the
 * key and, when deciphering, tests the first bytes before it creates the target. The target is
 * committed only after the cipher has succeeded and the source has been read to its end; otherwise
 * PravixError is thrown.
 */
#include "BigFile.h"

#include "common/AnsiText.h"
#include "common/AppValues.h"
#include "common/CbcStream.h"
#include "common/Crypto.h"
#include "common/DurableFile.h"
#include "common/Errors.h"
#include "common/RawFileNames.h"

#include <QBuffer>
#include <QFile>
#include <limits>

namespace BigFile {

namespace {

constexpr qint64 Unlimited = std::numeric_limits<qint64>::max();

// The first bytes of source deciphered on their own: whole blocks chain from the start as in the
// full stream, so they equal the start of the deciphered file.
QByteArray decipheredStart(QFile& in, const QByteArray& key) {
    // Two 8-byte Blowfish blocks, enough for the longest signature tested, which is 8 bytes. A
    // 5-byte file is read as 5 bytes.
    constexpr qint64 Peek = 16;
    const qint64 size = in.size();
    QByteArray head = in.read(size > Peek ? Peek : size);
    // transform deciphers the same open file afterwards, so it must stand at its start again;
    // otherwise the output would lack the first bytes.
    in.seek(0);
    QBuffer source(&head);
    source.open(QIODevice::ReadOnly);
    QByteArray plain;
    QBuffer target(&plain);
    target.open(QIODevice::WriteOnly);
    CbcStream("Blowfish", key).decrypt(source, target, Unlimited);
    return plain;
}

void transform(const QString& source, const QByteArray& target, bool encrypting) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw PravixError(QStringLiteral("Не удалось открыть файл %1: %2").arg(source, in.errorString()));
    QByteArray key = KeyOf(App::SavePassPhrase());
    // Tested before DurableFile is opened, so a wrong key ends here without a target being
    // started. Enciphering accepts a source of whatever content.
    if (!encrypting && !HasPictureSignature(decipheredStart(in, key))) {
        key.fill('\0');
        throw PravixError(WrongKey);
    }
    DurableFile out(target);
    if (!out.open()) {
        key.fill('\0');
        throw PravixError(out.errorString());
    }
    bool ok = false;
    {
        CbcStream cipher("Blowfish", key);
        key.fill('\0');
        ok = encrypting ? cipher.encrypt(in, out.device(), Unlimited)
                        : cipher.decrypt(in, out.device(), Unlimited);
    }
    // A source that shrinks or fails while it is read must not pass for a whole picture.
    ok = ok && in.atEnd();
    if (!ok) {
        // The source's own error is reported when it has one, otherwise that of the target device.
        const QString reason =
            in.error() != QFileDevice::NoError ? in.errorString() : out.device().errorString();
        const QString what = encrypting ? QStringLiteral("зашифровать") : QStringLiteral("расшифровать");
        throw PravixError(QStringLiteral("Не удалось %1 файл %2: %3").arg(what, source, reason));
    }
    // Output and input are equally long, so the source's size is also the length handed to commit.
    if (!out.commit(in.size()))
        throw PravixError(out.errorString());
}

} // namespace

QByteArray KeyOf(const QString& passPhrase) {
    if (!AnsiText::representable(passPhrase))
        throw PravixError(
            QStringLiteral("Ключевая фраза содержит знаки, которых нет в кодировке Windows-1251"));
    return Crypto::sha1(AnsiText::toAnsi(passPhrase));
}

bool HasPictureSignature(const QByteArray& bytes) {
    // The lengths are explicit because the TIFF signatures contain a zero byte: without them
    // "MM\0*" would end after "MM" and match far more files.
    static const QByteArray signatures[] = {
        QByteArray("\xFF\xD8\xFF", 3),      // JPEG
        QByteArray("\x89PNG\r\n\x1A\n", 8), // PNG
        QByteArray("II*\0", 4),
        QByteArray("MM\0*", 4), // TIFF, both byte orders
        QByteArray("BM", 2),    // BMP
    };
    // Input shorter than a signature does not match it, so empty input gives false.
    for (const QByteArray& signature : signatures)
        if (bytes.startsWith(signature))
            return true;
    return false;
}

void Decipher(const QString& source, const QByteArray& target) {
    transform(source, target, false);
}

void Decipher(const QString& source, const QString& target) {
    transform(source, RawPathOf(target), false);
}

void Encipher(const QString& source, const QString& target) {
    transform(source, RawPathOf(target), true);
}

} // namespace BigFile
