#include "imaging/ImageDecode.h"

#include "imaging/Exif.h"
#include "imaging/JPEG_IO.h"
#include "imaging/Orientation.h"
#include "imaging/codecs/HeifCodec.h"
#include "imaging/codecs/TiffCodec.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

bool isPngSignature(const unsigned char* d, size_t n) {
    return n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0;
}

bool isJpegSignature(const unsigned char* d, size_t n) {
    return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF;
}

bool hasTransparency(const TBitmap32& img) {
    if (!img.hasAlphaChannel())
        return false;
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return true;
    }
    return false;
}

// Draws the picture 1:1 onto a bitmap of its size filled with the background colour: over
// $00FFFFFF a straight-alpha pixel stays as it is (a fully transparent one becomes the
// background), over opaque white it is blended to an opaque colour.
TBitmap32 onBackground(TBitmap32 img, bool useAlpha) {
    if (img.format() != QImage::Format_ARGB32)
        img = img.convertToFormat(QImage::Format_ARGB32);
    if (img.isNull() || !hasTransparency(img))
        return img;
    if (!useAlpha) {
        FlattenOnWhite(img);
        return img;
    }
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(row[x]) == 0)
                row[x] = 0x00FFFFFF;
    }
    return img;
}

// The PNG route: everything as stored, alpha kept, no turning.
TDecodeResult decodePngRoute(const unsigned char* Data, size_t Size, const TDecodeRequest& Request) {
    TDecodeResult res = DecodeWithQt(Data, Size, Request, false, false);
    res.ByQt = true;
    return res;
}

// Where the full picture lies in a reduced decode turned upright. libjpeg rounds a reduced side
// up, so its last pixel hangs over the picture's far edge; on an axis that the turn reverses
// (mirrors, and the rotations' axis taken from the other way round) that overhang comes first.
QRectF fullArea(QSize Reduced, QSize Full, double Scale, int Orientation) {
    const bool xReversed = Orientation == 2 || Orientation == 3 || Orientation == 6 || Orientation == 7;
    const bool yReversed = Orientation == 3 || Orientation == 4 || Orientation == 7 || Orientation == 8;
    const double w = Full.width() * Scale, h = Full.height() * Scale;
    return {xReversed ? Reduced.width() - w : 0.0, yReversed ? Reduced.height() - h : 0.0, w, h};
}

TDecodeResult decodeJpegRoute(const unsigned char* Data, size_t Size, const TDecodeRequest& Request) {
    TDecodeResult res;
    TJpegDecodeOptions options;
    options.UseCMS = Request.UseCMS;
    options.Rows = Request.Rows;
    if (Request.Canvas.isValid() && !Request.Canvas.isEmpty())
        options.ChooseEighths = [&Request](const TJpegInfo& info) {
            return ChooseDecodeEighths(OrientedSize(info.Size, info.Orientation), Request.Canvas,
                                       Request.Crop);
        };
    TJpegInfo info;
    TBitmap32 img;
    if (!DecodeJpeg(Data, Size, options, img, info, res.Reason)) {
        // Another decoder of a JPEG is libjpeg again, at full size and without our checks: what
        // ours refused would come out as a grey sheet at many times the memory.
        res.Final = true;
        return res;
    }
    res.FullSize = OrientedSize(info.Size, info.Orientation);
    if (img.isNull()) {
        res.HandedOver = true;
        return res;
    }
    res.Image = ApplyOrientation(img, info.Orientation);
    if (res.Image.isNull())
        res.Reason = QStringLiteral("недостаточно памяти, чтобы повернуть снимок");
    else
        res.FullArea = fullArea(res.Image.size(), res.FullSize, info.Scale, info.Orientation);
    return res;
}

TDecodeResult decodeHeifRoute(const unsigned char* Data, size_t Size, const TDecodeRequest& Request) {
    TDecodeResult res;
    TBitmap32 img;
    if (DecodeHeif(Data, Size, Request.UseCMS, img, res.Reason)) {
        res.FullSize = img.size();
        res.Image = onBackground(img, Request.UseAlpha);
    } else {
        res.Final = res.Reason.contains(QLatin1String("exceeds"));
    }
    return res;
}

} // namespace

void MatchQtAllocationLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Our own limit, checked first, gives the reason; Qt's limit (MB) must not undercut it.
        QImageReader::setAllocationLimit(int(MaxImagePixels * 4 / (1024 * 1024)) + 1);
    });
}

