#include "imaging/ImgUtils.h"

#include <algorithm>
#include <cstdint>

// The frosted picture laid over a busy window: cheap repeated four-sample averaging.

void GaussianBlur(TBitmap32& Bmp, int Amount) {
    for (int i = 1; i <= Amount; ++i)
        SplitBlur32(Bmp, i);
}

void SplitBlur32(TBitmap32& Bmp, int Split) {
    if (Bmp.isNull())
        return;
    if (Bmp.format() != QImage::Format_ARGB32)
        Bmp = Bmp.convertToFormat(QImage::Format_ARGB32);
    Bmp.bits(); // detach now, so the row pointers below stay valid
    const int w = Bmp.width(), h = Bmp.height();
    // In place and in scan order on purpose: samples already rewritten are read as rewritten.
    for (int y = 0; y < h; ++y) {
        auto* up = reinterpret_cast<const QRgb*>(Bmp.constScanLine(std::max(y - Split, 0)));
        auto* down = reinterpret_cast<const QRgb*>(Bmp.constScanLine(std::min(y + Split, h - 1)));
        auto* row = reinterpret_cast<QRgb*>(Bmp.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int l = std::max(x - Split, 0), r = std::min(x + Split, w - 1);
            const QRgb s[4] = {up[l], up[r], down[l], down[r]};
            uint32_t out = row[x] & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t sum = 0;
                for (QRgb v : s)
                    sum += (v >> shift) & 0xFF;
                out |= ((sum >> 2) & 0xFF) << shift;
            }
            row[x] = out;
        }
    }
}
