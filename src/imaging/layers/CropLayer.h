#pragma once

#include "imaging/layers/ExtRubberBandLayer.h"

#include <QPoint>

// The crop dialog's frame: a rubber band that also reports its size as a point.
class TCropLayer : public TExtRubberBandLayer {
public:
    using TExtRubberBandLayer::TExtRubberBandLayer;

    // The frame's size in local units, width as x and height as y.
    virtual QPoint GetSize() const { return {FSize.width(), FSize.height()}; }
};