TDecodeResult DecodeWithQt(const unsigned char* Data, size_t Size, const TDecodeRequest& Request, bool Orient,
                           bool Background) {
    MatchQtAllocationLimit();
    TDecodeResult res;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(Data), qsizetype(Size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize stored = reader.size();
    if (stored.isValid() && qint64(stored.width()) * stored.height() > MaxImagePixels) {
        res.Reason = TooLargeReason(stored);
        res.Final = true;
        return res;
    }
    QImage img;
    if (!reader.read(&img) || img.isNull()) {
        // Qt does not always know the size before it allocates; its allocation limit matches ours.
        res.Reason =
            QStringLiteral("снимок не декодируется (поврежден, неизвестного формата или больше предела в %1 "
                           "мегапикселей): ")
                .arg(MaxImagePixels / 1'000'000) +
            reader.errorString();
        return res;
    }
    if (qint64(img.width()) * img.height() > MaxImagePixels) {
        res.Reason = TooLargeReason(img.size());
        res.Final = true;
        return res;
    }
    // Only a profile with other primaries is worth converting; a bare gamma note (PNG gAMA) is not.
    const QColorSpace cs = img.colorSpace();
    if (Request.UseCMS && cs.isValid() && cs.primaries() != QColorSpace::Primaries::SRgb)
        img.convertToColorSpace(QColorSpace::SRgb);
    const int orientation = Orient ? OrientationFromImage(Data, Size) : 0;
    img = ApplyOrientation(img.convertToFormat(QImage::Format_ARGB32), orientation);
    res.FullSize = img.size();
    res.Image = Background ? onBackground(img, Request.UseAlpha) : img;
    if (res.Image.isNull())
        res.Reason =
            QStringLiteral("недостаточно памяти для снимка %1x%2").arg(img.width()).arg(img.height());
    return res;
}

TDecodeResult DecodeImage(const unsigned char* Data, size_t Size, const TDecodeRequest& Request) {
    if (Size == 0) {
        TDecodeResult res;
        res.Reason = QStringLiteral("файл пуст");
        res.Final = true;
        return res;
    }
    if (isPngSignature(Data, Size) || Request.UpperExt == QLatin1String(".PNG"))
        return decodePngRoute(Data, Size, Request);
    if (isJpegSignature(Data, Size))
        return decodeJpegRoute(Data, Size, Request);
    if (IsHeif(Data, Size))
        return decodeHeifRoute(Data, Size, Request);
    TDecodeResult res = DecodeWithQt(Data, Size, Request, true, true);
    res.ByQt = true;
    if (res.Image.isNull() && !res.Final && Request.UpperExt == QLatin1String(".TIF") &&
        !Request.Path.isEmpty()) {
        TBitmap32 img;
        QString why;
        if (ReadTiffIntoBitmap32(Request.Path, img, &why)) {
            res.FullSize = img.size();
            res.Image = img; // as stored: this route does not turn the picture
            res.Reason.clear();
        } else {
            res.Reason = why;
            res.Final = true;
        }
    }
    return res;
}

int ChooseDecodeEighths(QSize Upright, QSize Canvas, bool Crop) {
    const double sw = Upright.width(), sh = Upright.height();
    double dw = Canvas.width(), dh = Canvas.height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return 8;
    // The canvas turns the way FitBmpToAnother / CentralCropBmp turn it.
    const bool dLand = dh<dw, dPort = dh> dw, sLand = sh<sw, sPort = sh> sw;
    const bool turns =
        Crop ? ((dLand && sPort) || (!dLand && !sPort)) : ((dLand && sPort) || (dPort && sLand));
    if (turns)
        std::swap(dw, dh);
    // Source pixels per canvas pixel along the tighter axis; any scale down to its inverse keeps
    // at least one decoded pixel per printed pixel. libjpeg scales by M/8 in the DCT, rounding up.
    const double k = Crop ? std::min(sw / dw, sh / dh) : std::max(sw / dw, sh / dh);
    // The placement turns the canvas by the picture's class (landscape, portrait, square), so a
    // scale at which the rounded-up sides change the class (2999x3000 at 5/8 is 1875x1875) would
    // turn the print or cut it from the other axis: such a scale is never taken.
    const auto shapeClass = [](double w, double h) { return w < h ? -1 : w > h ? 1 : 0; };
    // libjpeg-turbo runs the inverse DCT in SIMD only at 1/8, 1/4, 1/2 and full size; the other
    // scales run in plain C and cost more than the next of those (6/8 even more than full size),
    // for all that the resampler then has more pixels to read.
    for (const int m : {1, 2, 4}) {
        const double rw = std::ceil(sw * m / 8), rh = std::ceil(sh * m / 8);
        if (shapeClass(rw, rh) != shapeClass(sw, sh))
            continue;
        if (std::floor(sw * m / 8) >= std::ceil(sw / k) && std::floor(sh * m / 8) >= std::ceil(sh / k))
            return m;
    }
    return 8;
}
