/*
 * Turns a stored picture upright by quarter turns and mirrorings, and works out the resulting size
 * without any pixels.
 */
#include "imaging/Orientation.h"

#include <QTransform>

namespace {

TBitmap32 rotated(const TBitmap32& Img, int degreesClockwise) {
    return Img.transformed(QTransform().rotate(degreesClockwise));
}

} // namespace

TBitmap32 ApplyOrientation(const TBitmap32& Img, int Orientation) {
    switch (Orientation) {
    case 2:
        return Img.mirrored(true, false);
    case 3:
        return Img.mirrored(true, true);
    case 4:
        return Img.mirrored(false, true);
    case 5: // transpose
        // The turn must come first: mirroring before it would give the transverse instead.
        return rotated(Img, 90).mirrored(true, false);
    case 6:
        return rotated(Img, 90);
    case 7: // transverse
        return rotated(Img, 270).mirrored(true, false);
    case 8:
        return rotated(Img, 270);
    default:
        return Img;
    }
}

QSize OrientedSize(QSize Stored, int Orientation) {
    // These four include a quarter turn, so 4000 x 3000 becomes 3000 x 4000.
    return Orientation >= 5 && Orientation <= 8 ? Stored.transposed() : Stored;
}
