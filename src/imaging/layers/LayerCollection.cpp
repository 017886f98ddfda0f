/*
 * Keeps the layers in one vector whose order serves both painting, from the front, and hit
 * testing, from the back. A press makes its target the mouse listener, which then receives moves
 * and presses wherever they fall, until a release clears it. Layer changes and viewport changes
 * all end in the single change callback.
 */
#include "imaging/layers/LayerCollection.h"

#include <algorithm>

LayerCollection::~LayerCollection() {
    // Layers may hold pointers to each other until the very end.
    m_onChange = nullptr;
    // Clearing explicitly sends each layer through Remove, so those remaining are told before it
    // is destroyed.
    Clear();
}

void LayerCollection::Remove(Layer* ALayer) {
    auto it =
        std::find_if(m_layers.begin(), m_layers.end(), [&](const auto& l) { return l.get() == ALayer; });
    if (it == m_layers.end())
        return;
    // The others are told while ALayer still exists, so they can compare or use the pointer.
    for (const auto& other : m_layers)
        if (other.get() != ALayer)
            other->Notification(ALayer);
    if (m_mouseListener == ALayer)
        m_mouseListener = nullptr;
    if (m_hoverLayer == ALayer)
        m_hoverLayer = nullptr;
    // Ownership moves out first, so the layer is already gone from the list when its destructor
    // runs.
    std::unique_ptr<Layer> doomed = std::move(*it);
    m_layers.erase(it);
    doomed.reset();
    Changed();
}

void LayerCollection::Clear() {
    while (!m_layers.empty())
        Remove(m_layers.back().get());
}

void LayerCollection::BringToFront(Layer* ALayer) {
    auto it =
        std::find_if(m_layers.begin(), m_layers.end(), [&](const auto& l) { return l.get() == ALayer; });
    if (it == m_layers.end())
        return;
    // Shifts the layers above down by one and keeps their order: A, B, C, D with B brought forward
    // becomes A, C, D, B.
    std::rotate(it, it + 1, m_layers.end());
    Changed();
}

void LayerCollection::SetViewport(double Scale, QPointF Offset) {
    // The scale must stay positive because ViewToBitmap divides by it.
    if (Scale <= 0 || (m_scale == Scale && m_offset == Offset))
        return;
    m_scale = Scale;
    m_offset = Offset;
    Changed();
}

Layer* LayerCollection::LayerAt(QPointF ViewPos) const {
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        Layer* layer = it->get();
        if (layer->Visible() && layer->MouseEvents() && layer->HitTest(ViewPos))
            return layer;
    }
    return nullptr;
}

Layer* LayerCollection::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPointF ViewPos) {
    Layer* target = m_mouseListener ? m_mouseListener : LayerAt(ViewPos);
    m_mouseListener = target;
    m_hoverLayer = target;
    if (target)
        target->MouseDown(Button, Shift, ViewPos);
    return target;
}

Layer* LayerCollection::MouseMove(Qt::KeyboardModifiers Shift, QPointF ViewPos) {
    Layer* target = m_mouseListener ? m_mouseListener : LayerAt(ViewPos);
    m_hoverLayer = target;
    if (target)
        target->MouseMove(Shift, ViewPos);
    return target;
}

Layer* LayerCollection::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPointF ViewPos) {
    Layer* target = m_mouseListener ? m_mouseListener : LayerAt(ViewPos);
    // Capture ends before the layer handles the release, and a release of any button ends it.
    m_mouseListener = nullptr;
    if (target)
        target->MouseUp(Button, Shift, ViewPos);
    return target;
}

Qt::CursorShape LayerCollection::Cursor() const {
    return m_hoverLayer ? m_hoverLayer->Cursor() : Qt::ArrowCursor;
}

void LayerCollection::Changed() {
    if (m_onChange)
        m_onChange();
}

void LayerCollection::Paint(LayerPaintVisitor& Painter) const {
    for (const auto& layer : m_layers)
        if (layer->Visible())
            layer->Paint(Painter);
}
