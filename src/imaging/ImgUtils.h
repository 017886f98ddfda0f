#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QRgb>
#include <QSize>
#include <QString>

class QIODevice;
class TDecodedRows;
class TRowSink;
class TJpegRowEncoder;

// Reading, writing, fitting, cropping and blurring pictures. Every function works only on the
// bitmaps and files passed in and keeps no state, so preparation workers, thumbnail workers and
// the GUI thread may call them at the same time on their own bitmaps.

// A 32-bit picture: QImage::Format_ARGB32, pixels $AARRGGBB (straight alpha), rows top-down.
// The bitmap's resampler (see SetKernelResampler) travels with it as the image text "Resampler".
using TBitmap32 = QImage;

// Encoder choice of ImageSave; the numbers are those stored by callers.
enum TGDIPImageType { imBmp = 0, imJpeg = 1, imPng = 2, imTIFF = 3, imGif = 4 };

// Largest picture any reader will decode (250 megapixels, 1000 MB as 32-bit pixels). Bigger
// pictures are refused before their pixels are allocated, with a reason that says so.
constexpr qint64 MaxImagePixels = 250'000'000;

// The reason every reader gives for a picture of size s above MaxImagePixels.
inline QString TooLargeReason(QSize s) {
    return QStringLiteral("снимок %1x%2 пикселей больше предела в %3 мегапикселей")
        .arg(s.width())
        .arg(s.height())
        .arg(MaxImagePixels / 1'000'000);
}

// Kernel names accepted by SetKernelResampler.
inline constexpr const char* CubicKernelName = "TCubicKernel";
inline constexpr const char* LinearKernelName = "TLinearKernel";

// Decodes an image file into B, upright by its EXIF orientation, CMYK/grey turned into RGB, the
// embedded ICC profile applied when UseCMS; uncovered background is $00FFFFFF with
// UseAlphaChannelIfPosible, else opaque white. PNG data or a ".png" name is taken as stored
// (alpha kept, not turned); a ".TIF" that Qt rejects is retried with libtiff. False with B empty
// when nothing could read it; Reason (optional) then gets why.
bool ImageRead(TBitmap32& B, const QString& Filename, bool UseCMS, bool UseAlphaChannelIfPosible,
               QString* Reason = nullptr);

// As above for the bytes from Stream's current position to its end (no TIFF retry, no fallback).
bool ImageRead(TBitmap32& B, QIODevice& Stream, bool UseCMS, bool UseAlphaChannelIfPosible,
               QString* Reason = nullptr);

// Decodes Filename upright for a print canvas of size Canvas, letting libjpeg's DCT scaling
// (1/2, 1/4, 1/8) shrink a JPEG as far as the result still covers what FitBmpToAnother
// (Crop = false) or CentralCropBmp (Crop = true) will place on the canvas, so a worker never
// holds a full 24-MP picture. FullSize gets the upright full-resolution size. Other formats are
// decoded at full size. Placement on the reduced picture matches a full decode within a pixel.
// Rows, when given, is offered a JPEG's rows as they are decoded (see TDecodedRows); when it
// takes them, the result is true with B null. FullArea, when given, gets where the full-size
// picture lies in B's pixels (a reduced side is rounded up, so it may end between pixels).
bool ImageReadForCanvas(TBitmap32& B, QSize& FullSize, const QString& Filename, QSize Canvas, bool Crop,
                        bool UseCMS, bool UseAlphaChannelIfPosible, QString* Reason = nullptr,
                        TDecodedRows* Rows = nullptr, QRectF* FullArea = nullptr);

// The print of Filename on Sheet, a bitmap of the print size carrying the kernel to sample with,
// all of whose pixels are painted: the photo is read as ImageReadForCanvas reads it, blended over
// white (FlattenOnWhite), placed as CentralCropBmp (Crop) or FitBmpToAnother place it (white
// around it), Sheet turned to the photo's shape. A fit
// follows the full-size photo's proportions, so a reduced decode frames the print the same way.
// False with Reason when the photo cannot be read. SheetRows, when given, is told of Sheet's rows
// as they are finished (from another thread while a JPEG decodes).
bool DrawPrint(TBitmap32& Sheet, const QString& Filename, bool Crop, QString* Reason = nullptr,
               TRowSink* SheetRows = nullptr);

// A Width x Height picture of the file for the thumbnail views: the embedded EXIF thumbnail when
// there is one, otherwise the full picture reduced (or centred unscaled on white when smaller).
bool ImageReadThumbnail(TBitmap32& B, const QString& Filename, int Width, int Height);

// Fits the file's embedded EXIF thumbnail into a ThumbWidth x ThumbHeight Bitmap (which may turn);
// false, Bitmap untouched, when the file carries none or it cannot be decoded.
bool GetImageThumbnail(TBitmap32& Bitmap, int ThumbWidth, int ThumbHeight, const QString& Filename);

// Upright width and height of the image in Stream (from its current position) without decoding
// its pixels where the format allows; an empty size when it cannot be read.
QSize ImageReadDimension(QIODevice& Stream);

