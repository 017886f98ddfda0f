/*
 * Keeps the picture of a layer in one fixed pixel format, with its size as the native size, and
 * leaves the drawing to the paint visitor.
 */
#include "imaging/layers/ExtBitmapLayer.h"

#include "imaging/layers/LayerPaintVisitor.h"

TExtBitmapLayer::TExtBitmapLayer(LayerCollection& Collection) : TTransformationLayer(Collection) {}

void TExtBitmapLayer::SetBitmap(const TBitmap32& Value) {
    FBitmap = Value.isNull() ? TBitmap32() : Value.convertToFormat(QImage::Format_ARGB32);
    SetKernelResampler(FBitmap, LinearKernelName);
    // This only asks for a repaint; the change handler and the watching layers do not hear of a
    // new picture, even when the native size differs.
    Changed();
}

void TExtBitmapLayer::SetDrawMode(TDrawMode Value) {
    m_drawMode = Value;
    Changed();
}

QSizeF TExtBitmapLayer::GetNativeSize() const {
    return QSizeF(FBitmap.size());
}

void TExtBitmapLayer::Paint(LayerPaintVisitor& Painter) const {
    Painter.PaintBitmapLayer(*this);
}
