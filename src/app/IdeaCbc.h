#pragma once

#include <QByteArray>
#include <memory>

class QIODevice;

namespace Botan {
class BlockCipher;
}

// IDEA in CBC mode as the deployment profile uses it: the key is the MD5 digest of a key text,
// the initial vector is the IDEA encryption of eight zero bytes, and a final block shorter than
// eight bytes is XORed with the encryption of the previous ciphertext block.
class IdeaCbc {
public:
    explicit IdeaCbc(const QByteArray& keyText);
    ~IdeaCbc();

    // Encrypts in to its end into out, in pieces of 8192 bytes chained across pieces.
    // Returns false when out refuses a write or more than maxBytes arrive.
    bool encrypt(QIODevice& in, QIODevice& out, qint64 maxBytes);
    // The inverse of encrypt.
    bool decrypt(QIODevice& in, QIODevice& out, qint64 maxBytes);

private:
    bool run(QIODevice& in, QIODevice& out, qint64 maxBytes, bool encrypting);

    std::unique_ptr<Botan::BlockCipher> m_cipher;
};
