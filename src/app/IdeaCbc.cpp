#include "IdeaCbc.h"

#include "common/Crypto.h"

#include <QIODevice>
#include <array>
#include <botan/block_cipher.h>

namespace {

constexpr int BlockSize = 8;
constexpr qint64 PieceSize = 8192;

using Block = std::array<uint8_t, BlockSize>;

// Reads up to size bytes, waiting out short reads, so a piece is only short at the end.
QByteArray readPiece(QIODevice& in, qint64 size) {
    QByteArray piece;
    while (piece.size() < size) {
        const QByteArray part = in.read(size - piece.size());
        if (part.isEmpty())
            break;
        piece += part;
    }
    return piece;
}

} // namespace

IdeaCbc::IdeaCbc(const QByteArray& keyText) : m_cipher(Botan::BlockCipher::create_or_throw("IDEA")) {
    const QByteArray key = Crypto::md5(keyText);
    m_cipher->set_key(reinterpret_cast<const uint8_t*>(key.constData()), static_cast<size_t>(key.size()));
}

IdeaCbc::~IdeaCbc() = default;

bool IdeaCbc::encrypt(QIODevice& in, QIODevice& out, qint64 maxBytes) {
    return run(in, out, maxBytes, true);
}

bool IdeaCbc::decrypt(QIODevice& in, QIODevice& out, qint64 maxBytes) {
    return run(in, out, maxBytes, false);
}

bool IdeaCbc::run(QIODevice& in, QIODevice& out, qint64 maxBytes, bool encrypting) {
    Block chain{};
    m_cipher->encrypt(chain.data());
    qint64 total = 0;
    for (;;) {
        QByteArray piece = readPiece(in, PieceSize);
        if (piece.isEmpty())
            return true;
        total += piece.size();
        if (total > maxBytes)
            return false;
        auto* data = reinterpret_cast<uint8_t*>(piece.data());
        const qsizetype whole = piece.size() / BlockSize * BlockSize;
        for (qsizetype pos = 0; pos < whole; pos += BlockSize) {
            uint8_t* block = data + pos;
            if (encrypting) {
                for (int i = 0; i < BlockSize; ++i)
                    block[i] ^= chain[i];
                m_cipher->encrypt(block);
                std::copy(block, block + BlockSize, chain.begin());
            } else {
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
        if (piece.size() < PieceSize)
            return true;
    }
}
