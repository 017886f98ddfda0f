/*
 * Encrypts or decrypts a device piece by piece with a 64-bit block cipher, keeping the length
 * unchanged. Both public calls go through run(), which carries the last ciphertext block from one
 * piece to the next. Each run derives its initial vector anew, so one object can process several
 * streams under the same key.
 */
#include "CbcStream.h"

#include <QIODevice>
#include <array>
#include <botan/block_cipher.h>

namespace {

constexpr int BlockSize = 8;
// Must stay a multiple of BlockSize: then only the last piece can have a tail shorter than a
// block.
constexpr qint64 PieceSize = 8192;

using Block = std::array<uint8_t, BlockSize>;

// Reads up to size bytes, waiting out short reads, so a piece is only short at the end.
// False when the device reports an error rather than its end.
bool readPiece(QIODevice& in, qint64 size, QByteArray& piece) {
    piece.clear();
    while (piece.size() < size) {
        QByteArray part(size - piece.size(), Qt::Uninitialized);
        const qint64 got = in.read(part.data(), part.size());
        if (got < 0)
            return false;
        if (got == 0)
            break;
        piece.append(part.constData(), got);
    }
    return true;
}

} // namespace

CbcStream::CbcStream(const char* algorithm, const QByteArray& key)
    : m_cipher(Botan::BlockCipher::create_or_throw(algorithm)) {
    m_cipher->set_key(reinterpret_cast<const uint8_t*>(key.constData()), static_cast<size_t>(key.size()));
}

CbcStream::~CbcStream() {
    m_cipher->clear();
}

bool CbcStream::encrypt(QIODevice& in, QIODevice& out, qint64 maxBytes) {
    return run(in, out, maxBytes, true);
}

bool CbcStream::decrypt(QIODevice& in, QIODevice& out, qint64 maxBytes) {
    return run(in, out, maxBytes, false);
}

bool CbcStream::run(QIODevice& in, QIODevice& out, qint64 maxBytes, bool encrypting) {
    // The zero block encrypted in place is the initial vector; decryption also needs the encrypt
    // direction here.
    Block chain{};
    m_cipher->encrypt(chain.data());
    qint64 total = 0;
    QByteArray piece;
    for (;;) {
        if (!readPiece(in, PieceSize, piece))
            return false;
        if (piece.isEmpty())
            return true;
        // Checked before the piece is processed, so a stream over the limit fails with its earlier
        // pieces already in out.
        total += piece.size();
        if (total > maxBytes)
            return false;
        auto* data = reinterpret_cast<uint8_t*>(piece.data());
        // A last piece of 20 bytes has whole = 16: two chained blocks, then a tail of 4 bytes.
        const qsizetype whole = piece.size() / BlockSize * BlockSize;
        for (qsizetype pos = 0; pos < whole; pos += BlockSize) {
            uint8_t* block = data + pos;
            if (encrypting) {
                for (int i = 0; i < BlockSize; ++i)
                    block[i] ^= chain[i];
                m_cipher->encrypt(block);
                std::copy(block, block + BlockSize, chain.begin());
            } else {
                // Decryption overwrites the block in place, yet the next block is XORed with this
                // ciphertext, so it is copied first.
                Block cipherText;
                std::copy(block, block + BlockSize, cipherText.begin());
                m_cipher->decrypt(block);
                for (int i = 0; i < BlockSize; ++i)
                    block[i] ^= chain[i];
                chain = cipherText;
            }
        }
        if (whole < piece.size()) {
            // The short tail is a stream cipher on the last chained block, the same both ways.
            m_cipher->encrypt(chain.data());
            for (qsizetype i = whole; i < piece.size(); ++i)
                data[i] ^= chain[static_cast<size_t>(i - whole)];
        }
        if (out.write(piece) != piece.size())
            return false;
        // A short piece means the input ended. Input of exactly 8192 bytes takes another round,
        // whose empty piece ends the loop.
        if (piece.size() < PieceSize)
            return true;
    }
}
