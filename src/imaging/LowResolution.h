#pragma once

#include <QSize>

// The share of a print's pixel size that a photo must reach on both sides.
constexpr double MinResolutionShare = 0.7;

// True when a photo of Photo pixels (upright) is too small for a print of Print pixels: below
// 70 % of the print's width or height, the print first turned to the photo's orientation (a
// landscape photo is judged against a landscape print, whichever way the format is written).
// The same rule for the crop dialog's warning and for photos added in bulk; an empty size is
// never judged low.
bool IsLowResolution(QSize Photo, QSize Print);
