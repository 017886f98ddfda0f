#pragma once

#include "imaging/layers/TransformationLayer.h"

#include <QFlags>
#include <QPolygonF>
#include <QRgb>
#include <QSize>

#include <array>

// What the user may do with a frame and what is drawn; the numbers are the bit values, so the
// crop dialog's sets are 110 (fill placement) and 32 (fit placement).
enum TExtRubberBandOption : unsigned {
    rboAllowPivotMove = 1u << 0,
    rboAllowCornerResize = 1u << 1,
    rboAllowEdgeResize = 1u << 2,
    rboAllowMove = 1u << 3,
    rboAllowRotation = 1u << 4,
    rboShowFrame = 1u << 5,
    rboShowHandles = 1u << 6,
    rboKioskMode = 1u << 7,
};
Q_DECLARE_FLAGS(TExtRubberBandOptions, TExtRubberBandOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TExtRubberBandOptions)

// What a press or the hovering mouse hit on a frame.
enum TRubberbandDragState {
    rdsNone = 0,
    rdsMoveLayer = 1,
    rdsMovePivot = 2,
    rdsResizeN = 3,
    rdsResizeNE = 4,
    rdsResizeE = 5,
    rdsResizeSE = 6,
    rdsResizeS = 7,
    rdsResizeSW = 8,
    rdsResizeW = 9,
    rdsResizeNW = 10,
    rdsSheerN = 11,
    rdsSheerE = 12,
    rdsSheerS = 13,
    rdsSheerW = 14,
    rdsRotate = 15,
    rdsSizeUp = 16,
    rdsSizeDown = 17,
};

// A frame of FSize local units that the user moves and resizes with the mouse. Resizing keeps
// the frame's proportions (corners always; edges unless Shift is held or NotProportionalResize
// is set) and keeps the opposite side in place. Every drag step runs the change handler, which
// may correct the placement or Cancel the step; what it leaves becomes the reference for the
// next step.
class TExtRubberBandLayer : public TTransformationLayer {
public:
    explicit TExtRubberBandLayer(LayerCollection& Collection);

    // The frame's size in local units (the crop dialog uses the print size in pixels).
    QSize Size() const { return FSize; }
    void SetSize(QSize Value);
    // What may be grabbed and what is drawn; setting an equal set is no change.
    TExtRubberBandOptions Options() const { return FOptions; }
    void SetOptions(TExtRubberBandOptions Value);
    // Handles are circles of diameter 4 * HandleSize view pixels.
    int HandleSize() const { return FHandleSize; }
    void SetHandleSize(int Value);
    // Grab distance in view pixels.
    int Threshold() const { return FThreshold; }
    void SetThreshold(int Value);
    // Colour laid over the view outside the frame when its alpha is above 0.
    QRgb OuterColor() const { return FOuterColor; }
    void SetOuterColor(QRgb Value);
    // When true every resize behaves as if Shift were held.
    bool NotProportionalResize() const { return FNotProportionalResize; }
    void SetNotProportionalResize(bool Value) { FNotProportionalResize = Value; }

    // A drag is in progress (between a press that grabbed something and the release or Cancel).
    bool IsDragging() const { return FIsDragging; }
    // What the press or the hovering mouse hit; it decides the cursor and the kind of drag.
    TRubberbandDragState DragState() const { return FDragState; }

    // What the mouse at ViewPos would grab under the current options.
    TRubberbandDragState GetHitCode(QPointF ViewPos) const;
    // During a drag: back to the placement of the last accepted step, and the drag ends.
    void Cancel();

    // FSize: local units are the frame's own units.
    QSizeF GetNativeSize() const override;
    // Within twice the grab distance of the frame.
    bool HitTest(QPointF ViewPos) const override;
    // A left press on something grabbable starts a drag from the current placement.
    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPointF ViewPos) override;
    // While dragging one drag step; otherwise the hover code follows the mouse.
    void MouseMove(Qt::KeyboardModifiers Shift, QPointF ViewPos) override;
    // Ends the drag.
    void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPointF ViewPos) override;
    // Move cursor, sizing cursors by direction, else the arrow.
    Qt::CursorShape Cursor() const override;
    void Paint(LayerPaintVisitor& Painter) const override;

    // The frame's corners in view pixels: top-left, top-right, bottom-right, bottom-left.
    QPolygonF FrameCorners() const;
    // Where the eight handles sit in view pixels: the corners and the midpoints of the sides.
    std::array<QPointF, 8> HandleCenters() const;

protected:
    QSize FSize{1, 1};
    TExtRubberBandOptions FOptions;
    int FHandleSize = 3;
    int FThreshold = 8;
    QRgb FOuterColor = 0;
    bool FIsDragging = false;
    TRubberbandDragState FDragState = rdsNone;
    QPointF FOldPosition;
    QPointF FOldScaling;
    QPointF FOldPivot;
    QPointF FOldSkew;
    double FOldAngle = 0;
    QPointF FDragPos;
    bool FNotProportionalResize = false;

private:
    void storeAcceptedStep(QPointF ViewPos);
    void dragStep(Qt::KeyboardModifiers Shift, QPointF ViewPos);
    // About Pixels view pixels in local units along x and y.
    QPointF viewPixelsInLocal(double Pixels) const;
};
