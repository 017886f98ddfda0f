/*
 * Works out where a photo lands on a sheet and draws it there. FitBmpToAnother and CentralCropBmp
 * first bring the sheet to ARGB32, then turn it if its orientation disagrees with the photo's, and
 * compute the rectangle after that, because turning swaps the sides. FitRect gives a target
 * rectangle on the sheet, CentralCropRegion a source rectangle in the photo; StretchDraw does the
 * scaling.
 */
#include "imaging/ImgUtils.h"
#include "imaging/Resampler.h"

#include <cmath>

// Placing a photo on a print canvas: the whole photo centred (fit) or the canvas filled by the
// photo's centre (central crop). The rounding follows the single-precision arithmetic the print
// sizes have always been computed with, so prints keep their exact geometry.

namespace {

// A square is neither landscape nor portrait, which is where the fit and crop conditions for
// turning part ways.
bool isLandscape(int w, int h) {
    return h < w;
}

bool isPortrait(int w, int h) {
    return h > w;
}

// Gives D the size (its height, its width); the pixels are not carried over.
void turn(TBitmap32& D) {
    // QImage leaves these pixels uninitialised, so a caller that draws on just part of the sheet
    // has to fill it first.
    TBitmap32 turned(D.height(), D.width(), QImage::Format_ARGB32);
    for (const QString& key : D.textKeys())
        turned.setText(key, D.text(key));
    D = turned;
}

void ensureArgb(TBitmap32& D) {
    if (!D.isNull() && D.format() != QImage::Format_ARGB32)
        D = D.convertToFormat(QImage::Format_ARGB32);
}

int roundHalfEven(float v) {
    // Under the default rounding mode ties go to the even number: 2.5 gives 2 and 3.5 gives 4.
    // std::lround would give 3 for the first and shift the print by a pixel.
    return int(std::nearbyint(v));
}

} // namespace

QRect FitRect(QSize Canvas, QSize Shape) {
    const int dw = Canvas.width(), dh = Canvas.height();
    // The larger ratio wins, so both sides fit. A 3000x1500 shape on a 1500x1000 canvas has ratios
    // 2 and 1.5; k = 2 gives 1500x750 at (0, 125). Both sizes must be non-empty, as they end up as
    // divisors.
    const float k = std::max(float(Shape.width()) / float(dw), float(Shape.height()) / float(dh));
    const int w = roundHalfEven(float(Shape.width()) / k);
    const int h = roundHalfEven(float(Shape.height()) / k);
    return QRect((dw - w) / 2, (dh - h) / 2, w, h);
}

QRect CentralCropRegion(QSize Canvas, QSize Src) {
    const int sw = Src.width(), sh = Src.height();
    const float a = float(Canvas.height()) / float(Canvas.width());
    int rw, rh;
    // The test asks whether the full photo height, at the canvas's proportions, needs no more
    // width than there is. For a 1500x1000 canvas and a 4000x3000 photo it needs 4500 of 4000, so
    // the full width is kept and the height becomes 2667, starting at row 166.
    if (float(sh) / a <= float(sw)) {
        rh = sh;
        rw = roundHalfEven(float(sh) / a);
    } else {
        rw = sw;
        rh = roundHalfEven(float(sw) * a);
    }
    return QRect((sw - rw) / 2, (sh - rh) / 2, rw, rh) & QRect(QPoint(0, 0), Src);
}

void TurnSheetFor(TBitmap32& Sheet, QSize Photo, bool Crop) {
    ensureArgb(Sheet);
    const int sw = Photo.width(), sh = Photo.height();
    const int dw = Sheet.width(), dh = Sheet.height();
    // The conditions match those of CentralCropBmp and FitBmpToAnother and must change together
    // with them. A square photo turns a portrait sheet when cropping but leaves it alone when
    // fitting.
    if (Crop ? (isLandscape(dw, dh) && isPortrait(sw, sh)) || (!isLandscape(dw, dh) && !isPortrait(sw, sh))
             : (isLandscape(dw, dh) && isPortrait(sw, sh)) || (isPortrait(dw, dh) && isLandscape(sw, sh)))
        turn(Sheet);
}

