#pragma once

#include "imaging/ImgUtils.h"

// The EXIF orientation table: how a stored picture is turned to stand upright.

// Img turned upright for EXIF orientation 2..8; 0, 1 and unknown values leave it as it is.
TBitmap32 ApplyOrientation(const TBitmap32& Img, int Orientation);

// The upright size of a stored picture of size Stored with this orientation.
QSize OrientedSize(QSize Stored, int Orientation);
