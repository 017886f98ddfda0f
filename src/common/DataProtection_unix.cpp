#include "DataProtection.h"

#include "Errors.h"
#include "Keyring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <botan/aead.h>
#include <botan/system_rng.h>
#include <cerrno>
#include <cstring>
#include <optional>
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
    mode->set_associated_data(reinterpret_cast<const uint8_t*>(AssociatedData), sizeof(AssociatedData) - 1);
    mode->start(reinterpret_cast<const uint8_t*>(nonce.constData()), static_cast<size_t>(nonce.size()));
    return mode;
}

// The plain decryption of a sealed value under key; nullopt when the key does not open it.
std::optional<QByteArray> open(const QByteArray& sealed, const QByteArray& key) {
    if (key.size() != KeySize)
        return std::nullopt;
    const QByteArray nonce = sealed.left(NonceSize);
    Botan::secure_vector<uint8_t> buffer(sealed.begin() + NonceSize, sealed.end());
    try {
        makeMode(key, nonce, Botan::DECRYPTION)->finish(buffer);
    } catch (const Botan::Exception&) {
        return std::nullopt;
    }
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size()));
}

} // namespace

DataProtector::DataProtector(QString keyFile) : m_keyFile(std::move(keyFile)) {}

bool DataProtector::isProtected(const QString& stored) {
    return stored.startsWith(Prefix);
}

QString DataProtector::protect(const QString& clear) const {
    if (clear.isEmpty())
        return {};
    // A key remembered from earlier may have been retired by another process since.
    m_keys = settleKeys();
    if (keys().primary.isEmpty()) {
        // Made in the file first, where a racing process keeps whichever key landed first, then
        // moved into the keyring like any key file.
        createFileKey();
        m_keys = settleKeys();
    }
    const QByteArray& key = keys().primary;
    const QByteArray nonce = randomBytes(NonceSize);
    const QByteArray plain = clear.toUtf8();
    Botan::secure_vector<uint8_t> buffer(plain.begin(), plain.end());
    makeMode(key, nonce, Botan::ENCRYPTION)->finish(buffer);
    const QByteArray sealed = nonce + QByteArray(reinterpret_cast<const char*>(buffer.data()),
                                                 static_cast<qsizetype>(buffer.size()));
    return Prefix + QString::fromLatin1(sealed.toBase64());
}

QString DataProtector::unprotect(const QString& stored, bool* unreadable) const {
    if (unreadable)
        *unreadable = false;
    if (!isProtected(stored))
        return stored;
    const auto result = QByteArray::fromBase64Encoding(stored.mid(Prefix.size()).toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (result && result.decoded.size() >= NonceSize + TagSize) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            for (const QByteArray& key : {keys().primary, keys().spare})
                if (const auto plain = open(result.decoded, key))
                    return QString::fromUtf8(*plain);
            // Written by another process under a key it made or moved since ours were read.
            m_keys = settleKeys();
        }
    }
    if (unreadable)
        *unreadable = true;
    return {};
}

DataProtector::KeyPlace DataProtector::keyPlace() const {
    return keys().place;
}

bool DataProtector::hasKeyFileBesideKeyring() const {
    return !keys().spare.isEmpty();
}

void DataProtector::dropKeyFile() const {
    if (keys().place != KeyPlace::Keyring)
        return;
    QFile::remove(m_keyFile);
    m_keys->spare.clear();
}

const DataProtector::Keys& DataProtector::keys() const {
    if (!m_keys)
        m_keys = settleKeys();
    return *m_keys;
}

DataProtector::Keys DataProtector::settleKeys() const {
    Keys keys;
    const QString name = QFileInfo(m_keyFile).absoluteFilePath();
    const QByteArray fileKey = loadFileKey();
    const Keyring::TKeyringRead held = Keyring::read(name);
    if (held.status == Keyring::Status::Found && held.secret.size() == KeySize) {
        keys.primary = held.secret;
        keys.place = KeyPlace::Keyring;
        if (fileKey == held.secret)
            QFile::remove(m_keyFile);
        else
            keys.spare = fileKey;
        return keys;
    }
    if (fileKey.isEmpty())
        return keys;
    keys.primary = fileKey;
    keys.place = KeyPlace::File;
    // The file goes only once the keyring gives the same key back.
    if (held.status != Keyring::Status::Unreachable && Keyring::write(name, fileKey) &&
        Keyring::read(name).secret == fileKey) {
        QFile::remove(m_keyFile);
        keys.place = KeyPlace::Keyring;
    }
    return keys;
}

QByteArray DataProtector::loadFileKey() const {
    QFile file(m_keyFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = file.read(KeySize + 1);
    return key.size() == KeySize ? key : QByteArray();
}

void DataProtector::createFileKey() const {
    if (!loadFileKey().isEmpty())
        return;
    const QFileInfo info(m_keyFile);
    QDir().mkpath(info.absolutePath());
    // Written aside with owner-only rights, then linked into place: a second process racing us
    // keeps whichever key landed first, and a crash never leaves a short key behind.
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.key-XXXXXX"));
    if (!temp.open() || !temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        temp.write(randomBytes(KeySize)) != KeySize || !temp.flush() || ::fsync(temp.handle()) != 0)
        throw PravixError(
            QStringLiteral("Cannot create the key file \"%1\": %2").arg(m_keyFile, temp.errorString()));
    if (QFile::exists(m_keyFile) && loadFileKey().isEmpty())
        QFile::remove(m_keyFile);
    if (::link(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(m_keyFile).constData()) !=
            0 &&
        errno != EEXIST)
        throw PravixError(QStringLiteral("Cannot create the key file \"%1\": %2")
                              .arg(m_keyFile, QString::fromLocal8Bit(strerror(errno))));
    if (loadFileKey().isEmpty())
        throw PravixError(QStringLiteral("Cannot read the key file \"%1\".").arg(m_keyFile));
}
