/*
 * Turns mouse input on a frame into changes of its position and scaling, while FSize itself stays
 * fixed. A hit code computed in local units selects the kind of drag and the cursor. A press
 * stores the current placement as reference, each move computes a new placement from that
 * reference and runs the change handler, and the result becomes the next reference. Cancel goes
 * back to the reference, so it can be called from within the handler to reject a step.
 */
#include "imaging/layers/ExtRubberBandLayer.h"

#include "imaging/layers/LayerCollection.h"
#include "imaging/layers/LayerPaintVisitor.h"

#include <cmath>

namespace {

// Relies on the eight resize codes being consecutive in the enum, from rdsResizeN (3) to
// rdsResizeNW (10).
bool isResize(TRubberbandDragState S) {
    return S >= rdsResizeN && S <= rdsResizeNW;
}
bool isCorner(TRubberbandDragState S) {
    return S == rdsResizeNE || S == rdsResizeSE || S == rdsResizeSW || S == rdsResizeNW;
}
bool isWest(TRubberbandDragState S) {
    return S == rdsResizeW || S == rdsResizeNW || S == rdsResizeSW;
}
bool isNorth(TRubberbandDragState S) {
    return S == rdsResizeN || S == rdsResizeNE || S == rdsResizeNW;
}

bool near(double A, double B) {
    return std::fabs(A - B) <= 0.0001;
}
bool near(QPointF A, QPointF B) {
    return near(A.x(), B.x()) && near(A.y(), B.y());
}

} // namespace

TExtRubberBandLayer::TExtRubberBandLayer(LayerCollection& Collection)
    : TTransformationLayer(Collection), FOptions(rboAllowCornerResize | rboAllowEdgeResize | rboAllowMove |
                                                 rboAllowRotation | rboShowFrame | rboShowHandles) {}

void TExtRubberBandLayer::SetSize(QSize Value) {
    FSize = Value;
    Changed();
    DoChange();
}

void TExtRubberBandLayer::SetOptions(TExtRubberBandOptions Value) {
    if (FOptions == Value)
        return;
    FOptions = Value;
    Changed();
    DoChange();
}

void TExtRubberBandLayer::SetHandleSize(int Value) {
    FHandleSize = Value;
    Changed();
}

// No repaint is needed, because the threshold only affects hit testing.
void TExtRubberBandLayer::SetThreshold(int Value) {
    FThreshold = Value;
}

void TExtRubberBandLayer::SetOuterColor(QRgb Value) {
    FOuterColor = Value;
    Changed();
}

QSizeF TExtRubberBandLayer::GetNativeSize() const {
    return QSizeF(FSize);
}

// Divides by the layer's scaling and, for a scaled layer, by the zoom. With scaling 0.5 and zoom
// 2, 16 view pixels are 16 local units. The absolute value keeps the distance positive for a
// mirrored frame.
QPointF TExtRubberBandLayer::viewPixelsInLocal(double Pixels) const {
    const double zoom = FScaled ? Collection().Scale() : 1.0;
    const auto axis = [&](double scaling) {
        return scaling == 0 ? 0.0 : std::fabs(Pixels / (scaling * zoom));
    };
    return {axis(FScaling.x()), axis(FScaling.y())};
}

bool TExtRubberBandLayer::HitTest(QPointF ViewPos) const {
    const std::optional<QPointF> local = ViewToLocal(ViewPos);
    if (!local)
        return false;
    const QPointF p = *local;
    // This margin is wider than the one in GetHitCode, so the frame can claim the mouse at a point
    // where nothing is grabbed; the code there is rdsNone and a press starts no drag.
    const QPointF e = viewPixelsInLocal(2.0 * FThreshold);
    return p.x() >= -e.x() && p.x() <= FSize.width() + e.x() && p.y() >= -e.y() &&
           p.y() <= FSize.height() + e.y();
}

