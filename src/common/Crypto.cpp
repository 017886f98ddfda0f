/*
 * Computes MD5 and SHA-1 digests of a byte array held in memory, both through one helper that
 * picks the Botan hash by name.
 */
#include "Crypto.h"

#include <botan/hash.h>

namespace Crypto {

namespace {

// Throws when the Botan build does not offer the algorithm, rather than returning an empty digest.
QByteArray digest(const char* algorithm, const QByteArray& data) {
    auto hash = Botan::HashFunction::create_or_throw(algorithm);
    hash->update(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
    const auto out = hash->final();
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
}

} // namespace

QByteArray md5(const QByteArray& data) {
    return digest("MD5", data);
}

QByteArray sha1(const QByteArray& data) {
    return digest("SHA-1", data);
}

} // namespace Crypto