// The EXIF orientation (1..8) of an encoded image, 0 when it has none.
int GetImageOrientation(const QByteArray& Encoded);

// Writes B to Filename as ImageType. JPEG gets Quality, a 320-px EXIF thumbnail, 300 dpi when
// dpi > 0 and ICC when not empty; TIFF gets ICC too. Written through a temporary file, so a
// failure leaves no half file. Failures are absorbed and the result is always true; Reason
// (optional) gets why the file was not written, and stays empty on success.
bool ImageSave(const TBitmap32& B, const QString& Filename, TGDIPImageType ImageType,
               bool UseCompressionIfPosible, int Quality, const QByteArray& ICC, int dpi,
               QString* Reason = nullptr);

// As above into Stream, without the EXIF thumbnail; always true.
bool ImageSave(const TBitmap32& B, QIODevice& Stream, TGDIPImageType ImageType, bool UseCompressionIfPosible,
               int Quality, const QByteArray& ICC, int dpi, QString* Reason = nullptr);

// As ImageSave(B, Filename, imJpeg, ..., no ICC, dpi 0) for a picture that Encoder encoded while
// it was drawn (see DrawPrint): the same bytes, the EXIF thumbnail made now. False, nothing
// written, when Encoder did not encode all of B or the file cannot be written.
bool ImageSaveEncoded(TJpegRowEncoder& Encoder, const TBitmap32& B, const QString& Filename,
                      QString* Reason = nullptr);

// What the user is told of a picture ImageSave could not write to Filename, with Reason.
QString ImageSaveError(const QString& Filename, const QString& Reason);

// Writes a 24-bit picture (the crop dialog's print image) with no metadata: JPEG at Quality, TIFF
// LZW-compressed when UseCompressionIfPosible. Failures are absorbed; always true.
bool ImageSave(const QImage& B, const QString& Filename, TGDIPImageType ImageType, int Quality,
               bool UseCompressionIfPosible, QString* Reason = nullptr);

// Baseline 24-bit JPEG of Bmp (alpha dropped) at Quality, for the crop dialog's thumbnails.
// False (and no file left behind) when it cannot be written.
bool SaveJpeg(const TBitmap32& Bmp, const QString& Filename, int Quality);

// Makes B sample with the named kernel ("TCubicKernel" or "TLinearKernel") whenever it is the
// source of a stretched draw; any other name (or none set) means nearest neighbour.
void SetKernelResampler(TBitmap32& B, const QString& KernelClassName);

// The centred rectangle of a Canvas-sized bitmap that a picture of Shape's proportions covers
// when fitted (touching two opposite edges), as FitBmpToAnother places it.
QRect FitRect(QSize Canvas, QSize Shape);

// The largest centred region of a picture of size Src with a Canvas-sized bitmap's proportions,
// as CentralCropBmp stretches it over the whole bitmap.
QRect CentralCropRegion(QSize Canvas, QSize Src);

// Turns Sheet to a photo of size Photo as CentralCropBmp (Crop) or FitBmpToAnother would turn it;
// a turned sheet is a new bitmap whose pixels are still to be painted.
void TurnSheetFor(TBitmap32& Sheet, QSize Photo, bool Crop);

// FitBmpToAnother(DestBmp, SrcBmp, 0xFFFFFFFF): the whole photo centred on opaque white.
void FitBmpToAnother(TBitmap32& DestBmp, const TBitmap32& SrcBmp);

// Turns DestBmp to SrcBmp's orientation, fills it with Background and stretches all of SrcBmp
// onto the centred rectangle that touches two opposite edges. An empty SrcBmp leaves DestBmp
// filled with Background.
void FitBmpToAnother(TBitmap32& DestBmp, const TBitmap32& SrcBmp, QRgb Background);

// As above, but turns DestBmp only when canRotate and never fills it: uncovered parts keep their
// pixels.
void FitBmpToAnother(TBitmap32& DestBmp, const TBitmap32& SrcBmp, bool canRotate);

// CentralCropBmp(DestBmp, SrcBmp, true).
void CentralCropBmp(TBitmap32& DestBmp, const TBitmap32& SrcBmp);

// Fills all of DestBmp (turned first when CanRotate and the orientations differ) with the
// largest centred region of SrcBmp that has DestBmp's proportions. An empty SrcBmp leaves DestBmp
// opaque white.
void CentralCropBmp(TBitmap32& DestBmp, const TBitmap32& SrcBmp, bool CanRotate);

// Blends every pixel that is not opaque over opaque white (the paper), so B prints as it looks
// on white; an opaque picture is left untouched.
void FlattenOnWhite(TBitmap32& B);

// Amount passes of SplitBlur32 with distances 1..Amount; alpha is kept.
void GaussianBlur(TBitmap32& Bmp, int Amount);

// One in-place pass averaging the four samples Split pixels away diagonally; alpha is kept.
void SplitBlur32(TBitmap32& Bmp, int Split);