TRubberbandDragState TExtRubberBandLayer::GetHitCode(QPointF ViewPos) const {
    const std::optional<QPointF> local = ViewToLocal(ViewPos);
    if (!local)
        return rdsNone;
    const double u = local->x(), v = local->y();
    const double zoom = FScaled ? Collection().Scale() : 1.0;
    // Half the grab distance in local units, in whole units as the frame has always measured it.
    const auto half = [&](double scaling) {
        // Integer division drops the fraction before the zoom is applied. With threshold 8,
        // scaling 0.5 and zoom 2, 8 / 0.5 = 16, half is 8, and 8 / 2 gives 4 local units.
        const int whole = scaling == 0 ? 0 : int(std::lround(std::fabs(FThreshold / scaling))) / 2;
        return double(std::lround(whole / zoom));
    };
    const double tx = half(FScaling.x()), ty = half(FScaling.y());
    const double w = FSize.width(), h = FSize.height();
    if (u < -tx || u > w + tx || v < -ty || v > h + ty)
        return rdsNone;

    TRubberbandDragState code = rdsNone;
    if (FOptions & rboAllowMove)
        code = rdsMoveLayer;
    // No absolute value is needed for left and right, since points beyond the margin have already
    // been turned away.
    const bool nearLeft = u <= tx;
    const bool nearRight = w - u <= tx;
    const bool nearTop = std::fabs(v) <= ty;
    const bool nearBottom = std::fabs(h - v) <= ty;
    if (FOptions & rboAllowCornerResize) {
        // The order settles ties on a frame so small that the grab zones overlap: top wins over
        // bottom, and right over left.
        if (nearTop && nearRight)
            code = rdsResizeNE;
        else if (nearTop && nearLeft)
            code = rdsResizeNW;
        else if (nearBottom && nearRight)
            code = rdsResizeSE;
        else if (nearBottom && nearLeft)
            code = rdsResizeSW;
    }
    // Edges are considered only while the code is still rdsMoveLayer, so a corner hit is kept, and
    // edge grips need rboAllowMove as well as rboAllowEdgeResize.
    if (code == rdsMoveLayer && (FOptions & rboAllowEdgeResize)) {
        if (nearTop)
            code = rdsResizeN;
        else if (nearBottom)
            code = rdsResizeS;
        else if (nearRight)
            code = rdsResizeE;
        else if (nearLeft)
            code = rdsResizeW;
    }
    return code;
}

