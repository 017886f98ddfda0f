/*
 * Judges a photo's pixel size against the scaled-down print sides, which are swapped first when
 * the orientations oppose.
 */
#include "LowResolution.h"

#include <utility>

bool IsLowResolution(QSize Photo, QSize Print) {
    if (Photo.isEmpty() || Print.isEmpty())
        return false;
    double x = MinResolutionShare * Print.width();
    double y = MinResolutionShare * Print.height();
    const bool photoLandscape = Photo.height() < Photo.width();
    const bool photoPortrait = Photo.height() > Photo.width();
    const bool printLandscape = Print.height() < Print.width();
    const bool printPortrait = Print.height() > Print.width();
    // A square counts as neither orientation and swaps nothing; an 1800 x 1200 print asks 840 x
    // 1260 of a portrait photo.
    if ((printPortrait && photoLandscape) || (printLandscape && photoPortrait))
        std::swap(x, y);
    return Photo.height() < y || Photo.width() < x;
}
