#pragma once

#include "imaging/layers/Layer.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <functional>
#include <optional>
#include <vector>

// A layer with its own affine placement: a local point (u, v) lies at bitmap pixel
// Position + (u, v) * Scaling (with no rotation, shear or pivot), and a scaled layer follows the
// view's zoom and scroll on top of that.
class TTransformationLayer : public Layer {
public:
    using TChangeHandler = std::function<void(TTransformationLayer* Sender)>;

    explicit TTransformationLayer(LayerCollection& Collection);

    // Where the local origin lies, in the view's bitmap pixels.
    QPointF Position() const { return FPosition; }
    void SetPosition(QPointF Value);
    // Local units to bitmap pixels; each factor is limited to MaxScale when that is non-zero.
    QPointF Scaling() const { return FScaling; }
    void SetScaling(QPointF Value);
    // Upper limit of each scaling factor, zero for none.
    QPointF MaxScale() const { return FMaxScale; }
    void SetMaxScale(QPointF Value);
    // True: the layer follows the view's zoom and scroll; false: it sits in view pixels.
    bool Scaled() const { return FScaled; }
    void SetScaled(bool Value);
    // Rotation in degrees about the pivot.
    double Angle() const { return FAngle; }
    void SetAngle(double Value);
    // Shear factors (x by y, y by x).
    QPointF Skew() const { return FSkew; }
    void SetSkew(QPointF Value);
    // Centre of scaling and rotation, in local units.
    QPointF Pivot() const { return FPivotPoint; }
    void SetPivot(QPointF Value);

    // Called after every change of the placement (the crop dialog keeps the frame inside the
    // photo here). The handler may replace or clear itself while it runs.
    void SetOnChange(TChangeHandler Handler) { FOnChange = std::move(Handler); }
    const TChangeHandler& OnChange() const { return FOnChange; }

    // The layer's own size in local units.
    virtual QSizeF GetNativeSize() const;

    // Layers told about every change of this one through their NotifyLayerChange.
    void AddChangeNotify(TTransformationLayer* ALayer);
    void RemoveChangeNotify(TTransformationLayer* ALayer);
    // Hears that Sender, which this layer watches, changed; repaints by default.
    virtual void NotifyLayerChange(TTransformationLayer* Sender);

    // Back to position (0, 0), scaling (1, 1), no rotation, shear or pivot.
    virtual void ResetTransformation();
    // Local units to view pixels, built on every call from the placement and the view's current
    // zoom and scroll, so it never goes stale.
    QTransform Transformation() const;

    // The native rectangle from Position to Position + size * Scaling, in view pixels; a frame
    // dragged inside out gives left > right or top > bottom (the rectangle is not normalised).
    QRectF GetTransformedTargetRect() const;

    // View pixels to local units; nothing when the layer is collapsed (a zero scaling), since
    // every view point would then map to the same local point.
    std::optional<QPointF> ViewToLocal(QPointF ViewPos) const;
    // Local units to view pixels.
    QPointF LocalToView(QPointF LocalPos) const;

    // Inside the native rectangle.
    bool HitTest(QPointF ViewPos) const override;
    // Forgets a watching layer that is being destroyed.
    void Notification(Layer* ALayer) override;

protected:
    // Calls the change handler, then tells every watching layer.
    virtual void DoChange();

    double FAngle = 0;
    QPointF FSkew{0, 0};
    QPointF FPosition{0, 0};
    QPointF FScaling{1, 1};
    bool FScaled = false;
    QPointF FPivotPoint{0, 0};
    QPointF FMaxScale{0, 0};
    TChangeHandler FOnChange;
    std::vector<TTransformationLayer*> FChangedNotifyList;

private:
    void changedAndNotify();
};
