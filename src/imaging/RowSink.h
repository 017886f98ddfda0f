#pragma once

#include "imaging/ImgUtils.h"

// Receives a picture's rows as they become final, top to bottom, on the thread that finishes
// them: work that reads the picture in row order (an encoder) runs alongside the drawing.
class TRowSink {
public:
    virtual ~TRowSink() = default;
    // The picture whose rows follow, of its final size; may come again to start over.
    virtual void Begin(const TBitmap32& Picture) = 0;
    // Rows [0, Count) of the picture are final.
    virtual void Rows(int Count) = 0;
};
