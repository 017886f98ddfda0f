#pragma once

#include <QByteArray>

class QIODevice;
class QBuffer;

// The RSA block scheme of the deployment profile. Every key and text is an 8-bit string; a key
// string holds a big-endian base-256 integer: OpenKey1 is the public exponent E, OpenKey2 the
// modulus N, SecureKey the private exponent D.

// Largest profile body accepted, so a hostile length never becomes a giant allocation.
constexpr qint64 MaxProfileBody = 16 * 1024 * 1024;

// Checks the profile's signature and decrypts its body into Decrypted (positioned at its start).
// False when the signature does not hold or the layout is broken; nothing is used then.
bool RSAVerifyAndDecryptStream(QIODevice& Encrypted, QBuffer& Decrypted, const QByteArray& SecureKey,
                               const QByteArray& OpenKey1, const QByteArray& OpenKey2);

// Whether Signature signs the MD5 digest of InputStream from its position to its end.
bool RSAVerifyStream(QIODevice& InputStream, const QByteArray& Signature, const QByteArray& OpenKey1,
                     const QByteArray& OpenKey2);

// Whether Signature raised to E modulo N equals MessageStr read as an integer reduced modulo N.
bool RSAVerifySignature(const QByteArray& OpenKey1, const QByteArray& OpenKey2, const QByteArray& Signature,
                        const QByteArray& MessageStr);

// Reads the encrypted body key (L2 and its bytes) and decrypts the rest of InputStream into
// OutputStream. False when the lengths run past the end or the body passes MaxProfileBody.
bool RSADecryptStream(QIODevice& InputStream, QIODevice& OutputStream, const QByteArray& SecureKey,
                      const QByteArray& OpenKey2);

// Decrypts a text encrypted in the block scheme.
QByteArray RSADecodeStr(const QByteArray& SecureKey, const QByteArray& OpenKey2, const QByteArray& SourceStr);

// Encrypts a text in the block scheme, the exact inverse of RSADecodeStr; for the admin tool.
QByteArray RSAEncodeStr(const QByteArray& OpenKey1, const QByteArray& OpenKey2, const QByteArray& SourceStr);

// The signature that RSAVerifySignature accepts for MessageStr; for the admin tool.
QByteArray RSASignStr(const QByteArray& SecureKey, const QByteArray& OpenKey2, const QByteArray& MessageStr);
