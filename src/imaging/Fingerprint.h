#pragma once

#include "imaging/ImgUtils.h"

#include <QSize>
#include <QtGlobal>

// What a photo looks like, in a few bytes: enough to tell the same picture again after it was
// re-encoded, resized, turned by its EXIF tag or renamed, and to tell it from its mirror image,
// a tighter crop of it or another shot of the same scene.
struct TFingerprint {
    // Difference hash of an 9x8 grey reduction: bit y*8+x is set when pixel (x, y) is darker
    // than its right neighbour.
    quint64 hash = 0;
    // Mean colourfulness (max - min of the channels, 0..255): a grey-only hash cannot tell a
    // black-and-white version from its colour original, this can.
    int colour = 0;
    // Grey levels between the darkest and the lightest of the 9x8 reduction: a picture of one
    // even colour has none, and its hash is the noise of its encoding.
    int contrast = 0;
    // The photo's upright pixel size; invalid when unknown. Kept for people, never compared:
    // a resized copy is the same picture.
    QSize photo;
    bool valid = false;
};

// The fingerprint of a picture as it is placed (upright, framed as printed). Any size will do;
// the entry's thumbnail is what is meant. Invalid for a null image.
TFingerprint PictureFingerprint(const TBitmap32& picture);

// The number of hash bits in which a and b differ.
int FingerprintDistance(const TFingerprint& a, const TFingerprint& b);

// How far two fingerprints of one picture may lie apart. Measured on made-up photos with
// gradients, shapes and grain, prepared as 10x15 prints: a re-encode at quality 70, a half-size
// copy, an EXIF-turned copy lie 0 to 1 bits from the original; a 20 % tighter crop 12 to 14, a
// mirror image or another shot of the same kind of scene 28 to 32. A black-and-white version lies
// only 5 or 6 bits away, but its colourfulness drops from about 96 to 0, while the others' moves
// by at most 5. A picture's colourfulness may move by an eighth of itself, at least by 3.
constexpr int SamePictureHashDistance = 6;
constexpr int SamePictureColourDistance = 3;
// A picture with less contrast than this shows nothing to recognise it by (a blank sheet, an
// even colour) and is never taken for another.
constexpr int FingerprintMinimumContrast = 10;

// True when a and b are fingerprints of the same picture.
bool SamePicture(const TFingerprint& a, const TFingerprint& b);
