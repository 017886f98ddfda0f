#include "imaging/Resampler.h"

#include "imaging/DecodedRows.h"
#include "imaging/RowSink.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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
TAxisWeights axisWeights(double SrcStart, double SrcLen, int DstLen, int SrcLimit, TKernelKind Kind) {
    TAxisWeights w;
    const double scale = SrcLen / DstLen;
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

// The passes run in 16-bit fixed point: weights in 1/2^WeightBits, and the horizontal pass keeps
// ExtraBits below the byte value for the vertical one. A pair of taps is then one multiply-add
// of eight 16-bit lanes (pmaddwd), and the rounding error stays far below a level of the print.
constexpr int WeightBits = 14;
constexpr int ExtraBits = 6;
constexpr int WeightOne = 1 << WeightBits;

// An axis' weights in fixed point, each output's taps padded with zeros to an even count. For
// the horizontal pass each pair of taps is also kept as one 32-bit value repeated four times (a
// vector's worth), with the pairs padded to an even count, so four taps are one AVX2 step.
struct TFixedWeights {
    std::vector<int> First;
    std::vector<int> Pairs; // taps of output i, rounded up to pairs
    std::vector<int16_t> Weights;
    std::vector<int32_t> Broadcast;
    int Stride = 0; // weights per output, a multiple of 4
};

int32_t weightPair(const int16_t* w) {
    int32_t pair;
    std::memcpy(&pair, w, sizeof pair);
    return pair;
}

TFixedWeights fixedWeights(const TAxisWeights& W) {
    TFixedWeights f;
    const size_t n = W.First.size();
    f.First = W.First;
    f.Pairs.resize(n);
    f.Stride = (W.MaxTaps + 3) & ~3;
    f.Weights.assign(n * size_t(f.Stride), 0);
    f.Broadcast.resize(n * size_t(f.Stride) * 2);
    for (size_t i = 0; i < n; ++i) {
        const float* w = &W.Weights[i * size_t(W.MaxTaps)];
        int16_t* q = &f.Weights[i * size_t(f.Stride)];
        int sum = 0, largest = 0;
        for (int t = 0; t < W.Count[i]; ++t) {
            q[t] = int16_t(std::lround(w[t] * WeightOne));
            sum += q[t];
            if (std::fabs(w[t]) > std::fabs(w[largest]))
                largest = t;
        }
        // The rounded weights still add up to one, so a flat area keeps its exact colour.
        q[largest] = int16_t(q[largest] + WeightOne - sum);
        f.Pairs[i] = (W.Count[i] + 1) / 2;
        int32_t* b = &f.Broadcast[i * size_t(f.Stride) * 2];
        for (int t = 0; t < f.Stride; t += 2)
            std::fill_n(b + t * 2, 4, weightPair(q + t));
    }
    return f;
}

// Horizontal pass of outputs [Begin, End) of one source row into Out: four 16-bit channels per
// output pixel. Row holds the row from pixel Origin on, readable up to the padded taps of End - 1.
// The plain pass is the reference the vector passes must match byte for byte.
void resampleRowPlain(const uint8_t* Row, int Origin, int Begin, int End, const TFixedWeights& W,
                      int16_t* Out) {
    for (int i = Begin; i < End; ++i) {
        const uint8_t* p = Row + size_t(W.First[i] - Origin) * 4;
        const int32_t* w = &W.Broadcast[size_t(i) * W.Stride * 2];
        int32_t acc[4] = {};
        for (int t = 0; t < W.Pairs[i] * 2; ++t) {
            int16_t k[2];
            std::memcpy(k, w + (t / 2) * 4, sizeof k);
            for (int c = 0; c < 4; ++c)
                acc[c] += int32_t(p[t * 4 + c]) * k[t % 2];
        }
        for (int c = 0; c < 4; ++c)
            Out[size_t(i) * 4 + c] = int16_t(std::clamp(
                (acc[c] + (1 << (WeightBits - ExtraBits - 1))) >> (WeightBits - ExtraBits), -32768, 32767));
    }
}

#ifdef __SSE2__
// As resampleRowPlain, two taps a step.
void resampleRowSse2(const uint8_t* Row, int Origin, int Begin, int End, const TFixedWeights& W,
                     int16_t* Out) {
    for (int i = Begin; i < End; ++i) {
        const uint8_t* p = Row + size_t(W.First[i] - Origin) * 4;
        const int32_t* w = &W.Broadcast[size_t(i) * W.Stride * 2];
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = _mm_set1_epi32(1 << (WeightBits - ExtraBits - 1));
        for (int t = 0; t < W.Pairs[i]; ++t, p += 8, w += 4) {
            // Two pixels B0G0R0A0 B1G1R1A1 become the 16-bit lanes B0 B1 G0 G1 R0 R1 A0 A1.
            __m128i px = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            px = _mm_unpacklo_epi8(_mm_unpacklo_epi8(px, _mm_srli_si128(px, 4)), zero);
            const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(px, k));
        }
        acc = _mm_srai_epi32(acc, WeightBits - ExtraBits);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + size_t(i) * 4), _mm_packs_epi32(acc, acc));
    }
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// As resampleRowPlain, four taps a step: the 16 bytes of four pixels widen to 16-bit lanes, pixel
// pairs interleave within each half, and one multiply-add weighs them all.
__attribute__((target("avx2"))) void resampleRowAvx2(const uint8_t* Row, int Origin, int Begin, int End,
                                                     const TFixedWeights& W, int16_t* Out) {
    const __m256i pairUp = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9,
                                            2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    for (int i = Begin; i < End; ++i) {
        const uint8_t* p = Row + size_t(W.First[i] - Origin) * 4;
        const int32_t* w = &W.Broadcast[size_t(i) * W.Stride * 2];
        __m256i acc = _mm256_setzero_si256();
        for (int t = 0, quads = (W.Pairs[i] + 1) / 2; t < quads; ++t, p += 16, w += 8) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m256i px = _mm256_shuffle_epi8(_mm256_cvtepu8_epi16(bytes), pairUp);
            const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(px, k));
        }
        __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << (WeightBits - ExtraBits - 1))),
                             WeightBits - ExtraBits);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + size_t(i) * 4), _mm_packs_epi32(sum, sum));
    }
}
#endif

