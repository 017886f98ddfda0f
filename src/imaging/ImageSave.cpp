/*
 * Encodes pictures as BMP, JPEG, PNG, TIFF or GIF and writes them to a file or a stream. The
 * public functions gather their settings in a TSaveParams, and encode turns these into either a
 * WriteJpeg call or a QImageWriter run. File output passes through commitFile, which encodes into
 * memory before the disk is touched; stream output goes straight to the device. The ImageSave
 * overloads return true even when saving fails, so their callers must look at Reason, whereas
 * ImageSaveEncoded returns false.
 */
#include "common/DurableFile.h"
#include "common/RawFileNames.h"
#include "imaging/ImgUtils.h"

#include "imaging/Exif.h"
#include "imaging/JPEG_IO.h"
#include "imaging/Resampler.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <algorithm>
#include <functional>

namespace {

constexpr int ExifThumbnailSide = 320;
constexpr int PrintDpi = 300;
// A JPEG marker's 16-bit length counts its own two bytes, which leaves 65535 - 2 for the payload.
constexpr qsizetype MaxMarkerPayload = 65533;

const char* formatName(TGDIPImageType Type) {
    switch (Type) {
    case imBmp:
        return "bmp";
    case imJpeg:
        return "jpeg";
    case imPng:
        return "png";
    case imTIFF:
        return "tiff";
    case imGif:
        return "gif";
    }
    return "bmp";
}

// The pixels of B without its text keys (our "Resampler" note must not land in a PNG).
QImage pixelsOnly(const QImage& B) {
    // The new QImage borrows B's pixels instead of copying them, so B must outlive it unchanged.
    return QImage(B.constBits(), B.width(), B.height(), B.bytesPerLine(), B.format());
}

// The 320-px EXIF thumbnail, encoded with the encoder's default quality.
QByteArray exifThumbnail(const TBitmap32& B, QSize& Size) {
    const int longer = std::max(B.width(), B.height());
    // The longer side becomes 320 and the other is rounded down: 6000x4000 gives 320x213. A
    // 10000x20 strip would come to 320x0, which max lifts to one pixel. Small pictures are
    // enlarged, 100x50 to 320x160.
    Size = QSize(std::max(1, B.width() * ExifThumbnailSide / longer),
                 std::max(1, B.height() * ExifThumbnailSide / longer));
    TBitmap32 thumb(Size, QImage::Format_ARGB32);
    // A fresh QImage holds uninitialised pixels; after this, whatever FitDraw leaves uncovered is
    // white.
    thumb.fill(QRgb(0xFFFFFFFF));
    const TBitmap32 src = B.format() == QImage::Format_ARGB32 ? B : B.convertToFormat(QImage::Format_ARGB32);
    FitDraw(thumb, src, TKernelKind::Cubic);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QString reason;
    return WriteJpeg(thumb, buffer, TJpegWriteOptions{}, reason) ? jpeg : QByteArray();
}

// The EXIF block ImageSave puts into a JPEG: the thumbnail (when asked for) and the 300-dpi
// resolution (when Dpi > 0); empty when there is neither.
QByteArray exifApp1(const TBitmap32& B, bool Thumbnail, int Dpi) {
    QSize thumbSize;
    const QByteArray thumb = Thumbnail ? exifThumbnail(B, thumbSize) : QByteArray();
    // A thumbnail that failed to encode is empty too, and does not stop the resolution from being
    // written.
    if (thumb.isEmpty() && Dpi <= 0)
        return {};
    const QByteArray app1 = BuildExifApp1(thumb, thumbSize, Dpi > 0);
    // A thumbnail too big for one marker is left out.
    return app1.size() > MaxMarkerPayload ? BuildExifApp1({}, {}, Dpi > 0) : app1;
}

// paramsFor fills the first four fields, and the public functions set the others where they need
// them. Metadata set to false overrides Icc, Dpi and ExifThumb, whatever they hold.
struct TSaveParams {
    TGDIPImageType Type = imJpeg;
    int Quality = 75;
    QByteArray Icc;
    int Dpi = 0;
    bool ExifThumb = false;
    bool Metadata = true;     // false: the second attempt, pixels only
    int TiffCompression = -1; // -1: the writer's default
};

bool encode(const QImage& B, QIODevice& Out, const TSaveParams& P, QString& Reason) {
    if (P.Type == imJpeg) {
        TJpegWriteOptions options;
        options.Quality = P.Quality;
        if (P.Metadata) {
            // P.Dpi works as a switch: any positive value is written as 300, in step with the EXIF
            // block, which knows 300 or nothing.
            options.Dpi = P.Dpi > 0 ? PrintDpi : 0;
            options.IccProfile = P.Icc;
            options.ExifApp1 = exifApp1(B, P.ExifThumb, P.Dpi);
        }
        return WriteJpeg(B, Out, options, Reason);
    }
    QImage img = pixelsOnly(B);
    // The profile is only attached; setColorSpace does not convert pixels. BMP, PNG and GIF are
    // written without it, and P.Quality does not reach this branch at all.
    if (P.Metadata && P.Type == imTIFF && !P.Icc.isEmpty())
        img.setColorSpace(QColorSpace::fromIccProfile(P.Icc));
    QImageWriter writer(&Out, formatName(P.Type));
    if (P.TiffCompression >= 0)
        writer.setCompression(P.TiffCompression);
    if (!writer.write(img)) {
        Reason = writer.errorString();
        return false;
    }
    return true;
}

// Writes Filename whole or not at all (DurableFile); a file that cannot be written keeps the
// system's reason ("на диске нет места").
bool commitFile(const QString& Filename, const std::function<bool(QIODevice&, QString&)>& Write,
                QString& Reason) {
    // The whole output is built in memory first, so when Write fails the target file has not been
    // touched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!Write(buffer, Reason))
        return false;
    buffer.close();
    return DurableWrite(RawPathOf(Filename), bytes, Reason);
}

bool saveToFile(const QImage& B, const QString& Filename, const TSaveParams& P, QString& Reason) {
    return commitFile(
        Filename, [&](QIODevice& Out, QString& Why) { return encode(B, Out, P, Why); }, Reason);
}

void report(QString* Reason, const QString& Text) {
    if (Reason)
        *Reason = Text;
}

// Clears Reason and says whether B has pixels to save; an empty picture is noted in Reason, not written.
bool hasPicture(const QImage& B, QString* Reason) {
    // Clearing comes first, so that an old text in a reused Reason cannot pass for a failure of
    // this call.
    report(Reason, {});
    if (!B.isNull())
        return true;
    report(Reason, QStringLiteral("пустой снимок"));
    return false;
}

TSaveParams paramsFor(TGDIPImageType Type, int Quality, const QByteArray& Icc = {}, int Dpi = 0) {
    TSaveParams params;
    params.Type = Type;
    params.Quality = Quality;
    params.Icc = Icc;
    params.Dpi = Dpi;
    return params;
}

} // namespace

