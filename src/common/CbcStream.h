#pragma once

#include <QByteArray>
#include <memory>

class QIODevice;

namespace Botan {
class BlockCipher;
}

// A 64-bit block cipher in CBC mode as the lab's file formats use it: the initial vector is the
// encryption of eight zero bytes under the key, and a final block shorter than eight bytes is
// XORed with the encryption of the last chained block (so the output is as long as the input).
// Both the deployment profile (IDEA) and the lab's ".big" picture files (Blowfish) are written so.
class CbcStream {
public:
    // algorithm: a Botan block cipher name with 8-byte blocks ("IDEA", "Blowfish"); key: its key.
    CbcStream(const char* algorithm, const QByteArray& key);
    // Wipes the key schedule.
    ~CbcStream();

    // Encrypts in to its end into out, in pieces of 8192 bytes chained across pieces.
    // Returns false when in cannot be read, out refuses a write or more than maxBytes arrive.
    bool encrypt(QIODevice& in, QIODevice& out, qint64 maxBytes);
    // The inverse of encrypt.
    bool decrypt(QIODevice& in, QIODevice& out, qint64 maxBytes);

private:
    bool run(QIODevice& in, QIODevice& out, qint64 maxBytes, bool encrypting);

    std::unique_ptr<Botan::BlockCipher> m_cipher;
};