// Vertical pass: Lanes (a multiple of 8) 16-bit channels of the weighted rows into bytes.
void combineRowsPlain(const int16_t* const* Rows, const int16_t* W, int Pairs, int Lanes, uint8_t* Out) {
    constexpr int Shift = WeightBits + ExtraBits;
    for (int c = 0; c < Lanes; ++c) {
        int32_t acc = 1 << (Shift - 1);
        for (int t = 0; t < Pairs * 2; ++t)
            acc += int32_t(Rows[t][c]) * W[t];
        Out[c] = uint8_t(std::clamp(acc >> Shift, 0, 255));
    }
}

#ifdef __SSE2__
// As combineRowsPlain, eight lanes a step.
void combineRowsSse2(const int16_t* const* Rows, const int16_t* W, int Pairs, int Lanes, uint8_t* Out) {
    constexpr int Shift = WeightBits + ExtraBits;
    const __m128i bias = _mm_set1_epi32(1 << (Shift - 1));
    for (int c = 0; c < Lanes; c += 8) {
        __m128i lo = bias, hi = bias;
        for (int t = 0; t < Pairs; ++t) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(Rows[2 * t] + c));
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(Rows[2 * t + 1] + c));
            const __m128i k = _mm_set1_epi32(weightPair(W + 2 * t));
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), k));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), k));
        }
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(lo, Shift), _mm_srai_epi32(hi, Shift));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + c), _mm_packus_epi16(words, words));
    }
}
#endif

using TRowPass = void (*)(const uint8_t*, int, int, int, const TFixedWeights&, int16_t*);
using TCombinePass = void (*)(const int16_t* const*, const int16_t*, int, int, uint8_t*);

struct TPasses {
    TRowPass Row;
    TCombinePass Combine;
};

bool hasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// The passes of Pass; false when this processor or build has none such.
bool passesOf(TResamplerPass Pass, TPasses& Out) {
    switch (Pass) {
    case TResamplerPass::Plain:
        Out = {resampleRowPlain, combineRowsPlain};
        return true;
    case TResamplerPass::Sse2:
#ifdef __SSE2__
        Out = {resampleRowSse2, combineRowsSse2};
        return true;
#else
        return false;
#endif
    case TResamplerPass::Avx2:
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
        if (!hasAvx2())
            return false;
        Out = {resampleRowAvx2, combineRowsSse2};
        return true;
#else
        return false;
#endif
    case TResamplerPass::Fastest:
        return passesOf(TResamplerPass::Avx2, Out) || passesOf(TResamplerPass::Sse2, Out) ||
               passesOf(TResamplerPass::Plain, Out);
    }
    return false;
}

