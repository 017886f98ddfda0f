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

// How far two fingerprints of one picture may lie apart: re-encoding and resizing move a few
// hash bits and the mean colourfulness by a few steps; a mirror image, a tighter crop or another
// shot moves many bits, a black-and-white version all of its colour.
constexpr int SamePictureHashDistance = 8;
constexpr int SamePictureColourDistance = 6;
// A picture with less contrast than this shows nothing to recognise it by (a blank sheet, an
// even colour) and is never taken for another.
constexpr int FingerprintMinimumContrast = 10;

// True when a and b are fingerprints of the same picture.
bool SamePicture(const TFingerprint& a, const TFingerprint& b);
