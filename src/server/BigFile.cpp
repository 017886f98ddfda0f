/*
 * Turns a ".big" file into a plain picture or back, with both directions sharing transform. The
 * source is streamed through the cipher into a QSaveFile, so the target path changes only at
 * commit. Any earlier failure throws and leaves whatever was there before.
 */
#include "BigFile.h"

#include "common/AnsiText.h"
#include "common/AppValues.h"
#include "common/CbcStream.h"
#include "common/Crypto.h"
#include "common/Errors.h"

#include <QFile>
#include <QSaveFile>
#include <limits>

namespace BigFile {

namespace {

void transform(const QString& source, const QString& target, bool encrypting) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw PravixError(QStringLiteral("Не удалось открыть файл %1: %2").arg(source, in.errorString()));
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw PravixError(QStringLiteral("Не удалось создать файл %1: %2").arg(target, out.errorString()));
    QByteArray key = KeyOf(App::SavePassPhrase());
    bool ok = false;
    {
        // The key is wiped as soon as the cipher has been built from it, and the inner block ends
        // the cipher's life before the result is judged.
        CbcStream cipher("Blowfish", key);
        key.fill('\0');
        const qint64 unlimited = std::numeric_limits<qint64>::max();
        ok = encrypting ? cipher.encrypt(in, out, unlimited) : cipher.decrypt(in, out, unlimited);
    }
    // A source that shrinks or fails while it is read must not pass for a whole picture.
    ok = ok && out.size() == in.size() && in.atEnd();
    if (!ok) {
        // The reason is read before cancelWriting, which puts an error of its own on out.
        const QString reason = in.error() != QFileDevice::NoError ? in.errorString() : out.errorString();
        out.cancelWriting();
        const QString what = encrypting ? QStringLiteral("зашифровать") : QStringLiteral("расшифровать");
        throw PravixError(QStringLiteral("Не удалось %1 файл %2: %3").arg(what, source, reason));
    }
    if (!out.commit())
        throw PravixError(QStringLiteral("Не удалось записать файл %1: %2").arg(target, out.errorString()));
}

} // namespace

// Hashes the ANSI bytes, not QString's UTF-16: another encoding of the same phrase would give
// another key.
QByteArray KeyOf(const QString& passPhrase) {
    return Crypto::sha1(AnsiText::toAnsi(passPhrase));
}

void Decipher(const QString& source, const QString& target) {
    transform(source, target, false);
}

void Encipher(const QString& source, const QString& target) {
    transform(source, target, true);
}

} // namespace BigFile
