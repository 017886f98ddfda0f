/*
 * Paints a test photo with known transparency and checks pictures made from it. write() and
 * checkOnWhite() share the band layout, so a change to the thirds or colours in one must be made
 * in the other.
 */
#include "TransparentPhoto.h"

#include <cstdlib>

namespace transparentphoto {

bool write(const QString& path, int width) {
    // The pixels start uninitialised; the loops set each one. A width of 600 gives 400 rows and
    // bands starting at 0, 200 and 400.
    QImage image(width, width * 2 / 3, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           x < width / 3       ? qRgba(255, 0, 0, 0)
                           : x < 2 * width / 3 ? qRgba(0, 0, 255, 128)
                                               : qRgba(0, 160, 0, 255));
    return image.save(path, "PNG");
}

QString checkOnWhite(const QImage& picture) {
    // Half of 255 over white is 127 of white left in red and green.
    const struct {
        double x;
        QRgb expected;
        const char* band;
    } bands[] = {{1.0 / 6, qRgb(255, 255, 255), "transparent"},
                 {0.5, qRgb(127, 127, 255), "half-transparent"},
                 {5.0 / 6, qRgb(0, 160, 0), "opaque"}};
    // Samples the middle of each band, away from edges blurred by scaling: about x = 100, 300 and
    // 500 at width 600. A channel may differ by 8.
    for (const auto& b : bands) {
        const QRgb c = picture.pixel(int(picture.width() * b.x), picture.height() / 2);
        if (std::abs(qRed(c) - qRed(b.expected)) > 8 || std::abs(qGreen(c) - qGreen(b.expected)) > 8 ||
            std::abs(qBlue(c) - qBlue(b.expected)) > 8)
            return QStringLiteral("%1 band reads %2,%3,%4 in a %5x%6 picture")
                .arg(QLatin1String(b.band))
                .arg(qRed(c))
                .arg(qGreen(c))
                .arg(qBlue(c))
                .arg(picture.width())
                .arg(picture.height());
    }
    return {};
}

} // namespace transparentphoto
