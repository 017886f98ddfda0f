#pragma once

#include "imaging/ImgUtils.h"

#include <QByteArray>

// Embedded colour profiles through lcms2, always towards sRGB. Straight (not premultiplied)
// BGRA only: lcms2 2.14 gets premultiplied formats wrong.

// Converts Img (ARGB32) from the RGB profile Icc to sRGB in place, alpha kept. False (Img
// unchanged) when the profile is unusable, not RGB, or already sRGB.
bool ApplyIccToSrgb(TBitmap32& Img, const QByteArray& Icc);

// An lcms2 transform towards sRGB, released with its owner.
class TSrgbTransform {
public:
    TSrgbTransform() = default;
    TSrgbTransform(const TSrgbTransform&) = delete;
    TSrgbTransform& operator=(const TSrgbTransform&) = delete;
    ~TSrgbTransform();

protected:
    void* m_transform = nullptr;
};

// An RGB-profile-to-sRGB transform for rows of straight BGRA, alpha kept.
class TRgbTransform : public TSrgbTransform {
public:
    // Prepares the transform; false when the profile is unusable, not RGB, or already sRGB.
    bool open(const QByteArray& Icc);
    // Converts Width pixels in place; does nothing when not opened.
    void apply(unsigned char* Bgra, int Width) const;
};

// A CMYK-profile-to-sRGB transform for the rows of a CMYK JPEG; does nothing when not opened.
class TCmykTransform : public TSrgbTransform {
public:
    // Prepares the transform from a CMYK profile; Inverted for Adobe-written (255 - x) data.
    bool open(const QByteArray& Icc, bool Inverted);
    // Converts Width CMYK pixels into opaque BGRA; false when no transform is open.
    bool apply(const unsigned char* Cmyk, unsigned char* Bgra, int Width) const;
};
