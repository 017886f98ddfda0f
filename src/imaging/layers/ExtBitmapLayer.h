#pragma once

#include "imaging/ImgUtils.h"
#include "imaging/layers/TransformationLayer.h"

// How a bitmap layer's picture meets what lies under it.
enum TDrawMode { dmOpaque, dmBlend };

// A picture placed through the layer's transformation (the crop dialog's photo). It is drawn
// with linear (bilinear) sampling; its native size is the picture's size.
class TExtBitmapLayer : public TTransformationLayer {
public:
    explicit TExtBitmapLayer(LayerCollection& Collection);

    // The layer's own copy of the picture, 32-bit with the linear kernel.
    const TBitmap32& Bitmap() const { return FBitmap; }
    // Copies Value into the layer (an empty picture is allowed and draws nothing).
    void SetBitmap(const TBitmap32& Value);
    // Alpha blending (the crop dialog's choice) or a plain copy ignoring alpha.
    TDrawMode DrawMode() const { return m_drawMode; }
    void SetDrawMode(TDrawMode Value);

    QSizeF GetNativeSize() const override;
    void Paint(LayerPaintVisitor& Painter) const override;

private:
    TBitmap32 FBitmap;
    TDrawMode m_drawMode = dmOpaque;
};
