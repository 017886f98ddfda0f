#pragma once

#include "imaging/layers/LayerPaintVisitor.h"

#include <QRectF>

class QPainter;

// Paints layers with QPainter into the view's buffer: pictures with bilinear sampling, frames
// as dash-dot sides (dark blue under cyan) with yellow handles.
class LayerPainter : public LayerPaintVisitor {
public:
    // ViewRect is the painted area, needed for the colour laid outside a frame.
    LayerPainter(QPainter& Painter, QRectF ViewRect);

    void PaintBitmapLayer(const TExtBitmapLayer& Layer) override;
    void PaintRubberBand(const TExtRubberBandLayer& Layer) override;

private:
    QPainter& m_painter;
    QRectF m_viewRect;
};