bool ImageSave(const TBitmap32& B, const QString& Filename, TGDIPImageType ImageType, bool, int Quality,
               const QByteArray& ICC, int dpi, QString* Reason) {
    if (!hasPicture(B, Reason))
        return true;
    TSaveParams params = paramsFor(ImageType, Quality, ICC, dpi);
    params.ExifThumb = true;
    QString why;
    if (!saveToFile(B, Filename, params, why)) {
        // With Metadata off, encode skips the profile, resolution and thumbnail still held in
        // params. A write failure also leads here, as saveToFile does not tell it from an encoding
        // one. Reason is set only if this attempt fails as well; otherwise it stays empty.
        params.Metadata = false; // once more without any metadata
        if (!saveToFile(B, Filename, params, why))
            report(Reason, why);
    }
    return true;
}

bool ImageSaveEncoded(TJpegRowEncoder& Encoder, const TBitmap32& B, const QString& Filename,
                      QString* Reason) {
    report(Reason, {});
    QByteArray jpeg;
    QString why;
    // The EXIF block is made from B and carries just the thumbnail, since a Dpi of 0 leaves the
    // resolution out.
    if (!Encoder.Finish(B, exifApp1(B, true, 0), jpeg, why)) {
        report(Reason, why);
        return false;
    }
    const auto write = [&jpeg](QIODevice& Out, QString& Why) {
        // A short write counts as a failure, so commitFile does not go on to store a truncated
        // JPEG.
        if (Out.write(jpeg) == jpeg.size())
            return true;
        Why = Out.errorString();
        return false;
    };
    if (!commitFile(Filename, write, why)) {
        report(Reason, why);
        return false;
    }
    return true;
}

bool ImageSave(const TBitmap32& B, QIODevice& Stream, TGDIPImageType ImageType, bool, int Quality,
               const QByteArray& ICC, int dpi, QString* Reason) {
    if (!hasPicture(B, Reason))
        return true;
    // ExifThumb keeps its default of false, so a JPEG written to a stream carries no thumbnail.
    const TSaveParams params = paramsFor(ImageType, Quality, ICC, dpi);
    QString why;
    // There is one attempt only: the output goes directly into Stream, and a second one would be
    // added after whatever the first had already written.
    if (!encode(B, Stream, params, why))
        report(Reason, why);
    return true;
}

bool ImageSave(const QImage& B, const QString& Filename, TGDIPImageType ImageType, int Quality,
               bool UseCompressionIfPosible, QString* Reason) {
    if (!hasPicture(B, Reason))
        return true;
    TSaveParams params = paramsFor(ImageType, Quality);
    // Keeps encode from building an EXIF block for a JPEG; the pixels are written alone.
    params.Metadata = false;
    // 0 stores the TIFF uncompressed. Other types keep -1, so setCompression is not called for
    // them.
    if (ImageType == imTIFF)
        params.TiffCompression = UseCompressionIfPosible ? 1 : 0; // Qt's TIFF writer: 1 = LZW
    QString why;
    if (!saveToFile(B, Filename, params, why))
        report(Reason, why);
    return true;
}

QString ImageSaveError(const QString& Filename, const QString& Reason) {
    // A reason that already names the file is returned as it is, so the path does not appear twice
    // in the message.
    if (Reason.contains(Filename))
        return Reason;
    const QString head = QStringLiteral("Не удалось записать файл %1").arg(Filename);
    return Reason.isEmpty() ? head : head + QStringLiteral(": ") + Reason;
}
