#include "imaging/ImgUtils.h"

// Paper is white: a transparent pixel prints as white and a half-transparent one as its colour
// blended over white, never as the colour hidden under alpha 0.

void FlattenOnWhite(TBitmap32& B) {
    if (B.isNull())
        return;
    if (B.format() != QImage::Format_ARGB32)
        B = B.convertToFormat(QImage::Format_ARGB32);
    const int width = B.width(), height = B.height();
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(B.constScanLine(y));
        QRgb all = 0xFFFFFFFF; // a branch-free pass the compiler vectorises
        for (int x = 0; x < width; ++x)
            all &= in[x];
        if (qAlpha(all) == 255)
            continue; // an opaque row is left alone: no copy of a shared picture
        auto* row = reinterpret_cast<QRgb*>(B.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb c = row[x];
            const int a = qAlpha(c);
            if (a == 255)
                continue;
            auto over = [a](int v) { return (v * a + 255 * (255 - a) + 127) / 255; };
            row[x] = qRgba(over(qRed(c)), over(qGreen(c)), over(qBlue(c)), 255);
        }
    }
}
