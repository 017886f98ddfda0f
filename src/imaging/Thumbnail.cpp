#include "imaging/ImgUtils.h"

#include "imaging/Exif.h"
#include "imaging/JPEG_IO.h"
#include "imaging/Resampler.h"

#include <QPainter>
#include <cmath>

// Small pictures of a file for the thumbnail views: the camera's own EXIF thumbnail when there
// is one, because decoding a 24-MP photo for a 200-px cell is the slow part of listing an order.

bool GetImageThumbnail(TBitmap32& Bitmap, int ThumbWidth, int ThumbHeight, const QString& Filename) {
    if (ThumbWidth <= 0 || ThumbHeight <= 0)
        return false;
    QSize picture;
    const QByteArray jpeg = ReadExifThumbnail(Filename, picture);
    if (jpeg.isEmpty() || picture.width() <= 0 || picture.height() <= 0)
        return false;
    TBitmap32 stored;
    TJpegInfo info;
    QString reason;
    if (!DecodeJpeg(reinterpret_cast<const uchar*>(jpeg.constData()), size_t(jpeg.size()), {}, stored, info,
                    reason))
        return false;
    // The stored thumbnail is stretched to the picture's proportions at the requested scale
    // (cameras pad 4:3 thumbnails of 3:2 pictures), then fitted with a linear kernel.
    const float s =
        std::min(float(ThumbWidth) / float(picture.width()), float(ThumbHeight) / float(picture.height()));
    const int tw = int(std::nearbyint(float(picture.width()) * s));
    const int th = int(std::nearbyint(float(picture.height()) * s));
    if (tw <= 0 || th <= 0)
        return false;
    TBitmap32 scaled(tw, th, QImage::Format_ARGB32);
    StretchDraw(scaled, scaled.rect(), stored, stored.rect(), TKernelKind::Linear);
    SetKernelResampler(scaled, LinearKernelName);
    TBitmap32 result(ThumbWidth, ThumbHeight, QImage::Format_ARGB32);
    FitBmpToAnother(result, scaled);
    Bitmap = result;
    return true;
}

bool ImageReadThumbnail(TBitmap32& B, const QString& Filename, int Width, int Height) {
    if (GetImageThumbnail(B, Width, Height, Filename))
        return true;
    if (Width <= 0 || Height <= 0)
        return false;
    // A JPEG is decoded only as large as the thumbnail needs (DCT scaling).
    TBitmap32 picture;
    QSize fullSize;
    ImageReadForCanvas(picture, fullSize, Filename, QSize(Width, Height), false, true, true);
    B = TBitmap32(Width, Height, QImage::Format_ARGB32);
    B.fill(QRgb(0xFFFFFFFF));
    if (picture.isNull())
        return false;
    FlattenOnWhite(picture);
    if (fullSize.width() > Width || fullSize.height() > Height) {
        FitBmpToAnother(B, picture);
    } else {
        const int x = int(std::nearbyint((Width - picture.width()) / 2.0));
        const int y = int(std::nearbyint((Height - picture.height()) / 2.0));
        QPainter p(&B);
        p.drawImage(x, y, picture);
    }
    return true;
}
