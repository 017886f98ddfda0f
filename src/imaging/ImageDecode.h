#pragma once

#include "imaging/ImgUtils.h"

#include <QRectF>
#include <QString>
#include <cstddef>

// The decoding routes behind ImageRead, on bytes already in memory.

class TDecodedRows;

struct TDecodeRequest {
    bool UseCMS = false;
    bool UseAlpha = false;
    QString UpperExt;             // ".PNG", ".TIF", ... of the file name; empty for streams
    QString Path;                 // the file, for the libtiff retry; empty for streams
    QSize Canvas;                 // when valid: decode a JPEG reduced for this print canvas
    bool Crop = false;            // the canvas is filled by central crop (else fit)
    TDecodedRows* Rows = nullptr; // offered the rows of a JPEG that needs no turning, as decoded
};

struct TDecodeResult {
    TBitmap32 Image;         // upright, ARGB32, background applied
    QSize FullSize;          // upright size of the full-resolution picture
    QRectF FullArea;         // where the full-resolution picture lies in Image's pixels (null: all of it)
    QString Reason;          // why Image is empty
    bool Final = false;      // refused on purpose (too big, damaged, any JPEG): no other decoder is tried
    bool ByQt = false;       // Qt's plugins already had their try
    bool HandedOver = false; // the request's Rows took the rows: Image stays null
};

// Runs the order of attempts (PNG route, JPEG, HEIF, the platform decoder, the .TIF retry).
TDecodeResult DecodeImage(const unsigned char* Data, size_t Size, const TDecodeRequest& Request);

// Whatever Qt's image plugins read. Orient: turn upright by EXIF; Background: apply the request's
// background to transparent pixels (else the pixels stay exactly as stored, alpha included).
TDecodeResult DecodeWithQt(const unsigned char* Data, size_t Size, const TDecodeRequest& Request, bool Orient,
                           bool Background);

// Sets QImageReader's allocation limit to match MaxImagePixels (once per process).
void MatchQtAllocationLimit();

// The cheapest DCT scale M/8 (M = 1, 2, 4 or 8, returned as M) that still covers what is placed
// on Canvas from a picture of upright size Upright, for fitting or central cropping, and keeps
// the picture landscape, portrait or square as it is at full size.
int ChooseDecodeEighths(QSize Upright, QSize Canvas, bool Crop);
