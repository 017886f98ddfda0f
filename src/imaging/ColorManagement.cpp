/*
 * Converts RGB or CMYK pixels to sRGB through lcms2. A transform object must be opened first: open
 * checks the profile's colour space, stores the transform in m_transform and reports whether there
 * is one. Its apply then converts one row per call, and the base class destructor frees the
 * transform. ApplyIccToSrgb runs this whole sequence over an image.
 */
#include "imaging/ColorManagement.h"

#include <lcms2.h>

namespace {

// Returns null when lcms2 cannot read the bytes as a profile; otherwise the caller has to close
// the handle.
cmsHPROFILE openProfile(const QByteArray& Icc) {
    return cmsOpenProfileFromMemTHR(nullptr, Icc.constData(), cmsUInt32Number(Icc.size()));
}

// Camera and phone files mostly embed sRGB itself; converting sRGB to sRGB only costs time.
bool isSrgb(cmsHPROFILE profile) {
    char description[128] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", description, sizeof description);
    return QByteArray(description).startsWith("sRGB");
}

} // namespace

bool ApplyIccToSrgb(TBitmap32& Img, const QByteArray& Icc) {
    if (Img.isNull() || Icc.isEmpty())
        return false;
    TRgbTransform transform;
    if (!transform.open(Icc))
        return false;
    // Converted only after open has succeeded, so that a rejected profile leaves the image in its
    // own format.
    if (Img.format() != QImage::Format_ARGB32)
        Img = Img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < Img.height(); ++y)
        transform.apply(Img.scanLine(y), Img.width());
    return true;
}

TSrgbTransform::~TSrgbTransform() {
    if (m_transform)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_transform));
}

bool TRgbTransform::open(const QByteArray& Icc) {
    cmsHPROFILE in = openProfile(Icc);
    if (!in)
        return false;
    if (cmsGetColorSpace(in) == cmsSigRgbData && !isSrgb(in)) {
        cmsHPROFILE out = cmsCreate_sRGBProfileTHR(nullptr);
        m_transform = cmsCreateTransformTHR(nullptr, in, TYPE_BGRA_8, out, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                            cmsFLAGS_COPY_ALPHA);
        // An lcms2 transform does not need its profiles once created, so both are closed here
        // whether or not creation succeeded.
        cmsCloseProfile(out);
    }
    cmsCloseProfile(in);
    return m_transform != nullptr;
}

void TRgbTransform::apply(unsigned char* Bgra, int Width) const {
    // Source and destination may be the same row because both formats take four bytes a pixel.
    if (m_transform)
        cmsDoTransform(static_cast<cmsHTRANSFORM>(m_transform), Bgra, Bgra, cmsUInt32Number(Width));
}

bool TCmykTransform::open(const QByteArray& Icc, bool Inverted) {
    cmsHPROFILE in = openProfile(Icc);
    if (!in)
        return false;
    if (cmsGetColorSpace(in) == cmsSigCmykData) {
        cmsHPROFILE out = cmsCreate_sRGBProfileTHR(nullptr);
        // The reversed format reads each byte as 255 minus its value, so a stored 255 means no ink
        // and 0 means full ink.
        m_transform = cmsCreateTransformTHR(nullptr, in, Inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, out,
                                            TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(out);
    }
    cmsCloseProfile(in);
    return m_transform != nullptr;
}

bool TCmykTransform::apply(const unsigned char* Cmyk, unsigned char* Bgra, int Width) const {
    if (!m_transform)
        return false;
    for (int x = 0; x < Width; ++x)
        Bgra[4 * x + 3] = 255; // lcms2 writes colour only; the alpha byte is ours
    cmsDoTransform(static_cast<cmsHTRANSFORM>(m_transform), Cmyk, Bgra, cmsUInt32Number(Width));
    return true;
}