TPasses fastest() {
    TPasses p{};
    passesOf(TResamplerPass::Fastest, p);
    return p;
}

// The passes every stretch runs: the fastest this processor has, chosen once, unless forced.
std::atomic<const TPasses*> ForcedPasses{nullptr};

TPasses passes() {
    static const TPasses chosen = fastest();
    const TPasses* forced = ForcedPasses.load(std::memory_order_acquire);
    return forced ? *forced : chosen;
}

// 16-byte aligned 16-bit lanes, for the aligned loads of the vertical pass.
struct alignas(16) TLanes8 {
    int16_t V[8];
};

// The rows a stretch reads: a picture's, or those a decoder hands over through a gate.
struct TRowSource {
    QSize Size;
    const TBitmap32* Picture = nullptr;
    TRowGate* Gate = nullptr;

    const uint8_t* row(int y) const { return Gate ? Gate->Row(y) : Picture->constScanLine(y); }
};

// Output rows [First, Last] of the stretch; rows are independent, so parts may run in parallel.
// With a Gate each source row is waited for before it is read; false when the gate gives up. A
// Sink hears of each output row written.
bool kernelRows(uint8_t* DstBits, qsizetype DstStride, const QRect& D, const QRect& Clip, int First, int Last,
                const TRowSource& Src, const TFixedWeights& wx, const TFixedWeights& wy, TRowSink* Sink) {
    TRowGate* const Gate = Src.Gate;
    const int dstW = D.width();
    const int lanes = (dstW * 4 + 7) & ~7;
    const size_t rowBlocks = size_t(lanes) / 8;
    // Ring of horizontally resampled source rows, indexed by source row modulo its size.
    const int ringSize = wy.Stride + 1;
    std::vector<TLanes8> ring(size_t(ringSize) * rowBlocks);
    std::vector<TLanes8> zeros(rowBlocks, TLanes8{});
    std::vector<int> ringRow(ringSize, -1);
    std::vector<const int16_t*> taps(size_t(wy.Stride));
    std::vector<uint8_t> out(static_cast<size_t>(lanes));
    // Outputs whose padded taps stay inside the source row read it in place; the last few read a
    // copy of the row's end with room past it.
    const int width = Src.Size.width(), outputs = int(wx.First.size());
    int direct = outputs;
    while (direct > 0 && wx.First[size_t(direct - 1)] + wx.Stride + 4 > width)
        --direct;
    const int tail = direct < outputs ? wx.First[size_t(direct)] : width;
    std::vector<uint8_t> padded((size_t(width - tail) + size_t(wx.Stride) + 4) * 4, 0);
    const TPasses pass = passes();
    for (int y = First; y <= Last; ++y) {
        const int i = y - D.top();
        const int count = wy.Pairs[i] * 2;
        // Source rows above this output's taps are passed or never read: the decoder may reuse
        // their place, or it would wait on rows the stretch skips (above a crop region).
        if (Gate)
            Gate->Release(wy.First[i]);
        for (int t = 0; t < count; ++t) {
            const int sy = wy.First[i] + t;
            const int16_t* w = &wy.Weights[size_t(i) * wy.Stride];
            if (sy >= Src.Size.height() || (w[t] == 0 && t + 1 == count)) {
                taps[size_t(t)] = zeros[0].V;
                continue;
            }
            const int slot = sy % ringSize;
            auto* row = ring[size_t(slot) * rowBlocks].V;
            if (ringRow[slot] != sy) {
                if (Gate && !Gate->WaitRows(sy + 1))
                    return false;
                const uint8_t* line = Src.row(sy);
                pass.Row(line, 0, 0, direct, wx, row);
                if (direct < outputs) {
                    std::memcpy(padded.data(), line + size_t(tail) * 4, size_t(width - tail) * 4);
                    pass.Row(padded.data(), tail, direct, outputs, wx, row);
                }
                ringRow[slot] = sy;
            }
            taps[size_t(t)] = row;
        }
        pass.Combine(taps.data(), &wy.Weights[size_t(i) * wy.Stride], wy.Pairs[i], lanes, out.data());
        std::memcpy(DstBits + y * DstStride + size_t(Clip.left()) * 4,
                    out.data() + size_t(Clip.left() - D.left()) * 4, size_t(Clip.width()) * 4);
        if (Sink)
            Sink->Rows(y + 1);
    }
    return true;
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

bool kernelStretch(TBitmap32& Dst, const QRect& D, const QRect& Clip, const TRowSource& Src, const QRectF& S,
                   TKernelKind Kind, TRowSink* Sink) {
    const TFixedWeights wx =
        fixedWeights(axisWeights(S.left(), S.width(), D.width(), Src.Size.width(), Kind));
    const TFixedWeights wy =
        fixedWeights(axisWeights(S.top(), S.height(), D.height(), Src.Size.height(), Kind));
    const TStretchCount running;
    // Beside a decoder the source arrives from the top, so a second thread would only wait.
    const bool split = !Src.Gate && !Sink && qint64(Clip.width()) * Clip.height() >= MinSplitPixels &&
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
                    kernelRows(bits, stride, D, Clip, middle, Clip.bottom(), Src, wx, wy, nullptr);
                } catch (...) {
                    helperError = std::current_exception();
                }
            });
        } catch (const std::system_error&) { // no thread to be had: do it all here
        }
    }
    const TJoin join{helper};
    const bool done = kernelRows(bits, stride, D, Clip, Clip.top(),
                                 helper.joinable() ? middle - 1 : Clip.bottom(), Src, wx, wy, Sink);
    if (helper.joinable())
        helper.join();
    if (helperError)
        std::rethrow_exception(helperError);
    return done;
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

