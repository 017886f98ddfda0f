#pragma once

#include "imaging/ImgUtils.h"

#include <QRect>
#include <QRectF>

// Our separable kernel resampler: the stretched draw behind fitting, cropping and thumbnails.

// How a bitmap samples when it is the source of a stretched draw.
enum class TKernelKind { Nearest, Linear, Cubic };

// The kernel set on B by SetKernelResampler (Nearest when none).
TKernelKind KernelOf(const TBitmap32& B);

// Stretches SrcRect of Src onto DstRect of Dst (both ARGB32; right/bottom exclusive) with Src's
// kernel, widened when reducing so every source pixel counts. Parts of DstRect outside Dst are
// clipped; equal sizes are a plain copy.
void StretchDraw(TBitmap32& Dst, const QRect& DstRect, const TBitmap32& Src, const QRect& SrcRect);

// As above with an explicit kernel instead of Src's own.
void StretchDraw(TBitmap32& Dst, const QRect& DstRect, const TBitmap32& Src, const QRect& SrcRect,
                 TKernelKind Kind);

// As above from a SrcRect that may end between pixels (the part of a reduced decode that covers
// the full picture exactly); the nearest-neighbour kernel takes it rounded.
void StretchDraw(TBitmap32& Dst, const QRect& DstRect, const TBitmap32& Src, const QRectF& SrcRect,
                 TKernelKind Kind);

// The inner loops of a kernel stretch: the plain reference, or the vector ones (SSE2; AVX2 for
// the horizontal pass). Fastest is what the processor runs best.
enum class TResamplerPass { Fastest, Plain, Sse2, Avx2 };

// Makes every later kernel stretch of the process run Pass, so the passes can be compared;
// false, nothing changed, when this processor or build lacks it.
bool ForceResamplerPass(TResamplerPass Pass);

class TRowGate;
class TRowSink;

// As StretchDraw with Kind (Cubic or Linear; Dst ARGB32) from a picture of SrcSize that a decoder
// hands over row by row through Gate, each row read once it is decoded and released once passed.
// SrcRect may end between pixels (the part of a reduced decode that covers the full picture
// exactly). Sink, when given, hears of each row of Dst as it is written (rows above DstRect count
// as final). False, Dst partly drawn, when the gate gives up or the draw cannot be done this way.
bool StretchDrawFollowing(TBitmap32& Dst, const QRect& DstRect, QSize SrcSize, const QRectF& SrcRect,
                          TKernelKind Kind, TRowGate& Gate, TRowSink* Sink = nullptr);

// Stretches all of S onto the centred rectangle of D that keeps S's proportions and touches two
// opposite edges of D, sampling with Kind; the rest of D is left as it is.
void FitDraw(TBitmap32& D, const TBitmap32& S, TKernelKind Kind);
