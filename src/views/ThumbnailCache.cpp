/*
 * Appends images to one temporary file and reads them back by the byte offset the write returned.
 * Both directions move the same file position, so each seeks before it transfers anything. The
 * reader accepts just the header layout the writer produces and gives a null image for the rest.
 * When the file did not open, writes return -1, reads return null and clearing does nothing.
 */
#include "ThumbnailCache.h"

#include "common/Globals.h"

#include <QDataStream>
#include <QtEndian>
#include <cstring>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "ARGB32 rows are written as BMP's BGRA bytes");

namespace {

constexpr int FileHeaderSize = 14;
constexpr int InfoHeaderSize = 40;
constexpr int HeadersSize = FileHeaderSize + InfoHeaderSize;
// Thumbnails are cell-sized; anything larger in the file means the file was damaged.
constexpr qint32 MaxSide = 8192;

} // namespace

TThumbnailCache::TThumbnailCache() : TmpStream(GetTmpFilename()) {
    if (TmpStream.isEmpty())
        return;
    FStream.setFileName(TmpStream);
    if (FStream.open(QIODevice::ReadWrite | QIODevice::Truncate))
        FStream.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TThumbnailCache::~TThumbnailCache() {
    // Closed first, because some systems refuse to delete an open file.
    FStream.close();
    if (!TmpStream.isEmpty())
        QFile::remove(TmpStream);
}

// Offsets start again at 0 afterwards, so a caller must drop the old ones and whatever it keyed by
// them; a stale offset could otherwise fetch a newer image.
void TThumbnailCache::Clear() {
    if (FStream.isOpen())
        FStream.resize(0);
}

qint64 TThumbnailCache::WriteBitmap(const QImage& Bmp) {
    if (!FStream.isOpen() || Bmp.isNull() || Bmp.width() > MaxSide || Bmp.height() > MaxSide)
        return -1;
    const QImage img = Bmp.convertToFormat(QImage::Format_ARGB32);
    const qint32 w = img.width();
    const qint32 h = img.height();
    // Cannot overflow: at the largest sides, 8192 x 8192 x 4 is 268435456, well within 32 bits.
    const quint32 pixelBytes = quint32(w) * quint32(h) * 4;

    QByteArray data;
    data.reserve(HeadersSize + pixelBytes);
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out << quint8('B') << quint8('M') << quint32(HeadersSize + pixelBytes) << quint32(0)
            << quint32(HeadersSize);
        out << quint32(InfoHeaderSize) << w << h << quint16(1) << quint16(32) << quint32(0) << pixelBytes
            << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    }
    // BMP rows run bottom-up.
    for (int y = h - 1; y >= 0; --y)
        data.append(reinterpret_cast<const char*>(img.constScanLine(y)), qsizetype(w) * 4);

    const qint64 pos = FStream.size();
    // A failed or short write is cut off again, so that the next image is appended right after the
    // last whole one.
    if (!FStream.seek(pos) || FStream.write(data) != data.size()) {
        FStream.resize(pos);
        return -1;
    }
    return pos;
}

QImage TThumbnailCache::GetBitmap(qint64 Offset) {
    if (Offset < 0 || !FStream.isOpen() || !FStream.seek(Offset))
        return {};
    const QByteArray head = FStream.read(HeadersSize);
    if (head.size() != HeadersSize || head[0] != 'B' || head[1] != 'M')
        return {};
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    const quint32 offBits = qFromLittleEndian<quint32>(p + 10);
    const quint32 infoSize = qFromLittleEndian<quint32>(p + 14);
    const qint32 w = qFromLittleEndian<qint32>(p + 18);
    const qint32 h = qFromLittleEndian<qint32>(p + 22);
    const quint16 bpp = qFromLittleEndian<quint16>(p + 28);
    const quint32 compression = qFromLittleEndian<quint32>(p + 30);
    if (offBits != HeadersSize || infoSize != InfoHeaderSize || bpp != 32 || compression != 0 || w <= 0 ||
        h <= 0 || w > MaxSide || h > MaxSide)
        return {};

    const qint64 rowBytes = qint64(w) * 4;
    // A 100 x 80 image has rows of 400 bytes and needs 32000 in all; a shorter read means the
    // record is cut off.
    const QByteArray pixels = FStream.read(rowBytes * h);
    QImage img(w, h, QImage::Format_ARGB32);
    if (pixels.size() != rowBytes * h || img.isNull())
        return {};
    for (int y = 0; y < h; ++y)
        memcpy(img.scanLine(h - 1 - y), pixels.constData() + y * rowBytes, size_t(rowBytes));
    return img;
}
