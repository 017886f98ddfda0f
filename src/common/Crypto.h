#pragma once

#include <QByteArray>

// Small wrappers over Botan, so the rest of the program never names a Botan type.
namespace Crypto {

// MD5 digest (16 bytes).
QByteArray md5(const QByteArray& data);

// SHA-1 digest (20 bytes).
QByteArray sha1(const QByteArray& data);

} // namespace Crypto
