/*
 * Turns secrets into storable text and back with AES-256-GCM under one random key kept in a file.
 * Storing creates that key when none is usable and throws if it cannot; reading back never creates
 * one and answers failure with an empty string. Both directions set up the cipher through the same
 * helper, so key, associated data and nonce always agree. Only the file's path is remembered, so
 * the key is read from disk whenever it is needed.
 */
#include "DataProtection.h"

#include "Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <botan/aead.h>
#include <botan/system_rng.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

const QString Prefix = QStringLiteral("dp1:");
constexpr qsizetype KeySize = 32;
constexpr qsizetype NonceSize = 12;
constexpr qsizetype TagSize = 16;
// Binds the ciphertext to its purpose, so a blob from another program's key use never decrypts.
const char AssociatedData[] = "Kadrum-OPT settings";

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, '\0');
    Botan::system_rng().randomize(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<size_t>(size));
    return bytes;
}

std::unique_ptr<Botan::AEAD_Mode> makeMode(const QByteArray& key, const QByteArray& nonce,
                                           Botan::Cipher_Dir direction) {
    auto mode = Botan::AEAD_Mode::create_or_throw("AES-256/GCM", direction);
    mode->set_key(reinterpret_cast<const uint8_t*>(key.constData()), static_cast<size_t>(key.size()));
    // The length leaves out the literal's closing zero byte; counting it would change the tag, and
    // values already stored would no longer open.
    mode->set_associated_data(reinterpret_cast<const uint8_t*>(AssociatedData), sizeof(AssociatedData) - 1);
    mode->start(reinterpret_cast<const uint8_t*>(nonce.constData()), static_cast<size_t>(nonce.size()));
    return mode;
}

} // namespace

DataProtector::DataProtector(QString keyFile) : m_keyFile(std::move(keyFile)) {}

bool DataProtector::isProtected(const QString& stored) {
    return stored.startsWith(Prefix);
}

QString DataProtector::protect(const QString& clear) const {
    if (clear.isEmpty())
        return {};
    const QByteArray key = loadOrCreateKey();
    // Fresh for each value, because GCM breaks down when a nonce repeats under one key.
    const QByteArray nonce = randomBytes(NonceSize);
    const QByteArray plain = clear.toUtf8();
    Botan::secure_vector<uint8_t> buffer(plain.begin(), plain.end());
    // Encrypts in place and appends the tag: a 5-byte secret becomes 12 + 5 + 16 = 33 bytes, so 44
    // Base64 characters, 48 with the prefix.
    makeMode(key, nonce, Botan::ENCRYPTION)->finish(buffer);
    const QByteArray sealed = nonce + QByteArray(reinterpret_cast<const char*>(buffer.data()),
                                                 static_cast<qsizetype>(buffer.size()));
    return Prefix + QString::fromLatin1(sealed.toBase64());
}

QString DataProtector::unprotect(const QString& stored) const {
    if (!isProtected(stored))
        return stored;
    const auto result = QByteArray::fromBase64Encoding(stored.mid(Prefix.size()).toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& sealed = result.decoded;
    const QByteArray key = loadKey();
    // Below 28 bytes there is no room for nonce and tag, and a value under 12 would put the
    // iterator below past the end.
    if (!result || sealed.size() < NonceSize + TagSize || key.size() != KeySize)
        return {};
    const QByteArray nonce = sealed.left(NonceSize);
    Botan::secure_vector<uint8_t> buffer(sealed.begin() + NonceSize, sealed.end());
    try {
        makeMode(key, nonce, Botan::DECRYPTION)->finish(buffer);
    } catch (const Botan::Exception&) {
        return {};
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(buffer.data()),
                             static_cast<qsizetype>(buffer.size()));
}

QByteArray DataProtector::loadKey() const {
    QFile file(m_keyFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Asks for one byte too many, so an overlong file yields 33 bytes and is refused rather than
    // cut to size.
    const QByteArray key = file.read(KeySize + 1);
    return key.size() == KeySize ? key : QByteArray();
}

QByteArray DataProtector::loadOrCreateKey() const {
    QByteArray key = loadKey();
    if (!key.isEmpty())
        return key;
    const QFileInfo info(m_keyFile);
    QDir().mkpath(info.absolutePath());
    // Written aside with owner-only rights, then linked into place: a second process racing us
    // keeps whichever key landed first, and a crash never leaves a short key behind.
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.key-XXXXXX"));
    if (!temp.open() || !temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        temp.write(randomBytes(KeySize)) != KeySize || !temp.flush() || ::fsync(temp.handle()) != 0)
        throw PravixError(
            QStringLiteral("Cannot create the key file \"%1\": %2").arg(m_keyFile, temp.errorString()));
    // A file without a usable key would make the link fail with EEXIST and block every later
    // attempt.
    if (QFile::exists(m_keyFile) && loadKey().isEmpty())
        QFile::remove(m_keyFile);
    if (::link(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(m_keyFile).constData()) !=
            0 &&
        errno != EEXIST)
        throw PravixError(QStringLiteral("Cannot create the key file \"%1\": %2")
                              .arg(m_keyFile, QString::fromLocal8Bit(strerror(errno))));
    // Read back instead of returning the generated bytes, since the key that landed may be another
    // process's.
    key = loadKey();
    if (key.isEmpty())
        throw PravixError(QStringLiteral("Cannot read the key file \"%1\".").arg(m_keyFile));
    return key;
}
