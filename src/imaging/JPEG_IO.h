#pragma once

#include "imaging/ImgUtils.h"
#include "imaging/RowSink.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>

// libjpeg(-turbo) decoding and encoding with the markers we need (EXIF APP1, ICC APP2).

// What the header of a JPEG says, before any pixel is decoded.
struct TJpegInfo {
    QSize Size;          // stored (not yet turned) full size
    int Orientation = 0; // EXIF orientation, 0 when absent
    bool Cmyk = false;   // CMYK or YCCK data
    double Scale = 1;    // the DCT scale the pixels were decoded at (set by DecodeJpeg)
};

class TDecodedRows;

struct TJpegDecodeOptions {
    bool UseCMS = false; // apply an embedded ICC profile (RGB or CMYK) towards sRGB
    // Given the header, returns M of the DCT scale M/8 (1..8); full size when unset.
    std::function<int(const TJpegInfo&)> ChooseEighths;
    // When set and the picture needs no turning, offered the rows as they are decoded (when it
    // takes them, no picture is made); always told the end.
    TDecodedRows* Rows = nullptr;
};

// Reads only the header and the EXIF orientation; false with Reason when it is no usable JPEG.
bool ReadJpegInfo(const uchar* Data, size_t Size, TJpegInfo& Info, QString& Reason);

// Decodes a JPEG into a Format_ARGB32 picture (opaque, not yet turned upright): CMYK/YCCK
// (Adobe-inverted too) and grey become RGB. Refuses pictures above MaxImagePixels or libjpeg's
// memory limit, truncated data (a missing end marker alone is no truncation), data the decoder
// found damaged (it would fill the rest of a segment with grey) and scan floods; false with Out
// null and Reason set. Out also stays null when
// Options.Rows took the rows.
bool DecodeJpeg(const uchar* Data, size_t Size, const TJpegDecodeOptions& Options, TBitmap32& Out,
                TJpegInfo& Info, QString& Reason);

struct TJpegWriteOptions {
    int Quality = 75;
    int Dpi = 0;           // > 0 writes this density into the JFIF header
    QByteArray ExifApp1;   // complete APP1 payload ("Exif\0\0" + TIFF block), or empty
    QByteArray IccProfile; // written as APP2 ICC_PROFILE chunks, or empty
};

// Encodes Img (any format; alpha dropped) as a baseline JPEG into Out in one pass, markers
// included. False with Reason on a libjpeg or device error.
bool WriteJpeg(const QImage& Img, QIODevice& Out, const TJpegWriteOptions& Options, QString& Reason);

// Encodes a picture into memory as its rows become final, the way WriteJpeg encodes it (no
// density, no profile). The EXIF APP1, which needs the finished picture, is put in at the end
// where WriteJpeg writes it, so the bytes are WriteJpeg's.
class TJpegRowEncoder final : public TRowSink {
public:
    explicit TJpegRowEncoder(int Quality);
    TJpegRowEncoder(const TJpegRowEncoder&) = delete;
    TJpegRowEncoder& operator=(const TJpegRowEncoder&) = delete;
    ~TJpegRowEncoder() override;

    // Picture (ARGB32 or RGB32) is read, not copied: it must outlive the encoding.
    void Begin(const TBitmap32& Picture) override;
    void Rows(int Count) override;
    // The whole file for Picture, with ExifApp1 (may be empty); false with Reason when Picture
    // is not the picture whose rows were all encoded, or libjpeg failed.
    bool Finish(const TBitmap32& Picture, const QByteArray& ExifApp1, QByteArray& Jpeg, QString& Reason);

private:
    struct TState;
    void stop();

    const int m_quality;
    std::unique_ptr<TState> m_state;
};
