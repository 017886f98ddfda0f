/*
 * Turns an encoded file or device into a picture, or finds just its upright size. In each case
 * readRest first copies the encoded bytes into memory; for a picture, DecodeImage then picks the
 * decoding route. Files go through readFile, which adds the name and path to the request and may
 * fall back on Qt's plugins, while streams get the DecodeImage attempt alone. The reading
 * functions return false on failure and put a text into the optional Reason, which success leaves
 * untouched.
 */
#include "imaging/ImgUtils.h"

#include "common/Platform.h"
#include "imaging/Exif.h"
#include "imaging/ImageDecode.h"
#include "imaging/JPEG_IO.h"
#include "imaging/Orientation.h"
#include "imaging/codecs/HeifCodec.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

namespace {

// A file or stream is read into memory only up to this size (a 250-MP 16-bit TIFF).
constexpr qint64 MaxEncodedBytes = qint64(1536) * 1024 * 1024;

void setReason(QString* Reason, const QString& Text) {
    if (Reason)
        *Reason = Text;
}

// The form in which DecodeImage compares extensions: "scan.tif" gives ".TIF", and a name without a
// suffix gives an empty string.
QString upperExt(const QString& Filename) {
    const QString suffix = QFileInfo(Filename).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toUpper();
}

// The device's remaining bytes, copied into memory: a mapped file that shrinks while it is
// decoded (a card pulled out, a share that drops, another program rewriting it) would end the
// process with SIGBUS, where a copy only comes out short and fails to decode.
QByteArray readRest(QIODevice& Stream, const QString& What, QString& Reason) {
    // A device that is already open is read from where it stands; a closed one is opened here and
    // left open.
    if (!Stream.isOpen() && !Stream.open(QIODevice::ReadOnly)) {
        Reason = QStringLiteral("%1 не открывается").arg(What);
        return {};
    }
    const QString tooLarge = QStringLiteral("%1 больше %2 МБ").arg(What).arg(MaxEncodedBytes >> 20);
    QByteArray bytes;
    if (!Stream.isSequential()) {
        const qint64 rest = Stream.size() - Stream.pos();
        if (rest > MaxEncodedBytes) {
            Reason = tooLarge;
            return {};
        }
        // Never a buffer of the cap's size for a small stream.
        bytes = QByteArray(rest, Qt::Uninitialized);
        Platform::adviseHugePages(bytes.data(), size_t(rest));
        const qint64 got = Stream.read(bytes.data(), rest);
        // A failed read gives -1 and a short one less than rest; the cut keeps the uninitialised
        // tail away from the decoders.
        bytes.truncate(std::max<qint64>(got, 0));
    } else {
        constexpr qint64 Chunk = 1 << 20;
        // A sequential device cannot tell its size, so the cap is checked as the buffer grows,
        // which overshoots it by at most one chunk.
        while (bytes.size() <= MaxEncodedBytes) {
            const QByteArray part = Stream.read(Chunk);
            if (part.isEmpty())
                break;
            bytes += part;
        }
        if (bytes.size() > MaxEncodedBytes) {
            Reason = tooLarge;
            return {};
        }
    }
    if (bytes.isEmpty())
        Reason = QStringLiteral("%1 пуст").arg(What);
    return bytes;
}

// The generic loader of last resort for files: whatever Qt's plugins read, as stored.
bool fallbackLoad(TBitmap32& B, const uchar* Data, qint64 Size, const TDecodeRequest& Request,
                  QString& Reason) {
    // The picture is not turned here, but transparent pixels do get the request's background. B is
    // overwritten even on failure, and Qt's reason is joined to the one already there.
    TDecodeResult res = DecodeWithQt(Data, size_t(Size), Request, false, true);
    B = res.Image;
    if (B.isNull() && !res.Reason.isEmpty())
        Reason += QStringLiteral("; ") + res.Reason;
    return !B.isNull();
}

bool readFile(TBitmap32& B, QSize* FullSize, QRectF* FullArea, const QString& Filename,
              TDecodeRequest Request, QString* Reason) {
    B = TBitmap32();
    QFile file(Filename);
    if (!file.open(QIODevice::ReadOnly)) {
        setReason(Reason, QStringLiteral("файл не открывается: ") + file.errorString());
        return false;
    }
    QString why;
    const QByteArray bytes = readRest(file, QStringLiteral("файл"), why);
    // Tested before emptiness, so that a read error reports the system's reason and a file cut
    // short by it is not decoded from the bytes that did arrive.
    if (file.error() != QFileDevice::NoError) {
        setReason(Reason, QStringLiteral("файл не читается: ") + file.errorString());
        return false;
    }
    if (bytes.isEmpty()) {
        setReason(Reason, why);
        return false;
    }
    // data points into bytes, which has to stay unchanged until both decoding attempts are over.
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 size = bytes.size();
    Request.UpperExt = upperExt(Filename);
    Request.Path = Filename;
    TDecodeResult res = DecodeImage(data, size_t(size), Request);
    B = res.Image;
    if (FullSize)
        *FullSize = res.FullSize;
    // The caller's Rows has the picture, so a null B is a success here; FullArea stays as the
    // caller passed it.
    if (res.HandedOver)
        return true;
    // What gets this far is a HEIF failure that is not Final, or a JPEG that was decoded but could
    // not be turned; ByQt bars a second try by the same plugins. The size then has to come from B,
    // as res still describes the first attempt.
    if (B.isNull() && !res.Final && !res.ByQt && fallbackLoad(B, data, size, Request, res.Reason) && FullSize)
        *FullSize = B.size();
    // res.FullArea is measured in the pixels of res.Image, so after a fallback, or when the route
    // gave no area, all of B counts.
    if (FullArea)
        *FullArea = res.FullArea.isNull() || res.Image.isNull() ? QRectF(B.rect()) : res.FullArea;
    if (B.isNull())
        setReason(Reason, res.Reason.isEmpty() ? QStringLiteral("снимок не декодируется") : res.Reason);
    return !B.isNull();
}

} // namespace

