/*
 * Boils a picture down to a 64-bit hash, a contrast and a colourfulness value, and decides from
 * two such prints whether they show the same picture. Hash and contrast come from a tiny grey
 * reduction, the colourfulness from the full-size image. SamePicture turns down invalid or flat
 * prints before it compares the rest.
 */
#include "Fingerprint.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace {

// Nine columns make eight neighbour pairs a row, so eight rows fill the 64 bits of the hash
// exactly.
constexpr int HashColumns = 9;
constexpr int HashRows = 8;

int grey(QRgb pixel) {
    return (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114) / 1000;
}

int meanColour(const QImage& image) {
    // Summed in 64 bits: at up to 255 a pixel, an int could overflow beyond about 8.4 million
    // pixels.
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int r = qRed(row[x]);
            const int g = qGreen(row[x]);
            const int b = qBlue(row[x]);
            sum += std::max({r, g, b}) - std::min({r, g, b});
        }
    }
    return int(sum / (qint64(image.width()) * image.height()));
}

} // namespace

TFingerprint PictureFingerprint(const TBitmap32& picture) {
    TFingerprint print;
    if (picture.isNull())
        return print;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    // Qt's smooth reduction averages whole areas, so JPEG noise and resampling wash out.
    const QImage small = image.scaled(HashColumns, HashRows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int darkest = 255;
    int lightest = 0;
    for (int y = 0; y < HashRows; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < HashColumns; ++x) {
            darkest = std::min(darkest, grey(row[x]));
            lightest = std::max(lightest, grey(row[x]));
            // Pixel (2, 1) darker than (3, 1) sets bit 10; equal greys leave the bit clear.
            if (x + 1 < HashColumns && grey(row[x]) < grey(row[x + 1]))
                print.hash |= quint64(1) << (y * 8 + x);
        }
    }
    print.contrast = lightest - darkest;
    print.colour = meanColour(image);
    print.valid = true;
    return print;
}

int FingerprintDistance(const TFingerprint& a, const TFingerprint& b) {
    return std::popcount(a.hash ^ b.hash);
}

bool SamePicture(const TFingerprint& a, const TFingerprint& b) {
    // Colours 96 and 88 may lie 96 / 8 = 12 apart, so they pass; 96 and 0 do not.
    return a.valid && b.valid && a.contrast >= FingerprintMinimumContrast &&
           b.contrast >= FingerprintMinimumContrast && FingerprintDistance(a, b) <= SamePictureHashDistance &&
           std::abs(a.colour - b.colour) <=
               std::max(SamePictureColourDistance, std::max(a.colour, b.colour) / 8);
}
