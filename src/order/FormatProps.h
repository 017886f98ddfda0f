#pragma once

#include "common/Errors.h"

#include <QString>

// The error of a print-format name whose sides are not whole numbers (the Cyrillic "х" as the
// separator, a missing side, letters).
class EConvertError : public PravixError {
public:
    using PravixError::PravixError;
};

// A print size in pixels; both values are whole numbers.
struct TFormatProps {
    float X = 0;
    float Y = 0;
};

// Pixel size of a print-format name such as "10x15" at PrinterResolution dots per inch: each side
// is a nominal size in centimetres, looked up in the labs' millimetre table (10 is 102 mm) or
// taken literally when the table lacks it. Throws EConvertError when a side is not a whole
// number or gives no pixels.
TFormatProps GetFormatProps(const QString& PaperFormat, int PrinterResolution);
