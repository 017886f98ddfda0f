#include "imaging/ImgUtils.h"

// The bulk print: the photo read no larger than the sheet needs, then placed on it.

bool DrawPrint(TBitmap32& Sheet, const QString& Filename, bool Crop, QString* Reason) {
    TBitmap32 photo;
    QSize fullSize;
    if (!ImageReadForCanvas(photo, fullSize, Filename, Sheet.size(), Crop, true, true, Reason))
        return false;
    FlattenOnWhite(photo);
    SetKernelResampler(photo, Sheet.text(QStringLiteral("Resampler")));
    if (Crop)
        CentralCropBmp(Sheet, photo);
    else
        FitBmpToAnother(Sheet, photo);
    return true;
}
