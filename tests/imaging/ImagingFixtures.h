#pragma once

// Pictures made on the fly for the imaging tests: JPEGs in any colour space written with
// libjpeg directly, EXIF tags set with exiv2, and small pixel helpers.

#include "imaging/Exif.h"
#include "imaging/ImgUtils.h"

#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <vector>

#include <jpeglib.h>

namespace fixtures {

// Corner colours of the orientation pattern (stored picture).
inline const QRgb TL = qRgb(230, 20, 20), TR = qRgb(20, 200, 20), BL = qRgb(20, 20, 230),
                  BR = qRgb(230, 230, 20);

// A W x H picture whose four quadrants have the corner colours above.
inline QImage quadrants(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, y < h / 2 ? (x < w / 2 ? TL : TR) : (x < w / 2 ? BL : BR));
    return img;
}

// Writes raw samples as a JPEG: components 1 (grey), 3 (RGB) or 4 (CMYK, stored as given, with
// libjpeg's Adobe marker), optionally as YCCK, with an optional ICC profile; colour at full
// resolution (4:4:4) or, by libjpeg's default, halved both ways.
inline bool writeRawJpeg(const QString& path, int w, int h, int components,
                         const std::vector<unsigned char>& samples, bool ycck = false,
                         const QByteArray& icc = {}, int quality = 95, bool progressive = false,
                         bool fullChroma = false) {
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    if (components == 4)
        jpeg_set_colorspace(&c, ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&c, quality, TRUE);
    if (fullChroma)
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(icc.constData()), unsigned(icc.size()));
    std::vector<unsigned char> row(size_t(w) * components);
    while (c.next_scanline < c.image_height) {
        const unsigned char* src = samples.data() + size_t(c.next_scanline) * w * components;
        JSAMPROW r = const_cast<JSAMPROW>(src);
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return true;
}

// An RGB JPEG of img (alpha dropped).
inline bool writeJpeg(const QString& path, const QImage& img, int quality = 95, const QByteArray& icc = {},
                      bool progressive = false, bool fullChroma = false) {
    const QImage rgb = img.convertToFormat(QImage::Format_RGB888);
    std::vector<unsigned char> s(size_t(rgb.width()) * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y)
        std::copy_n(rgb.constScanLine(y), rgb.width() * 3, s.begin() + ptrdiff_t(y) * rgb.width() * 3);
    return writeRawJpeg(path, rgb.width(), rgb.height(), 3, s, false, icc, quality, progressive, fullChroma);
}

// A solid single-colour sample buffer of w x h pixels with the given components.
inline std::vector<unsigned char> solid(int w, int h, std::initializer_list<unsigned char> px) {
    std::vector<unsigned char> s;
    s.reserve(size_t(w) * h * px.size());
    for (int i = 0; i < w * h; ++i)
        s.insert(s.end(), px);
    return s;
}

inline bool setExifShort(const QString& path, const char* key, uint16_t value) {
    InitExiv2Once();
    try {
        auto image = Exiv2::ImageFactory::open(path.toStdString());
        image->readMetadata();
        image->exifData()[key] = value;
        image->writeMetadata();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Largest channel difference between two colours.
inline int colorDistance(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace fixtures
