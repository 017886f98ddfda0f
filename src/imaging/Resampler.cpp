#include "imaging/Resampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const char* const ResamplerTextKey = "Resampler";

double cubic(double x) {
    // Keys' cubic convolution with a = -0.5 (Catmull-Rom), support 2.
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1.0)
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0)
        return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
    return 0.0;
}

double linear(double x) {
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

// Taps of one axis: for output i, Count[i] weights starting at source index First[i].
struct TAxisWeights {
    std::vector<int> First;
    std::vector<int> Count;
    std::vector<float> Weights; // MaxTaps per output
    int MaxTaps = 0;
};

// Output pixel i (of DstLen) covers source interval [SrcStart + i*scale, SrcStart + (i+1)*scale);
// taps outside [0, SrcLimit) are folded onto the edge pixel.
TAxisWeights axisWeights(int SrcStart, int SrcLen, int DstLen, int SrcLimit, TKernelKind Kind) {
    TAxisWeights w;
    const double scale = double(SrcLen) / DstLen;
    const double support = Kind == TKernelKind::Cubic ? 2.0 : 1.0;
    const double stretch = std::max(1.0, scale); // widen the kernel when reducing
    const double radius = support * stretch;
    w.MaxTaps = int(std::ceil(radius * 2)) + 2;
    w.First.resize(DstLen);
    w.Count.resize(DstLen);
    w.Weights.assign(size_t(DstLen) * w.MaxTaps, 0.f);
    std::vector<double> tmp(w.MaxTaps);
    for (int i = 0; i < DstLen; ++i) {
        const double center = SrcStart + (i + 0.5) * scale - 0.5;
        int lo = int(std::floor(center - radius)) + 1;
        int hi = int(std::ceil(center + radius)) - 1;
        hi = std::min(hi, lo + w.MaxTaps - 1);
        const int first = std::clamp(lo, 0, SrcLimit - 1);
        const int last = std::clamp(hi, 0, SrcLimit - 1);
        std::fill(tmp.begin(), tmp.end(), 0.0);
        double sum = 0;
        for (int j = lo; j <= hi; ++j) {
            const double d = (j - center) / stretch;
            const double k = Kind == TKernelKind::Cubic ? cubic(d) : linear(d);
            tmp[std::clamp(j, 0, SrcLimit - 1) - first] += k;
            sum += k;
        }
        if (sum == 0) { // cannot happen for these kernels, but never divide by zero
            tmp[std::clamp(int(std::lround(center)), first, last) - first] = 1;
            sum = 1;
        }
        w.First[i] = first;
        w.Count[i] = last - first + 1;
        float* dst = &w.Weights[size_t(i) * w.MaxTaps];
        for (int t = 0; t < w.Count[i]; ++t)
            dst[t] = float(tmp[t] / sum);
    }
    return w;
}

inline uint8_t toByte(float v) {
    return uint8_t(std::clamp(int(v + 0.5f), 0, 255));
}

// One pixel's four channels as one SSE register (any target GCC supports): a tap is a single
// multiply-add of a whole pixel, with the same per-channel arithmetic as scalar code.
using TPixel4 = float __attribute__((vector_size(16)));

// Horizontal pass of one source row into Out (DstW pixels, channel order as in memory).
// The row is widened to floats once, so each tap is one 4-wide multiply-add.
void resampleRow(const uint8_t* Row, int Width, const TAxisWeights& W, TPixel4* Scratch, TPixel4* Out) {
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= Width; i += 4, Row += 16) { // four pixels: bytes to words to ints to floats
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row));
        const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
        Scratch[i] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
        Scratch[i + 1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
        Scratch[i + 2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
        Scratch[i + 3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
    }
#endif
    for (; i < Width; ++i, Row += 4)
        Scratch[i] = TPixel4{float(Row[0]), float(Row[1]), float(Row[2]), float(Row[3])};
    const int n = int(W.First.size());
    for (int i = 0; i < n; ++i) {
        const TPixel4* p = Scratch + W.First[i];
        const float* wt = &W.Weights[size_t(i) * W.MaxTaps];
        TPixel4 acc = {0, 0, 0, 0};
        for (int t = 0, cnt = W.Count[i]; t < cnt; ++t)
            acc += wt[t] * p[t];
        Out[i] = acc;
    }
}

// Output rows [First, Last] of the stretch; rows are independent, so parts may run in parallel.
void kernelRows(uint8_t* DstBits, qsizetype DstStride, const QRect& D, const QRect& Clip, int First, int Last,
                const TBitmap32& Src, const TAxisWeights& wx, const TAxisWeights& wy) {
    const int dstW = D.width();
    // Ring of horizontally resampled source rows, indexed by source row modulo its size.
    const int ringSize = wy.MaxTaps + 1;
    std::vector<TPixel4> ring(size_t(ringSize) * dstW);
    std::vector<int> ringRow(ringSize, -1);
    std::vector<TPixel4> acc(dstW);
    std::vector<TPixel4> scratch(Src.width());
    for (int y = First; y <= Last; ++y) {
        const int i = y - D.top();
        const float* wt = &wy.Weights[size_t(i) * wy.MaxTaps];
        std::fill(acc.begin(), acc.end(), TPixel4{0, 0, 0, 0});
        for (int t = 0; t < wy.Count[i]; ++t) {
            const int sy = wy.First[i] + t;
            const int slot = sy % ringSize;
            TPixel4* row = &ring[size_t(slot) * dstW];
            if (ringRow[slot] != sy) {
                resampleRow(Src.constScanLine(sy), Src.width(), wx, scratch.data(), row);
                ringRow[slot] = sy;
            }
            const float k = wt[t];
            for (int c = 0; c < dstW; ++c)
                acc[c] += k * row[c];
        }
        uint8_t* out = DstBits + y * DstStride;
        for (int x = Clip.left(); x <= Clip.right(); ++x) {
            const TPixel4 a = acc[x - D.left()];
            uint8_t* o = out + size_t(x) * 4;
            o[0] = toByte(a[0]);
            o[1] = toByte(a[1]);
            o[2] = toByte(a[2]);
            o[3] = toByte(a[3]);
        }
    }
}

// Stretches running now; while fewer than the processors, a large one takes a second thread.
std::atomic<int> ActiveStretches{0};
struct TStretchCount {
    const int Busy = ActiveStretches.fetch_add(1) + 1;
    ~TStretchCount() { ActiveStretches.fetch_sub(1); }
};

// The helper is joined even when this thread's part throws.
struct TJoin {
    std::thread& Thread;
    ~TJoin() {
        if (Thread.joinable())
            Thread.join();
    }
};

// Below this many output pixels a helper thread costs more than it saves.
constexpr qint64 MinSplitPixels = 500'000;

void kernelStretch(TBitmap32& Dst, const QRect& D, const QRect& Clip, const TBitmap32& Src, const QRect& S,
                   TKernelKind Kind) {
    const TAxisWeights wx = axisWeights(S.left(), S.width(), D.width(), Src.width(), Kind);
    const TAxisWeights wy = axisWeights(S.top(), S.height(), D.height(), Src.height(), Kind);
    const TStretchCount running;
    const bool split = qint64(Clip.width()) * Clip.height() >= MinSplitPixels &&
                       running.Busy < int(std::thread::hardware_concurrency());
    const int middle = Clip.top() + Clip.height() / 2;
    // Detached once here: both threads write their own rows of one buffer, never through QImage.
    uint8_t* bits = Dst.bits();
    const qsizetype stride = Dst.bytesPerLine();
    std::thread helper;
    std::exception_ptr helperError;
    if (split) {
        try {
            helper = std::thread([&] {
                try {
                    kernelRows(bits, stride, D, Clip, middle, Clip.bottom(), Src, wx, wy);
                } catch (...) {
                    helperError = std::current_exception();
                }
            });
        } catch (const std::system_error&) { // no thread to be had: do it all here
        }
    }
    const TJoin join{helper};
    kernelRows(bits, stride, D, Clip, Clip.top(), helper.joinable() ? middle - 1 : Clip.bottom(), Src, wx,
               wy);
    if (helper.joinable())
        helper.join();
    if (helperError)
        std::rethrow_exception(helperError);
}

void nearestStretch(TBitmap32& Dst, const QRect& D, const QRect& Clip, const TBitmap32& Src, const QRect& S) {
    std::vector<int> xs(Clip.width());
    for (int x = Clip.left(); x <= Clip.right(); ++x) {
        const int sx = S.left() + int((int64_t(x - D.left()) * 2 + 1) * S.width() / (int64_t(D.width()) * 2));
        xs[x - Clip.left()] = std::clamp(sx, 0, Src.width() - 1);
    }
    for (int y = Clip.top(); y <= Clip.bottom(); ++y) {
        int sy = S.top() + int((int64_t(y - D.top()) * 2 + 1) * S.height() / (int64_t(D.height()) * 2));
        sy = std::clamp(sy, 0, Src.height() - 1);
        const auto* in = reinterpret_cast<const QRgb*>(Src.constScanLine(sy));
        auto* out = reinterpret_cast<QRgb*>(Dst.scanLine(y)) + Clip.left();
        for (int x : xs)
            *out++ = in[x];
    }
}

} // namespace

