/*
 * Supplies the defaults of a layer, which claims no mouse position, ignores mouse input and paints
 * nothing, and passes visible changes on to the owning collection, which reports them to the view.
 */
#include "imaging/layers/Layer.h"

#include "imaging/layers/LayerCollection.h"

Layer::Layer(LayerCollection& Collection) : m_collection(Collection) {}

void Layer::SetVisible(bool Value) {
    if (m_visible == Value)
        return;
    m_visible = Value;
    Changed();
}

bool Layer::HitTest(QPointF) const {
    return false;
}

void Layer::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, QPointF) {}

void Layer::MouseMove(Qt::KeyboardModifiers, QPointF) {}

void Layer::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, QPointF) {}

void Layer::Paint(LayerPaintVisitor&) const {}

void Layer::Notification(Layer*) {}

void Layer::Changed() {
    m_collection.Changed();
}
