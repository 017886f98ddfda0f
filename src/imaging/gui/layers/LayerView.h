#pragma once

#include "imaging/ImgUtils.h"
#include "imaging/layers/LayerCollection.h"

#include <QAbstractScrollArea>
#include <QColor>

// A zoomable, scrollable image view with layers: it paints its bitmap, then its layers bottom
// first, and routes the mouse to them. A bitmap smaller than the view is centred; a larger one
// scrolls. Zoom and scroll are handed to the layer collection so layers convert between view
// pixels and bitmap pixels.
class LayerView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LayerView(QWidget* Parent = nullptr);

    // The view's picture; it sets the scrolled extent and bitmap pixel (0, 0).
    const TBitmap32& Bitmap() const { return m_bitmap; }
    void SetBitmap(const TBitmap32& Value);
    // The scrolled extent in bitmap pixels: the bitmap's size, or Value for a view whose picture
    // is drawn by a layer (it then holds no bitmap of that size). SetBitmap sets it again.
    QSize Extent() const { return m_extent; }
    void SetExtent(QSize Value);

    // View pixels per bitmap pixel.
    double Scale() const { return m_layers.Scale(); }
    void SetScale(double Value);

    // Whether the view paints its own bitmap under the layers (on by default). A view whose photo
    // is an opaque layer of its own (the crop dialog) can turn it off: the bitmap then only sets
    // the extent, and each repaint draws the photo once instead of twice.
    bool BitmapVisible() const { return m_bitmapVisible; }
    void SetBitmapVisible(bool Value);

    // Colour of the view outside the picture (white by default).
    QColor Color() const { return m_color; }
    void SetColor(const QColor& Value);

    // The layers over the picture, owned by the view.
    LayerCollection& Layers() { return m_layers; }

    // Conversions between viewport pixels and bitmap pixels under the current zoom and scroll.
    QPointF BitmapToControl(QPointF P) const { return m_layers.BitmapToView(P); }
    QPointF ControlToBitmap(QPointF P) const { return m_layers.ViewToBitmap(P); }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void scrollContentsBy(int Dx, int Dy) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    void updateScrollBars();
    void updateViewport();
    void showLayerCursor();

    TBitmap32 m_bitmap;
    QSize m_extent{0, 0};
    LayerCollection m_layers;
    QColor m_color = Qt::white;
    bool m_bitmapVisible = true;
};
