#pragma once

#include "imaging/ImgUtils.h"

#include <QRect>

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

// Stretches all of S onto the centred rectangle of D that keeps S's proportions and touches two
// opposite edges of D, sampling with Kind; the rest of D is left as it is.
void FitDraw(TBitmap32& D, const TBitmap32& S, TKernelKind Kind);
