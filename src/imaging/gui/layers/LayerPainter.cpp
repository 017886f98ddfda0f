/*
 * Turns layers into QPainter calls. A picture is drawn in its own pixels under the layer's
 * transformation, while a frame is drawn directly in view coordinates, so its line widths and
 * handles do not scale with the zoom. Both methods save and restore the painter, so no setting
 * leaks into the next layer.
 */
#include "imaging/gui/layers/LayerPainter.h"

#include "imaging/layers/ExtBitmapLayer.h"
#include "imaging/layers/ExtRubberBandLayer.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor FrameShadeColor(0x00, 0x00, 0x7F);
const QColor FrameLineColor(0x00, 0xFF, 0xFF);
const QColor HandleFillColor(0xFF, 0xFF, 0x00);
const QColor HandleLineColor(0x7F, 0x7F, 0x00);

} // namespace

LayerPainter::LayerPainter(QPainter& Painter, QRectF ViewRect) : m_painter(Painter), m_viewRect(ViewRect) {}

void LayerPainter::PaintBitmapLayer(const TExtBitmapLayer& Layer) {
    if (Layer.Bitmap().isNull())
        return;
    m_painter.save();
    // The true argument combines the layer's transformation with the one already on the painter
    // instead of replacing it.
    m_painter.setTransform(Layer.Transformation(), true);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Held by reference because the RGB32 image below borrows these pixels without owning them;
    // constBits() also avoids a deep copy.
    const TBitmap32& bitmap = Layer.Bitmap();
    if (Layer.DrawMode() == dmOpaque) {
        // The same pixels read as RGB32 ignore alpha, without copying a large photo per paint.
        const QImage opaque(bitmap.constBits(), bitmap.width(), bitmap.height(), bitmap.bytesPerLine(),
                            QImage::Format_RGB32);
        m_painter.drawImage(QPointF(0, 0), opaque);
    } else {
        m_painter.drawImage(QPointF(0, 0), bitmap);
    }
    m_painter.restore();
}

void LayerPainter::PaintRubberBand(const TExtRubberBandLayer& Layer) {
    const QPolygonF corners = Layer.FrameCorners();
    const TExtRubberBandOptions options = Layer.Options();
    m_painter.save();
    // A fully transparent outer colour skips the path subtraction; otherwise the view area minus
    // the frame is filled.
    if (qAlpha(Layer.OuterColor()) > 0) {
        QPainterPath outside;
        outside.addRect(m_viewRect);
        QPainterPath inside;
        inside.addPolygon(corners);
        m_painter.fillPath(outside.subtracted(inside), QColor::fromRgba(Layer.OuterColor()));
    }
    if (options & rboShowFrame) {
        m_painter.setBrush(Qt::NoBrush);
        // The wide dark line goes first so the thin cyan one stays visible on top of it.
        m_painter.setPen(QPen(FrameShadeColor, 3, Qt::DashDotLine));
        m_painter.drawPolygon(corners);
        m_painter.setPen(QPen(FrameLineColor, 1, Qt::DashDotLine));
        m_painter.drawPolygon(corners);
    }
    if (options & rboShowHandles) {
        m_painter.setRenderHint(QPainter::Antialiasing, true);
        m_painter.setPen(QPen(HandleLineColor, 1));
        m_painter.setBrush(HandleFillColor);
        // A handle size of 3 gives a radius of 6, a circle 12 pixels across.
        const double radius = 2.0 * Layer.HandleSize();
        for (const QPointF& centre : Layer.HandleCenters())
            m_painter.drawEllipse(centre, radius, radius);
    }
    m_painter.restore();
}
