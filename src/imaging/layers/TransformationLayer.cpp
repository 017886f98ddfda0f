/*
 * Places a layer through position, scaling, shear, rotation and pivot, and converts points between
 * its local units and view pixels. The matrix is rebuilt from the fields on each request, and hit
 * testing uses its inverse. Placement setters store their value, ask for a repaint and then run
 * DoChange, which calls the change handler before the watching layers. They do so even for an
 * equal value, so a handler that calls a setter is entered again unless it detaches itself first.
 */
#include "imaging/layers/TransformationLayer.h"

#include "imaging/layers/LayerCollection.h"

#include <algorithm>

TTransformationLayer::TTransformationLayer(LayerCollection& Collection) : Layer(Collection) {}

void TTransformationLayer::changedAndNotify() {
    Changed();
    DoChange();
}

void TTransformationLayer::SetPosition(QPointF Value) {
    FPosition = Value;
    changedAndNotify();
}

void TTransformationLayer::SetScaling(QPointF Value) {
    // Only an upper limit applies, separately per axis: with a maximum of (2, 0), a request for
    // (3, 3) gives (2, 3). Negative factors pass unchanged.
    if (FMaxScale.x() != 0)
        Value.setX(std::min(Value.x(), FMaxScale.x()));
    if (FMaxScale.y() != 0)
        Value.setY(std::min(Value.y(), FMaxScale.y()));
    FScaling = Value;
    changedAndNotify();
}

void TTransformationLayer::SetMaxScale(QPointF Value) {
    // The current scaling is not adjusted; the limit takes effect at the next SetScaling.
    FMaxScale = Value;
}

void TTransformationLayer::SetScaled(bool Value) {
    FScaled = Value;
    changedAndNotify();
}

void TTransformationLayer::SetAngle(double Value) {
    FAngle = Value;
    changedAndNotify();
}

void TTransformationLayer::SetSkew(QPointF Value) {
    FSkew = Value;
    changedAndNotify();
}

void TTransformationLayer::SetPivot(QPointF Value) {
    FPivotPoint = Value;
    changedAndNotify();
}

QSizeF TTransformationLayer::GetNativeSize() const {
    return {1, 1};
}

void TTransformationLayer::AddChangeNotify(TTransformationLayer* ALayer) {
    // The list holds plain pointers without owning them, and a repeated entry would be told twice
    // about each change.
    if (ALayer && ALayer != this &&
        std::find(FChangedNotifyList.begin(), FChangedNotifyList.end(), ALayer) == FChangedNotifyList.end())
        FChangedNotifyList.push_back(ALayer);
}

void TTransformationLayer::RemoveChangeNotify(TTransformationLayer* ALayer) {
    std::erase(FChangedNotifyList, ALayer);
}

void TTransformationLayer::NotifyLayerChange(TTransformationLayer*) {
    // Repaints without calling DoChange, so by default a change does not travel on to this layer's
    // own watchers.
    Changed();
}

void TTransformationLayer::Notification(Layer* ALayer) {
    // LayerCollection::Remove sends this to layers of its own collection, so a watcher should live
    // in the same collection as the layer it watches.
    std::erase_if(FChangedNotifyList,
                  [&](TTransformationLayer* l) { return static_cast<Layer*>(l) == ALayer; });
}

void TTransformationLayer::ResetTransformation() {
    FPosition = {0, 0};
    FScaling = {1, 1};
    FAngle = 0;
    FSkew = {0, 0};
    FPivotPoint = {0, 0};
    changedAndNotify();
}

QTransform TTransformationLayer::Transformation() const {
    // Row-vector order: each factor applies after the ones on its left.
    QTransform t =
        QTransform::fromTranslate(-FPivotPoint.x(), -FPivotPoint.y()) *
        QTransform::fromScale(FScaling.x(), FScaling.y()) * QTransform(1, FSkew.y(), FSkew.x(), 1, 0, 0) *
        QTransform().rotate(FAngle) *
        QTransform::fromTranslate(FPosition.x() + FPivotPoint.x(), FPosition.y() + FPivotPoint.y());
    // For position (10, 20), scaling (2, 2), zoom 0.5 and offset (5, 5), local point (3, 4) goes
    // to bitmap pixel (16, 28) and then to view pixel (13, 19).
    if (FScaled) {
        const LayerCollection& view = Collection();
        t *= QTransform::fromScale(view.Scale(), view.Scale()) *
             QTransform::fromTranslate(view.Offset().x(), view.Offset().y());
    }
    return t;
}

QRectF TTransformationLayer::GetTransformedTargetRect() const {
    const QSizeF size = GetNativeSize();
    // Uses position and scaling alone; angle, shear and pivot do not enter, so it matches the
    // drawn outline only when those are zero.
    QPointF topLeft = FPosition;
    QPointF bottomRight(FPosition.x() + size.width() * FScaling.x(),
                        FPosition.y() + size.height() * FScaling.y());
    if (FScaled) {
        topLeft = Collection().BitmapToView(topLeft);
        bottomRight = Collection().BitmapToView(bottomRight);
    }
    return QRectF(topLeft, bottomRight);
}

std::optional<QPointF> TTransformationLayer::ViewToLocal(QPointF ViewPos) const {
    bool invertible = false;
    const QTransform inverse = Transformation().inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    return inverse.map(ViewPos);
}

QPointF TTransformationLayer::LocalToView(QPointF LocalPos) const {
    return Transformation().map(LocalPos);
}

bool TTransformationLayer::HitTest(QPointF ViewPos) const {
    const std::optional<QPointF> local = ViewToLocal(ViewPos);
    if (!local)
        return false;
    const QPointF p = *local;
    const QSizeF size = GetNativeSize();
    // All four borders count as inside.
    return p.x() >= 0 && p.y() >= 0 && p.x() <= size.width() && p.y() <= size.height();
}

void TTransformationLayer::DoChange() {
    // Copies, so a handler may detach itself or a watcher may stop watching while we call them.
    const TChangeHandler handler = FOnChange;
    if (handler)
        handler(this);
    // Copied after the handler has run, so watchers see the placement it left, and one it removed
    // is no longer called.
    const std::vector<TTransformationLayer*> watchers = FChangedNotifyList;
    for (TTransformationLayer* layer : watchers)
        layer->NotifyLayerChange(this);
}
