#pragma once

#include "imaging/ImgUtils.h"

// TIFF files the general decoder rejects (old JPEG-in-TIFF, odd photometrics, ...) read through
// libtiff's RGBA reader.

// Reads the first directory of Filename into Bitmap (ARGB32, straight alpha). False with Reason
// when libtiff cannot open or decode it or it exceeds MaxImagePixels.
bool ReadTiffIntoBitmap32(const QString& Filename, TBitmap32& Bitmap, QString* Reason = nullptr);