void FitDraw(TBitmap32& D, const TBitmap32& S, TKernelKind Kind) {
    const TBitmap32 src = S.format() == QImage::Format_ARGB32 ? S : S.convertToFormat(QImage::Format_ARGB32);
    StretchDraw(D, FitRect(D.size(), S.size()), src, src.rect(), Kind);
}

void FitBmpToAnother(TBitmap32& DestBmp, const TBitmap32& SrcBmp) {
    FitBmpToAnother(DestBmp, SrcBmp, QRgb(0xFFFFFFFF));
}

void FitBmpToAnother(TBitmap32& DestBmp, const TBitmap32& SrcBmp, QRgb Background) {
    if (DestBmp.isNull())
        return;
    ensureArgb(DestBmp);
    const int sw = SrcBmp.width(), sh = SrcBmp.height();
    const int dw = DestBmp.width(), dh = DestBmp.height();
    if ((isLandscape(dw, dh) && isPortrait(sw, sh)) || (isPortrait(dw, dh) && isLandscape(sw, sh)))
        turn(DestBmp);
    // Filled after the turn, which leaves the pixels undefined; without a photo the plain
    // background remains.
    DestBmp.fill(Background);
    if (!SrcBmp.isNull())
        FitDraw(DestBmp, SrcBmp, KernelOf(SrcBmp));
}

// Unlike the overload with a Background, this one draws over what the sheet already shows; the
// margins around the photo keep their content unless the sheet was turned.
void FitBmpToAnother(TBitmap32& DestBmp, const TBitmap32& SrcBmp, bool canRotate) {
    if (DestBmp.isNull())
        return;
    ensureArgb(DestBmp);
    const int sw = SrcBmp.width(), sh = SrcBmp.height();
    const int dw = DestBmp.width(), dh = DestBmp.height();
    if (canRotate &&
        ((isLandscape(dw, dh) && isPortrait(sw, sh)) || (isPortrait(dw, dh) && isLandscape(sw, sh)))) {
        turn(DestBmp);
        DestBmp.fill(0); // a turned bitmap has no previous content to keep
    }
    if (!SrcBmp.isNull())
        FitDraw(DestBmp, SrcBmp, KernelOf(SrcBmp));
}

void CentralCropBmp(TBitmap32& DestBmp, const TBitmap32& SrcBmp) {
    CentralCropBmp(DestBmp, SrcBmp, true);
}

void CentralCropBmp(TBitmap32& DestBmp, const TBitmap32& SrcBmp, bool CanRotate) {
    if (DestBmp.isNull())
        return;
    ensureArgb(DestBmp);
    const int sw = SrcBmp.width(), sh = SrcBmp.height();
    if (CanRotate) {
        const int dw = DestBmp.width(), dh = DestBmp.height();
        if ((isLandscape(dw, dh) && isPortrait(sw, sh)) || (!isLandscape(dw, dh) && !isPortrait(sw, sh))) {
            turn(DestBmp);
            DestBmp.fill(QRgb(0xFFFFFFFF));
        }
    }
    if (SrcBmp.isNull()) {
        DestBmp.fill(QRgb(0xFFFFFFFF)); // a failed photo still gives a valid white print
        return;
    }
    // Taken from the sheet's size after a possible turn, so the region has the proportions of the
    // final sheet.
    const QRect region = CentralCropRegion(DestBmp.size(), SrcBmp.size());
    const TBitmap32 src =
        SrcBmp.format() == QImage::Format_ARGB32 ? SrcBmp : SrcBmp.convertToFormat(QImage::Format_ARGB32);
    StretchDraw(DestBmp, DestBmp.rect(), src, region);
}
