#include "DataProtection.h"
#include "Errors.h"

#include <windows.h>

#include <wincrypt.h>

// Windows protects the values itself (CryptProtectData) under the user's logon secret: no key of
// the program's own, no key file, nothing in the keyring. Another user, or the same user's values
// copied to another machine, cannot read them.

namespace {

const QString Prefix = QStringLiteral("dpapi1:");
// Binds the blob to its purpose, so a blob from another program's use of the service never opens.
const char Entropy[] = "Kadrum-OPT settings";

DATA_BLOB blobOf(const QByteArray& bytes) {
    return {DWORD(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData()))};
}

QByteArray takeBlob(DATA_BLOB& blob) {
    const QByteArray bytes(reinterpret_cast<const char*>(blob.pbData), qsizetype(blob.cbData));
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    return bytes;
}

DATA_BLOB entropy() {
    return {DWORD(sizeof(Entropy) - 1), reinterpret_cast<BYTE*>(const_cast<char*>(Entropy))};
}

} // namespace

DataProtector::DataProtector(QString keyFile) : m_keyFile(std::move(keyFile)) {}

bool DataProtector::isProtected(const QString& stored) {
    return stored.startsWith(Prefix);
}

QString DataProtector::protect(const QString& clear) const {
    if (clear.isEmpty())
        return {};
    const QByteArray plain = clear.toUtf8();
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB extra = entropy();
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Kadrum-OPT", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw PravixError(QStringLiteral("Cannot protect a password: Windows error %1").arg(GetLastError()));
    return Prefix + QString::fromLatin1(takeBlob(out).toBase64());
}

QString DataProtector::unprotect(const QString& stored, bool* unreadable) const {
    if (unreadable)
        *unreadable = false;
    if (!isProtected(stored))
        return stored;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Prefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) {
        DATA_BLOB in = blobOf(decoded.decoded);
        DATA_BLOB extra = entropy();
        DATA_BLOB out{};
        if (CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return QString::fromUtf8(takeBlob(out));
    }
    if (unreadable)
        *unreadable = true;
    return {};
}

// The system keeps the key, as a keyring does on Linux.
DataProtector::KeyPlace DataProtector::keyPlace() const {
    return KeyPlace::Keyring;
}

bool DataProtector::hasKeyFileBesideKeyring() const {
    return false;
}

void DataProtector::dropKeyFile() const {}