Qt::CursorShape TExtRubberBandLayer::Cursor() const {
    switch (FDragState) {
    case rdsMoveLayer:
        return Qt::SizeAllCursor;
    case rdsResizeN:
    case rdsResizeS:
        return Qt::SizeVerCursor;
    case rdsResizeE:
    case rdsResizeW:
        return Qt::SizeHorCursor;
    case rdsResizeNE:
    case rdsResizeSW:
        return Qt::SizeBDiagCursor;
    case rdsResizeNW:
    case rdsResizeSE:
        return Qt::SizeFDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

void TExtRubberBandLayer::storeAcceptedStep(QPointF ViewPos) {
    FOldPosition = FPosition;
    FOldScaling = FScaling;
    FOldPivot = FPivotPoint;
    FOldSkew = FSkew;
    FOldAngle = FAngle;
    FDragPos = ViewPos;
}

void TExtRubberBandLayer::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, QPointF ViewPos) {
    // A further press during a drag is ignored, so it cannot replace the reference placement or
    // the kind of drag.
    if (Button != Qt::LeftButton || FIsDragging)
        return;
    FDragState = GetHitCode(ViewPos);
    if (FDragState == rdsNone)
        return;
    FIsDragging = true;
    storeAcceptedStep(ViewPos);
}

void TExtRubberBandLayer::MouseMove(Qt::KeyboardModifiers Shift, QPointF ViewPos) {
    if (FIsDragging)
        dragStep(Shift, ViewPos);
    else
        FDragState = GetHitCode(ViewPos);
}

void TExtRubberBandLayer::dragStep(Qt::KeyboardModifiers Shift, QPointF ViewPos) {
    // Travel is measured from the last accepted step, not from the initial press. Dividing by the
    // zoom turns view pixels into the bitmap pixels that FPosition uses.
    QPointF d = ViewPos - FDragPos;
    if (FScaled)
        d /= Collection().Scale();

    QPointF position = FOldPosition;
    QPointF scaling = FOldScaling;
    if (FDragState == rdsMoveLayer) {
        position += d;
    } else if (isResize(FDragState)) {
        QPointF t = d;
        if (FDragState == rdsResizeN || FDragState == rdsResizeS)
            t.setX(0);
        if (FDragState == rdsResizeE || FDragState == rdsResizeW)
            t.setY(0);
        // The signs make outward travel count as growth: moving a west or north side in the
        // negative direction enlarges the frame.
        const double dx = isWest(FDragState) ? -1 : 1;
        const double dy = isNorth(FDragState) ? -1 : 1;
        const double w = FSize.width(), h = FSize.height();
        // Shift or FNotProportionalResize frees only the edges; corners take the projection below
        // regardless.
        const bool free = (Shift & Qt::ShiftModifier) || FNotProportionalResize;
        // For a 200 by 100 frame dragged at its south-east corner by (50, 0), k = 50 * 200 / 50000
        // = 0.2, so t becomes (40, 20) and both scaling factors grow by 0.2.
        if (isCorner(FDragState) || !free) {
            // Project the mouse travel onto the frame's diagonal so width and height grow alike.
            const double k = (dx * t.x() * w + dy * t.y() * h) / (w * w + h * h);
            t = QPointF(dx * k * w, dy * k * h);
        }
        scaling.rx() += dx * t.x() / w;
        scaling.ry() += dy * t.y() / h;
        // Growing at the west or north side must also shift the origin by the same travel, which
        // leaves the opposite side where it was.
        if (dx < 0)
            position.rx() += t.x();
        if (dy < 0)
            position.ry() += t.y();
    } else {
        return;
    }

    // A step too small to count leaves FDragPos alone, so slow travel adds up until it is large
    // enough.
    if (near(position, FPosition) && near(scaling, FScaling))
        return;
    // Both fields are written before any notification, so the handler runs once and sees position
    // and scaling together.
    FPosition = position;
    FScaling = scaling;
    Changed();
    DoChange();
    // The handler may have called Cancel, which clears FIsDragging; the stored reference must then
    // stay as it is. Otherwise whatever placement the handler left is stored.
    if (FIsDragging)
        storeAcceptedStep(ViewPos);
}

// Releasing any button ends the drag, and the placement reached so far stays.
void TExtRubberBandLayer::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, QPointF) {
    FIsDragging = false;
}

void TExtRubberBandLayer::Cancel() {
    if (!FIsDragging)
        return;
    FPosition = FOldPosition;
    FScaling = FOldScaling;
    FPivotPoint = FOldPivot;
    FSkew = FOldSkew;
    FAngle = FOldAngle;
    FIsDragging = false;
    // DoChange is left out on purpose of order: a handler that calls Cancel is not entered again
    // from here.
    Changed();
}

void TExtRubberBandLayer::Paint(LayerPaintVisitor& Painter) const {
    Painter.PaintRubberBand(*this);
}

QPolygonF TExtRubberBandLayer::FrameCorners() const {
    const double w = FSize.width(), h = FSize.height();
    return Transformation().map(QPolygonF({{0, 0}, {w, 0}, {w, h}, {0, h}}));
}

std::array<QPointF, 8> TExtRubberBandLayer::HandleCenters() const {
    const QPolygonF c = FrameCorners();
    const auto mid = [](QPointF a, QPointF b) { return (a + b) / 2; };
    // Clockwise from the top-left corner, with corners at even indexes and side midpoints at odd
    // ones. Averaging mapped corners is exact because an affine map keeps midpoints.
    return {c[0], mid(c[0], c[1]), c[1], mid(c[1], c[2]), c[2], mid(c[2], c[3]), c[3], mid(c[3], c[0])};
}
