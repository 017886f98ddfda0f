/*
 * Shows a zoomed picture with layers and keeps extent, scale and scroll bars in step. Scale and
 * offset are held in the layer collection, so the picture, the layers and the mouse all use the
 * same numbers. After a change of extent, scale or window size the bars are updated before the
 * offset, because the offset is read from bar values that the new ranges may have clamped.
 */
#include "imaging/gui/layers/LayerView.h"

#include "imaging/Resampler.h"
#include "imaging/gui/layers/LayerPainter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

LayerView::LayerView(QWidget* Parent) : QAbstractScrollArea(Parent) {
    // Without tracking, moves arrive only while a button is held, and the cursor could not follow
    // the layers on hover.
    viewport()->setMouseTracking(true);
    // paintEvent fills the whole viewport itself, so a background fill by Qt would be wasted.
    viewport()->setAutoFillBackground(false);
    m_layers.SetOnChange([this] { viewport()->update(); });
}

void LayerView::SetBitmap(const TBitmap32& Value) {
    m_bitmap = Value;
    SetExtent(Value.size());
}

void LayerView::SetExtent(QSize Value) {
    m_extent = Value;
    updateScrollBars();
    updateViewport();
    viewport()->update();
}

void LayerView::SetScale(double Value) {
    // Written as a negation so that NaN, which fails every comparison, is rejected along with zero
    // and negatives; the old scale then stays.
    if (!(Value > 0) || !std::isfinite(Value))
        return;
    // The old offset is passed on just for now: the bars need the new scale first, and
    // updateViewport then works out the new offset.
    m_layers.SetViewport(Value, m_layers.Offset());
    updateScrollBars();
    updateViewport();
}

void LayerView::SetBitmapVisible(bool Value) {
    m_bitmapVisible = Value;
    viewport()->update();
}

void LayerView::SetColor(const QColor& Value) {
    m_color = Value;
    viewport()->update();
}

void LayerView::updateScrollBars() {
    // Rounded up so a partly covered last pixel can be scrolled to: 101 pixels at scale 0.5 make
    // 51, and a view 40 wide gets the range 0 to 11.
    const QSize content(int(std::ceil(m_extent.width() * Scale())),
                        int(std::ceil(m_extent.height() * Scale())));
    const QSize area = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - area.width()));
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setRange(0, std::max(0, content.height() - area.height()));
    verticalScrollBar()->setPageStep(area.height());
}

void LayerView::updateViewport() {
    const QSize area = viewport()->size();
    // For example, a width of 300 in a view of 401 starts at 50, rounded down to a whole pixel; a
    // larger picture scrolled to 30 starts at -30.
    const double width = m_extent.width() * Scale(), height = m_extent.height() * Scale();
    // A picture smaller than the view is centred on that axis; a larger one follows its scroll bar.
    const double x =
        width < area.width() ? std::floor((area.width() - width) / 2) : -horizontalScrollBar()->value();
    const double y =
        height < area.height() ? std::floor((area.height() - height) / 2) : -verticalScrollBar()->value();
    m_layers.SetViewport(Scale(), QPointF(x, y));
}

void LayerView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), m_color);
    if (m_bitmapVisible && !m_bitmap.isNull()) {
        painter.save();
        // Translating before scaling puts pixel p at offset + p * scale; the other order would
        // scale the offset as well.
        painter.translate(m_layers.Offset());
        painter.scale(Scale(), Scale());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, KernelOf(m_bitmap) != TKernelKind::Nearest);
        painter.drawImage(QPointF(0, 0), m_bitmap);
        painter.restore();
    }
    // Built after restore(), because layers expect plain viewport coordinates.
    LayerPainter layerPainter(painter, QRectF(viewport()->rect()));
    m_layers.Paint(layerPainter);
}

void LayerView::resizeEvent(QResizeEvent* Event) {
    QAbstractScrollArea::resizeEvent(Event);
    updateScrollBars();
    updateViewport();
}

// The deltas are ignored, as the offset is recomputed from the bars. A range change that clamps a
// bar's value also leads here.
void LayerView::scrollContentsBy(int, int) {
    updateViewport();
    viewport()->update();
}

void LayerView::showLayerCursor() {
    viewport()->setCursor(m_layers.Cursor());
}

// Layers get the event first and the base class gets what they decline; the cursor is refreshed
// either way, since the event may have changed it.
void LayerView::mousePressEvent(QMouseEvent* Event) {
    if (m_layers.MouseDown(Event->button(), Event->modifiers(), Event->position()))
        Event->accept();
    else
        QAbstractScrollArea::mousePressEvent(Event);
    showLayerCursor();
}

void LayerView::mouseMoveEvent(QMouseEvent* Event) {
    if (m_layers.MouseMove(Event->modifiers(), Event->position()))
        Event->accept();
    else
        QAbstractScrollArea::mouseMoveEvent(Event);
    showLayerCursor();
}

void LayerView::mouseReleaseEvent(QMouseEvent* Event) {
    if (m_layers.MouseUp(Event->button(), Event->modifiers(), Event->position()))
        Event->accept();
    else
        QAbstractScrollArea::mouseReleaseEvent(Event);
    showLayerCursor();
}
