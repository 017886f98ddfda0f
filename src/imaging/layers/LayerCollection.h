#pragma once

#include "imaging/layers/Layer.h"

#include <QPointF>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The layers of one image view, bottom first. It owns them, keeps the view's zoom and scroll so
// layers can convert between view pixels and bitmap pixels, and routes the mouse: a press goes
// to the topmost visible layer with mouse events whose hit test succeeds, and that layer keeps
// the mouse until the release.
class LayerCollection {
public:
    LayerCollection() = default;
    ~LayerCollection();
    LayerCollection(const LayerCollection&) = delete;
    LayerCollection& operator=(const LayerCollection&) = delete;

    // Creates a layer of type T on top of the others; the collection owns it.
    template <class T, class... Args> T* Add(Args&&... args) {
        auto layer = std::make_unique<T>(*this, std::forward<Args>(args)...);
        T* raw = layer.get();
        m_layers.push_back(std::move(layer));
        Changed();
        return raw;
    }

    // Destroys ALayer after telling every other layer about it.
    void Remove(Layer* ALayer);
    // Destroys every layer (the crop dialog does this before showing the next photo).
    void Clear();
    int Count() const { return int(m_layers.size()); }
    // Layer number Index, 0 being the bottom one.
    Layer* Items(int Index) const { return m_layers.at(size_t(Index)).get(); }
    // Moves ALayer above all others, so it is painted last and asked first about the mouse.
    void BringToFront(Layer* ALayer);

    // The view's zoom (view pixels per bitmap pixel) and the view position of bitmap pixel (0, 0).
    void SetViewport(double Scale, QPointF Offset);
    double Scale() const { return m_scale; }
    QPointF Offset() const { return m_offset; }
    // Conversions between bitmap pixels and view pixels under the current zoom and scroll.
    QPointF BitmapToView(QPointF P) const { return P * m_scale + m_offset; }
    QPointF ViewToBitmap(QPointF P) const { return (P - m_offset) / m_scale; }

    // Mouse input from the view, ViewPos in view pixels; each returns the layer that got the
    // event, or nullptr when none did.
    Layer* MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPointF ViewPos);
    Layer* MouseMove(Qt::KeyboardModifiers Shift, QPointF ViewPos);
    Layer* MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPointF ViewPos);
    // The layer holding the mouse between a press and its release.
    Layer* MouseListener() const { return m_mouseListener; }
    // The topmost visible layer with mouse events that claims ViewPos.
    Layer* LayerAt(QPointF ViewPos) const;
    // The cursor of the layer that got the last mouse event, the arrow when none did.
    Qt::CursorShape Cursor() const;

    // Called whenever something visible changed, so the view can repaint.
    void SetOnChange(std::function<void()> Handler) { m_onChange = std::move(Handler); }
    // Reports a visible change (layers call this through Layer::Changed).
    void Changed();

    // Paints the visible layers bottom first.
    void Paint(LayerPaintVisitor& Painter) const;

private:
    std::vector<std::unique_ptr<Layer>> m_layers;
    double m_scale = 1.0;
    QPointF m_offset;
    Layer* m_mouseListener = nullptr;
    Layer* m_hoverLayer = nullptr;
    std::function<void()> m_onChange;
};