void SetKernelResampler(TBitmap32& B, const QString& KernelClassName) {
    B.setText(ResamplerTextKey, KernelClassName);
}

TKernelKind KernelOf(const TBitmap32& B) {
    const QString name = B.text(ResamplerTextKey);
    if (name == CubicKernelName)
        return TKernelKind::Cubic;
    if (name == LinearKernelName)
        return TKernelKind::Linear;
    return TKernelKind::Nearest;
}

void StretchDraw(TBitmap32& Dst, const QRect& DstRect, const TBitmap32& Src, const QRect& SrcRect) {
    StretchDraw(Dst, DstRect, Src, SrcRect, KernelOf(Src));
}

void StretchDraw(TBitmap32& Dst, const QRect& DstRect, const TBitmap32& Src, const QRect& SrcRect,
                 TKernelKind Kind) {
    const QRect s = SrcRect & Src.rect();
    const QRect clip = DstRect & Dst.rect();
    if (s.isEmpty() || clip.isEmpty() || s != SrcRect)
        return;
    // Both sides are read and written as 4-byte $AARRGGBB pixels.
    if (Dst.format() != QImage::Format_ARGB32)
        Dst = Dst.convertToFormat(QImage::Format_ARGB32);
    if (Src.format() != QImage::Format_ARGB32) {
        StretchDraw(Dst, DstRect, Src.convertToFormat(QImage::Format_ARGB32), SrcRect, Kind);
        return;
    }
    if (DstRect.size() == SrcRect.size()) {
        for (int y = clip.top(); y <= clip.bottom(); ++y) {
            const int sy = SrcRect.top() + y - DstRect.top();
            const int sx = SrcRect.left() + clip.left() - DstRect.left();
            std::memcpy(Dst.scanLine(y) + size_t(clip.left()) * 4, Src.constScanLine(sy) + size_t(sx) * 4,
                        size_t(clip.width()) * 4);
        }
        return;
    }
    if (Kind == TKernelKind::Nearest)
        nearestStretch(Dst, DstRect, clip, Src, SrcRect);
    else
        kernelStretch(Dst, DstRect, clip, Src, SrcRect, Kind);
}
