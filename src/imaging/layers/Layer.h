#pragma once

#include <QPointF>
#include <Qt>

class LayerCollection;
class LayerPaintVisitor;

// One layer of an image view. The view's LayerCollection owns it, asks it to paint and routes the
// mouse to it; positions handed to a layer are always in view (widget) pixels.
class Layer {
public:
    explicit Layer(LayerCollection& Collection);
    virtual ~Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // The collection that owns the layer; it knows the view's zoom and scroll.
    LayerCollection& Collection() const { return m_collection; }

    // Whether the layer takes part in mouse routing (off for a new layer).
    bool MouseEvents() const { return m_mouseEvents; }
    void SetMouseEvents(bool Value) { m_mouseEvents = Value; }

    // A hidden layer is neither painted nor asked about the mouse.
    bool Visible() const { return m_visible; }
    void SetVisible(bool Value);

    // Whether the layer claims the mouse at ViewPos; the collection asks only layers with mouse
    // events on, topmost first.
    virtual bool HitTest(QPointF ViewPos) const;

    // Mouse input routed by the collection, ViewPos in view pixels.
    virtual void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPointF ViewPos);
    virtual void MouseMove(Qt::KeyboardModifiers Shift, QPointF ViewPos);
    virtual void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPointF ViewPos);

    // The cursor the view shows while the mouse is over this layer.
    virtual Qt::CursorShape Cursor() const { return Qt::ArrowCursor; }

    // Hands the layer to the painter that knows how to draw its kind.
    virtual void Paint(LayerPaintVisitor& Painter) const;

    // Told by the collection that ALayer is about to be destroyed, so no pointer to it survives.
    virtual void Notification(Layer* ALayer);

    // Marks the layer changed: the view repaints.
    void Changed();

private:
    LayerCollection& m_collection;
    bool m_mouseEvents = false;
    bool m_visible = true;
};