bool ImageRead(TBitmap32& B, const QString& Filename, bool UseCMS, bool UseAlphaChannelIfPosible,
               QString* Reason) {
    TDecodeRequest request;
    request.UseCMS = UseCMS;
    request.UseAlpha = UseAlphaChannelIfPosible;
    return readFile(B, nullptr, nullptr, Filename, request, Reason);
}

bool ImageRead(TBitmap32& B, QIODevice& Stream, bool UseCMS, bool UseAlphaChannelIfPosible, QString* Reason) {
    B = TBitmap32();
    QString why;
    const QByteArray bytes = readRest(Stream, QStringLiteral("поток"), why);
    if (bytes.isEmpty()) {
        setReason(Reason, why);
        return false;
    }
    // With no name or path in the request, a PNG is known by its signature alone and the libtiff
    // retry does not run.
    TDecodeRequest request;
    request.UseCMS = UseCMS;
    request.UseAlpha = UseAlphaChannelIfPosible;
    TDecodeResult res =
        DecodeImage(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), request);
    B = res.Image;
    if (B.isNull())
        setReason(Reason, res.Reason);
    return !B.isNull();
}

bool ImageReadForCanvas(TBitmap32& B, QSize& FullSize, const QString& Filename, QSize Canvas, bool Crop,
                        bool UseCMS, bool UseAlphaChannelIfPosible, QString* Reason, TDecodedRows* Rows,
                        QRectF* FullArea) {
    TDecodeRequest request;
    request.Rows = Rows;
    request.UseCMS = UseCMS;
    request.UseAlpha = UseAlphaChannelIfPosible;
    request.Canvas = Canvas;
    request.Crop = Crop;
    // Reset here because readFile does not touch it when the file cannot be opened or read.
    FullSize = QSize();
    return readFile(B, &FullSize, FullArea, Filename, request, Reason);
}

// No picture is built, yet the whole rest of the stream is read into memory. An invalid size
// stands for any failure.
QSize ImageReadDimension(QIODevice& Stream) {
    QString why;
    const QByteArray bytes = readRest(Stream, QStringLiteral("поток"), why);
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    if (size == 0)
        return {};
    TJpegInfo info;
    // A JPEG or HEIF whose size cannot be read ends here as invalid; Qt is not asked.
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return ReadJpegInfo(data, size, info, why) ? OrientedSize(info.Size, info.Orientation) : QSize();
    QSize upright;
    if (IsHeif(data, size))
        return ReadHeifSize(data, size, upright, why) ? upright : QSize();
    // raw borrows the memory of bytes without a copy, so bytes must outlive the reader.
    QByteArray raw = QByteArray::fromRawData(bytes.constData(), bytes.size());
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize stored = reader.size();
    if (!stored.isValid())
        return {};
    // The reader reports the size as stored, so a quarter turn swaps the sides: 4000x3000 with
    // orientation 6 becomes 3000x4000.
    return OrientedSize(stored, OrientationFromImage(data, size));
}
