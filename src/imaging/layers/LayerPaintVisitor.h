#pragma once

class TExtBitmapLayer;
class TExtRubberBandLayer;

// Draws each kind of layer. The layers hold only geometry; the view's painter (a widget-side
// class) implements this, so the geometry needs no window to be built or tested.
class LayerPaintVisitor {
public:
    virtual ~LayerPaintVisitor() = default;
    // Draws a picture through the layer's transformation.
    virtual void PaintBitmapLayer(const TExtBitmapLayer& Layer) = 0;
    // Draws a crop frame: sides, handles and the optional colour outside it.
    virtual void PaintRubberBand(const TExtRubberBandLayer& Layer) = 0;
};