bool ForceResamplerPass(TResamplerPass Pass) {
    struct TTable {
        TPasses Passes[4];
        bool Has[4];
    };
    static const TTable table = [] {
        TTable t{};
        for (int i = 0; i < 4; ++i)
            t.Has[i] = passesOf(TResamplerPass(i), t.Passes[i]);
        return t;
    }();
    const int index = int(Pass);
    if (!table.Has[index])
        return false;
    ForcedPasses.store(Pass == TResamplerPass::Fastest ? nullptr : &table.Passes[index],
                       std::memory_order_release);
    return true;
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
        kernelStretch(Dst, DstRect, clip, TRowSource{Src.size(), &Src, nullptr}, SrcRect, Kind, nullptr);
}

void StretchDraw(TBitmap32& Dst, const QRect& DstRect, const TBitmap32& Src, const QRectF& SrcRect,
                 TKernelKind Kind) {
    const QRect whole = SrcRect.toRect();
    if (Kind == TKernelKind::Nearest || QRectF(whole) == SrcRect) {
        StretchDraw(Dst, DstRect, Src, whole, Kind);
        return;
    }
    const QRect clip = DstRect & Dst.rect();
    if (clip.isEmpty() || (SrcRect & QRectF(Src.rect())) != SrcRect || SrcRect.isEmpty())
        return;
    if (Dst.format() != QImage::Format_ARGB32)
        Dst = Dst.convertToFormat(QImage::Format_ARGB32);
    if (Src.format() != QImage::Format_ARGB32) {
        StretchDraw(Dst, DstRect, Src.convertToFormat(QImage::Format_ARGB32), SrcRect, Kind);
        return;
    }
    kernelStretch(Dst, DstRect, clip, TRowSource{Src.size(), &Src, nullptr}, SrcRect, Kind, nullptr);
}

bool StretchDrawFollowing(TBitmap32& Dst, const QRect& DstRect, QSize SrcSize, const QRectF& SrcRect,
                          TKernelKind Kind, TRowGate& Gate, TRowSink* Sink) {
    const QRectF s = SrcRect & QRectF(QPointF(0, 0), SrcSize);
    const QRect clip = DstRect & Dst.rect();
    if (s.isEmpty() || clip.isEmpty() || s != SrcRect || Kind == TKernelKind::Nearest ||
        Dst.format() != QImage::Format_ARGB32)
        return false;
    return kernelStretch(Dst, DstRect, clip, TRowSource{SrcSize, nullptr, &Gate}, SrcRect, Kind, Sink);
}
