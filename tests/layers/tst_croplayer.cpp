// The crop frame's geometry driven by mouse paths through the layer collection, with no window:
// proportional and free resizing, moving, Cancel, the bounds-check refusal of an inside-out
// frame, hit codes and cursors, change notification and mouse routing.
#include "imaging/layers/CropLayer.h"
#include "imaging/layers/ExtBitmapLayer.h"
#include "imaging/layers/LayerCollection.h"

#include <QtTest>

#include <cmath>

// Lets the enum be stored in a QVariant, which the data tables need for addColumn and QFETCH.
Q_DECLARE_METATYPE(TRubberbandDragState)

namespace {

// The size before scaling. Its ratio, about 1.4896, is what a proportional resize has to keep.
constexpr int FrameW = 1795, FrameH = 1205;
constexpr double FrameScale = 0.2; // 359 x 241 bitmap pixels
const QPointF FramePos(100, 80);
// Not zero, so that mixing up view and bitmap coordinates shows. At zoom 0.5 the frame's corner at
// (100, 80) appears at view position (80, 60).
const QPointF ViewOffset(30, 20);

// The frame's sides in bitmap pixels, worked out from its placement independently of the layer.
struct Sides {
    // Not normalised: right may be less than left, and bottom less than top, when a drag has
    // turned the frame inside out.
    double left, top, right, bottom;
};

Sides sidesOf(const TExtRubberBandLayer& f) {
    // The far sides come from the size times the scaling, so a negative scaling puts them before
    // the near ones. For the fixture's frame right is 100 + 1795 x 0.2 = 459 and bottom is 80 +
    // 1205 x 0.2 = 321.
    return {f.Position().x(), f.Position().y(), f.Position().x() + f.Size().width() * f.Scaling().x(),
            f.Position().y() + f.Size().height() * f.Scaling().y()};
}

// A fresh view state holding one crop frame placed as the crop dialog places it.
struct Fixture {
    LayerCollection layers;
    // Belongs to the collection. The pointer is good only until the layer is removed or the
    // collection is cleared.
    TCropLayer* frame;

    // The default options value is repeated in changeNotification, which sets it again to show
    // that equal options are no change. The two have to stay the same.
    explicit Fixture(double zoom, TExtRubberBandOptions options = TExtRubberBandOptions(110)) {
        // The whole setup runs before a test attaches a handler, so the change counts in the tests
        // start from zero.
        layers.SetViewport(zoom, ViewOffset);
        frame = layers.Add<TCropLayer>();
        frame->SetScaled(true);
        frame->SetMouseEvents(true);
        frame->SetOptions(options);
        frame->SetSize({FrameW, FrameH});
        frame->SetScaling({FrameScale, FrameScale});
        frame->SetPosition(FramePos);
    }
    // Bitmap pixel to view pixel: what the view shows at the given zoom and offset.
    QPointF toView(QPointF bitmap) const { return bitmap * layers.Scale() + ViewOffset; }
    // The view position of a point of the frame given in fractions of its width and height.
    QPointF at(double fx, double fy) const {
        // Works from the frame's present sides, so a start point has to be taken before the drag;
        // asked again later, the same fractions give the new place. At zoom 0.5 the middle of the
        // untouched right side, (1, 0.5), is bitmap (459, 200.5) and view (259.5, 120.25).
        const Sides s = sidesOf(*frame);
        return toView({s.left + fx * (s.right - s.left), s.top + fy * (s.bottom - s.top)});
    }
    void press(QPointF p, Qt::KeyboardModifiers mods = {}) {
        // The pointer arrives before it presses, so the hover step has run by the time the drag
        // begins.
        layers.MouseMove(mods, p);
        layers.MouseDown(Qt::LeftButton, mods, p);
    }
};

// Gives the place of a handle for Fixture::at: corners are combinations of 0 and 1, and edges are
// taken at their middle. Subtracting both fractions from 1 gives the opposite handle.
QPointF cornerFraction(TRubberbandDragState corner) {
    switch (corner) {
    case rdsResizeNW:
        return {0, 0};
    case rdsResizeNE:
        return {1, 0};
    case rdsResizeSE:
        return {1, 1};
    case rdsResizeSW:
        return {0, 1};
    case rdsResizeN:
        return {0.5, 0};
    case rdsResizeE:
        return {1, 0.5};
    case rdsResizeS:
        return {0.5, 1};
    case rdsResizeW:
        return {0, 0.5};
    default:
        // Any other state means the middle of the frame, where a press moves it instead of
        // resizing.
        return {0.5, 0.5};
    }
}

using Path = QList<QPointF>;

} // namespace

// Every test builds its own Fixture, so no frame, zoom or handler carries over from one test or
// data row to the next.
class TestCropLayer : public QObject {
    Q_OBJECT
private slots:
    void cornerDragKeepsProportions_data();
    void cornerDragKeepsProportions();
    void edgeDrag_data();
    void edgeDrag();
    void moveFollowsMouseAtZoom_data();
    void moveFollowsMouseAtZoom();
    void cancelRestoresLastAcceptedStep();
    void insideOutDragRefusedByBoundsCheck_data();
    void insideOutDragRefusedByBoundsCheck();
    void hitCodesAndCursors_data();
    void hitCodesAndCursors();
    void collapsedFrameIsNotGrabbed();
    void changeNotification();
    void routingPicksTopmostHitLayer();
};

void TestCropLayer::cornerDragKeepsProportions_data() {
    QTest::addColumn<TRubberbandDragState>("corner");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<Path>("path"); // cumulative view-pixel offsets from the press

    // The last offset of a path must leave the frame's width changed by more than one bitmap
    // pixel, because the test ends by checking that the drag had an effect.
    const Path zigzag{{5, 1}, {12, -7}, {30, 4}, {22, 25}, {-3, 18}, {40, 40}};
    const Path shrink{{-4, -1}, {-15, -2}, {-10, -30}, {-25, -12}};
    // Moves along one axis at a time, where a resize that treated width and height separately
    // would lose the ratio at once.
    const Path axisOnly{{0, 20}, {0, 45}, {35, 45}, {35, 0}, {-20, 0}};
    QTest::newRow("SE zigzag, zoom 0.5") << rdsResizeSE << 0.5 << Qt::KeyboardModifiers() << zigzag;
    QTest::newRow("SE shrinking, zoom 2") << rdsResizeSE << 2.0 << Qt::KeyboardModifiers() << shrink;
    QTest::newRow("NW zigzag, zoom 0.5") << rdsResizeNW << 0.5 << Qt::KeyboardModifiers() << zigzag;
    QTest::newRow("NE along the axes, zoom 1") << rdsResizeNE << 1.0 << Qt::KeyboardModifiers() << axisOnly;
    QTest::newRow("SW along the axes, zoom 0.25")
        << rdsResizeSW << 0.25 << Qt::KeyboardModifiers() << axisOnly;
    // Shift frees only the edges; a corner has to stay proportional while it is held.
    QTest::newRow("corner ignores Shift")
        << rdsResizeNE << 0.5 << Qt::KeyboardModifiers(Qt::ShiftModifier) << zigzag;
}

void TestCropLayer::cornerDragKeepsProportions() {
    QFETCH(TRubberbandDragState, corner);
    QFETCH(double, zoom);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(Path, path);

    Fixture fx(zoom);
    const QPointF grab = cornerFraction(corner);
    const QPointF start = fx.at(grab.x(), grab.y());
    // The corner diagonally opposite the one dragged stays where it is.
    const QPointF anchorFraction(1 - grab.x(), 1 - grab.y());
    // Measured before the press, in view pixels. Dragging SE, whose fractions are (1, 1), the
    // anchor is the point (0, 0), that is the NW corner.
    const QPointF anchor = fx.at(anchorFraction.x(), anchorFraction.y());
    const double startWidth = sidesOf(*fx.frame).right - sidesOf(*fx.frame).left;

    fx.press(start, mods);
    QCOMPARE(fx.frame->DragState(), corner);
    QVERIFY(fx.frame->IsDragging());
    for (const QPointF& step : path) {
        // Each position is counted from the press, not from the step before, so errors cannot hide
        // by adding up along the path.
        fx.layers.MouseMove(mods, start + step);
        const Sides s = sidesOf(*fx.frame);
        QVERIFY2(std::fabs((s.right - s.left) / (s.bottom - s.top) - double(FrameW) / FrameH) < 1e-9,
                 qPrintable(QStringLiteral("ratio %1").arg((s.right - s.left) / (s.bottom - s.top))));
        // Asks for the same fractions again, which now reads the resized frame. If the wrong
        // corner were held, this point would have moved.
        const QPointF nowAnchor = fx.at(anchorFraction.x(), anchorFraction.y());
        QVERIFY(std::fabs(nowAnchor.x() - anchor.x()) < 1e-6 && std::fabs(nowAnchor.y() - anchor.y()) < 1e-6);
    }
    fx.layers.MouseUp(Qt::LeftButton, mods, start + path.last());
    QVERIFY(!fx.frame->IsDragging());
    // Guards the checks in the loop, since a frame that ignored the mouse would keep its ratio and
    // its anchor too.
    QVERIFY(std::fabs(sidesOf(*fx.frame).right - sidesOf(*fx.frame).left - startWidth) > 1);
}

void TestCropLayer::edgeDrag_data() {
    QTest::addColumn<TRubberbandDragState>("edge");
    QTest::addColumn<int>("freeBy");    // 0 proportional, 1 Shift held, 2 NotProportionalResize set
    QTest::addColumn<QPointF>("delta"); // view pixels, in two steps of half each

    // Each drag has a part across the edge's own axis as well, such as the 7 in (40, 7), which
    // must have no effect in any of the three modes.
    for (const int freeBy : {0, 1, 2}) {
        const char* mode = freeBy == 0 ? "proportional" : freeBy == 1 ? "with Shift" : "not proportional";
        QTest::addRow("W inwards, %s", mode) << rdsResizeW << freeBy << QPointF(40, 7);
        QTest::addRow("W outwards, %s", mode) << rdsResizeW << freeBy << QPointF(-30, -9);
        QTest::addRow("E outwards, %s", mode) << rdsResizeE << freeBy << QPointF(25, 30);
        QTest::addRow("N inwards, %s", mode) << rdsResizeN << freeBy << QPointF(-11, 20);
        QTest::addRow("S outwards, %s", mode) << rdsResizeS << freeBy << QPointF(3, 24);
    }
}

void TestCropLayer::edgeDrag() {
    QFETCH(TRubberbandDragState, edge);
    QFETCH(int, freeBy);
    QFETCH(QPointF, delta);

    Fixture fx(0.5);
    // The edge can be freed in two ways, by the modifier on the mouse events or by the frame's own
    // property. Both must give the same result, so from here on they share the one flag shift.
    const Qt::KeyboardModifiers mods = freeBy == 1 ? Qt::ShiftModifier : Qt::NoModifier;
    fx.frame->SetNotProportionalResize(freeBy == 2);
    const bool shift = freeBy != 0;
    const QPointF grab = cornerFraction(edge);
    const QPointF start = fx.at(grab.x(), grab.y());
    const Sides before = sidesOf(*fx.frame);
    fx.press(start, mods);
    QCOMPARE(fx.frame->DragState(), edge);
    // Goes half the way first, so that a resize which counted the first step twice would end in
    // the wrong place.
    fx.layers.MouseMove(mods, start + delta / 2);
    fx.layers.MouseMove(mods, start + delta);
    fx.layers.MouseUp(Qt::LeftButton, mods, start + delta);
    const Sides after = sidesOf(*fx.frame);

    // The side dragged follows the mouse along its own axis only (bitmap pixels = view / zoom).
    const bool horizontal = edge == rdsResizeW || edge == rdsResizeE;
    // Turns the view distance into bitmap pixels by dividing by the fixture's zoom. W inwards by
    // 40 gives 80, so in the free modes the left side goes from 100 to 180.
    const double along = (horizontal ? delta.x() : delta.y()) / 0.5;
    const double eps = 1e-6;
    if (shift) {
        const double moved = edge == rdsResizeW   ? after.left - before.left
                             : edge == rdsResizeE ? after.right - before.right
                             : edge == rdsResizeN ? after.top - before.top
                                                  : after.bottom - before.bottom;
        // Sides are signed coordinates and not lengths, so inwards and outwards need no separate
        // cases: W outwards by -30 moves left by -60.
        QVERIFY(std::fabs(moved - along) < eps);
        // Every other side stays.
        if (edge != rdsResizeW)
            QVERIFY(std::fabs(after.left - before.left) < eps);
        if (edge != rdsResizeE)
            QVERIFY(std::fabs(after.right - before.right) < eps);
        if (edge != rdsResizeN)
            QVERIFY(std::fabs(after.top - before.top) < eps);
        if (edge != rdsResizeS)
            QVERIFY(std::fabs(after.bottom - before.bottom) < eps);
        return;
    }
    // Proportional: the ratio holds, the opposite side stays, and of the two other sides the
    // top (for W and E) or the left (for N and S) stays while the other follows.
    QVERIFY(std::fabs((after.right - after.left) / (after.bottom - after.top) - double(FrameW) / FrameH) <
            1e-9);
    if (horizontal)
        QVERIFY(std::fabs(after.top - before.top) < eps);
    else
        QVERIFY(std::fabs(after.left - before.left) < eps);
    switch (edge) {
    case rdsResizeW:
        QVERIFY(std::fabs(after.right - before.right) < eps);
        // Comparing both sides with the sign of the drag covers the inward and the outward row in
        // one check. Only the direction is tested here; the ratio and the fixed sides have been
        // checked separately.
        QVERIFY((after.left > before.left) == (delta.x() > 0));
        QVERIFY((after.bottom < before.bottom) == (delta.x() > 0)); // inwards: the bottom moves up
        break;
    case rdsResizeE:
        QVERIFY(std::fabs(after.left - before.left) < eps);
        // The table drags E outwards only, so growth is expected without looking at the sign. An
        // inward row would need the form used for W.
        QVERIFY(after.bottom > before.bottom && after.right > before.right);
        break;
    case rdsResizeN:
        QVERIFY(std::fabs(after.bottom - before.bottom) < eps);
        // The N row goes inwards: the top comes down and the right side follows to the left to
        // keep the ratio.
        QVERIFY(after.top > before.top && after.right < before.right);
        break;
    // Only S is left for this case; its row drags outwards, so the frame grows down and to the
    // right.
    default:
        QVERIFY(std::fabs(after.top - before.top) < eps);
        QVERIFY(after.bottom > before.bottom && after.right > before.right);
        break;
    }
}

void TestCropLayer::moveFollowsMouseAtZoom_data() {
    QTest::addColumn<double>("zoom");
    QTest::newRow("zoom 0.25") << 0.25;
    QTest::newRow("zoom 3") << 3.0;
}

void TestCropLayer::moveFollowsMouseAtZoom() {
    QFETCH(double, zoom);
    Fixture fx(zoom);
    // A point well away from the sides. Even at zoom 0.25, where the frame is only 89.75 x 60.25
    // view pixels, it lies about 24 from the nearest edge, so the press moves the frame.
    const QPointF start = fx.at(0.4, 0.6);
    fx.press(start);
    QCOMPARE(fx.frame->DragState(), rdsMoveLayer);
    fx.layers.MouseMove({}, start + QPointF(9, -4));
    fx.layers.MouseMove({}, start + QPointF(-6, 12));
    fx.layers.MouseUp(Qt::LeftButton, {}, start + QPointF(-6, 12));
    // Only the last offset counts, and it is divided by the zoom: at 0.25 the frame goes 24 left
    // and 48 down, to (76, 128), and at 3 it goes to (98, 84).
    QCOMPARE(fx.frame->Position(), FramePos + QPointF(-6, 12) / zoom);
    // A move must leave the size alone.
    QCOMPARE(fx.frame->Scaling(), QPointF(FrameScale, FrameScale));
    // Released: further moves only hover.
    fx.layers.MouseMove({}, start + QPointF(50, 50));
    QCOMPARE(fx.frame->Position(), FramePos + QPointF(-6, 12) / zoom);
}

void TestCropLayer::cancelRestoresLastAcceptedStep() {
    Fixture fx(0.5);
    const QPointF start = fx.at(1, 1);
    QPointF beforeLast, scalingBeforeLast;
    int changes = 0;
    // Cancels from inside the change notice, which is how a bounds check refuses a step. The third
    // change is the third mouse move, so the press itself must not count as one.
    fx.frame->SetOnChange([&](TTransformationLayer*) {
        if (++changes == 3)
            fx.frame->Cancel();
    });
    fx.press(start);
    fx.layers.MouseMove({}, start + QPointF(10, 10));
    fx.layers.MouseMove({}, start + QPointF(20, 14));
    // The state after the second move is the one Cancel has to bring back, not the state at the
    // press.
    beforeLast = fx.frame->Position();
    scalingBeforeLast = fx.frame->Scaling();
    // Makes sure the accepted steps did resize the frame; otherwise the last accepted step could
    // not be told from the start.
    QVERIFY(scalingBeforeLast.x() > FrameScale);
    fx.layers.MouseMove({}, start + QPointF(60, 60));
    // Still three, so putting the old placement back did not call the handler again.
    QCOMPARE(changes, 3);
    QCOMPARE(fx.frame->Position(), beforeLast);
    QCOMPARE(fx.frame->Scaling(), scalingBeforeLast);
    QVERIFY(!fx.frame->IsDragging());

    // The drag has ended: the mouse, still down, no longer resizes until pressed again.
    fx.layers.MouseMove({}, start + QPointF(80, 80));
    QCOMPARE(fx.frame->Scaling(), scalingBeforeLast);
    QCOMPARE(changes, 3);
    fx.layers.MouseUp(Qt::LeftButton, {}, start + QPointF(80, 80));

    // Outside a drag Cancel changes nothing.
    fx.frame->Cancel();
    QCOMPARE(fx.frame->Scaling(), scalingBeforeLast);
}

void TestCropLayer::insideOutDragRefusedByBoundsCheck_data() {
    QTest::addColumn<TRubberbandDragState>("handle");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<Path>("path"); // the last step turns the frame inside out

    // At zoom 0.5 the frame is 179.5 x 120.5 view pixels.
    QTest::newRow("W past E, Shift") << rdsResizeW << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                     << Path{{60, 0}, {150, 0}, {200, 0}};
    QTest::newRow("N past S, Shift") << rdsResizeN << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                     << Path{{0, 50}, {0, 100}, {0, 140}};
    // Without Shift the height shrinks along with the width, so here both have to be brought back.
    QTest::newRow("E past W, proportional")
        << rdsResizeE << Qt::KeyboardModifiers() << Path{{-80, 0}, {-170, 0}, {-300, 0}};
    QTest::newRow("SE past NW") << rdsResizeSE << Qt::KeyboardModifiers()
                                << Path{{-50, -40}, {-120, -90}, {-250, -200}};
}

void TestCropLayer::insideOutDragRefusedByBoundsCheck() {
    QFETCH(TRubberbandDragState, handle);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(Path, path);

    Fixture fx(0.5);
    int refusals = 0;
    // What the crop dialog does: detach itself, refuse an inside-out frame, reattach.
    std::function<void(TTransformationLayer*)> checkBounds = [&](TTransformationLayer*) {
        // A copy, so it stays valid when the next line clears the handler held by the frame, and
        // can be put back at the end.
        const auto saved = fx.frame->OnChange();
        fx.frame->SetOnChange(nullptr);
        const QRectF r = fx.frame->GetTransformedTargetRect();
        // Relies on the rectangle coming back unnormalised, with right less than left for a frame
        // turned over. A normalised one would never be refused.
        if (r.top() > r.bottom() || r.left() > r.right()) {
            ++refusals;
            // Undoes the step that has just been reported and ends the drag, so the remaining
            // mouse events of the path find nothing to resize.
            fx.frame->Cancel();
        }
        fx.frame->SetOnChange(saved);
    };
    fx.frame->SetOnChange(checkBounds);

    const QPointF grab = cornerFraction(handle);
    const QPointF start = fx.at(grab.x(), grab.y());
    fx.press(start, mods);
    QCOMPARE(fx.frame->DragState(), handle);
    Sides beforeLast{};
    for (const QPointF& step : path) {
        // Taken before each move, so after the loop it holds the sides as they were before the
        // refused last step.
        beforeLast = sidesOf(*fx.frame);
        fx.layers.MouseMove(mods, start + step);
    }
    // One refusal means that the earlier steps passed the check and that restoring the frame set
    // off no second one.
    QCOMPARE(refusals, 1);
    QVERIFY(!fx.frame->IsDragging());
    const Sides now = sidesOf(*fx.frame);
    QCOMPARE(now.left, beforeLast.left);
    QCOMPARE(now.top, beforeLast.top);
    QCOMPARE(now.right, beforeLast.right);
    QCOMPARE(now.bottom, beforeLast.bottom);
    // Being equal to the earlier sides is not enough by itself, as those could have been inside
    // out as well.
    QVERIFY(now.left < now.right && now.top < now.bottom);
    QVERIFY(fx.frame->OnChange()); // the handler survived its own detaching
    fx.layers.MouseUp(Qt::LeftButton, mods, start + path.last());
}

void TestCropLayer::hitCodesAndCursors_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("mouseEvents");
    QTest::addColumn<QPointF>("fraction"); // point of the frame in fractions of its size
    QTest::addColumn<QPointF>("nudge");    // then moved by this many view pixels
    QTest::addColumn<bool>("claimed");
    QTest::addColumn<TRubberbandDragState>("code");
    QTest::addColumn<int>("cursor");

    // The grab distance is 8 view pixels: codes within about 4, the layer claims within 16.
    for (const double zoom : {0.5, 2.0}) {
        const QByteArray z = QByteArray::number(zoom);
        auto row = [&](const char* name) -> QTestData& {
            // The joined name is a temporary that lasts until the end of the statement, which is
            // enough because newRow keeps its own copy.
            return QTest::newRow(QByteArray(name + (", zoom " + z)).constData());
        };
        row("inside") << zoom << 110 << true << QPointF(0.5, 0.5) << QPointF() << true << rdsMoveLayer
                      << int(Qt::SizeAllCursor);
        row("near NW corner") << zoom << 110 << true << QPointF(0, 0) << QPointF(2, -2) << true << rdsResizeNW
                              << int(Qt::SizeFDiagCursor);
        row("near NE corner") << zoom << 110 << true << QPointF(1, 0) << QPointF(-2, 2) << true << rdsResizeNE
                              << int(Qt::SizeBDiagCursor);
        row("near SE corner") << zoom << 110 << true << QPointF(1, 1) << QPointF(3, 1) << true << rdsResizeSE
                              << int(Qt::SizeFDiagCursor);
        row("near SW corner") << zoom << 110 << true << QPointF(0, 1) << QPointF(-1, 3) << true << rdsResizeSW
                              << int(Qt::SizeBDiagCursor);
        row("on W edge") << zoom << 110 << true << QPointF(0, 0.5) << QPointF(2, 0) << true << rdsResizeW
                         << int(Qt::SizeHorCursor);
        // Not the middle of the side: an edge can be grabbed along its length, away from the
        // corners.
        row("on E edge") << zoom << 110 << true << QPointF(1, 0.4) << QPointF(-2, 0) << true << rdsResizeE
                         << int(Qt::SizeHorCursor);
        row("on N edge") << zoom << 110 << true << QPointF(0.3, 0) << QPointF(0, -2) << true << rdsResizeN
                         << int(Qt::SizeVerCursor);
        row("on S edge") << zoom << 110 << true << QPointF(0.6, 1) << QPointF(0, 2) << true << rdsResizeS
                         << int(Qt::SizeVerCursor);
        // 11 view pixels out is too far to grab but still within 16, so the layer takes the mouse
        // and shows the plain arrow.
        row("past grab distance, in hit area") << zoom << 110 << true << QPointF(0, 0.5) << QPointF(-11, 0)
                                               << true << rdsNone << int(Qt::ArrowCursor);
        // At 20 view pixels the layer no longer takes the mouse at all.
        row("outside hit area") << zoom << 110 << true << QPointF(0, 0.5) << QPointF(-20, 0) << false
                                << rdsNone << int(Qt::ArrowCursor);
        // The point is in the middle of the frame, so only the switched-off mouse events can
        // explain that it is not claimed.
        row("fit placement, mouse events off") << zoom << 32 << false << QPointF(0.5, 0.5) << QPointF()
                                               << false << rdsNone << int(Qt::ArrowCursor);
    }
    QTest::newRow("fit options with mouse events: nothing to grab")
        << 1.0 << 32 << true << QPointF(0, 0) << QPointF(1, 1) << true << rdsNone << int(Qt::ArrowCursor);
    // Edge resizing is on in this row and the point is one pixel from the W side, yet without the
    // move option there is no handle.
    QTest::newRow("edges need move allowed")
        << 1.0 << int(rboAllowEdgeResize | rboShowFrame) << true << QPointF(0, 0.5) << QPointF(1, 0) << true
        << rdsNone << int(Qt::ArrowCursor);
}

void TestCropLayer::hitCodesAndCursors() {
    QFETCH(double, zoom);
    QFETCH(int, options);
    QFETCH(bool, mouseEvents);
    QFETCH(QPointF, fraction);
    QFETCH(QPointF, nudge);
    QFETCH(bool, claimed);
    QFETCH(TRubberbandDragState, code);
    QFETCH(int, cursor);

    Fixture fx(zoom, TExtRubberBandOptions::fromInt(options));
    fx.frame->SetMouseEvents(mouseEvents);
    const QPointF p = fx.at(fraction.x(), fraction.y()) + nudge;

    // MouseMove returns the layer that took the event, so this tells a claimed position from one
    // that fell through.
    QCOMPARE(fx.layers.MouseMove({}, p) == fx.frame, claimed);
    // The state is compared only when the layer took the move. For the other rows, the cursor and
    // the press below show that nothing was grabbed.
    if (claimed)
        QCOMPARE(fx.frame->DragState(), code);
    QCOMPARE(int(fx.layers.Cursor()), cursor);

    // A press drags exactly when there was something to grab.
    const Sides before = sidesOf(*fx.frame);
    fx.layers.MouseDown(Qt::LeftButton, {}, p);
    // Claiming the mouse is not the same as dragging: in the rows with rdsNone the layer may
    // receive the press but must not start a drag.
    QCOMPARE(fx.frame->IsDragging(), code != rdsNone);
    // Both parts of the offset are non-zero, so whichever axis a handle follows, there is a change
    // to see.
    fx.layers.MouseMove({}, p + QPointF(-15, -9));
    fx.layers.MouseUp(Qt::LeftButton, {}, p + QPointF(-15, -9));
    const Sides after = sidesOf(*fx.frame);
    // The differences are summed as absolute values, so a move, a corner and an edge resize all
    // count and opposite shifts cannot cancel out.
    const bool moved = std::fabs(after.left - before.left) + std::fabs(after.top - before.top) +
                           std::fabs(after.right - before.right) + std::fabs(after.bottom - before.bottom) >
                       1e-9;
    QCOMPARE(moved, code != rdsNone);
}

void TestCropLayer::collapsedFrameIsNotGrabbed() {
    // A side dragged exactly onto its opposite leaves a zero scaling; no view point maps back
    // into such a frame, so it claims no mouse rather than every position at once.
    Fixture fx(1);
    // Zero in one direction is enough to make the mapping from view to frame impossible to invert;
    // the height stays normal.
    fx.frame->SetScaling({0, FrameScale});
    // The first point, (130, 100) in the view, lies on the collapsed frame itself and the second
    // far from it. Neither may find a layer.
    QVERIFY(!fx.layers.LayerAt(fx.toView(FramePos)));
    QVERIFY(!fx.layers.LayerAt(QPointF(500, 500)));
    // Asks the layer directly, since the collection might pass it over before a hit code is worked
    // out.
    QCOMPARE(fx.frame->GetHitCode(fx.toView(FramePos)), rdsNone);
}

namespace {

// A layer that counts the changes it is told about.
class Watcher : public TTransformationLayer {
public:
    // Add supplies the collection and passes on its own argument, the counter, which has to arrive
    // by reference for the test to see it grow.
    Watcher(LayerCollection& c, int& counter) : TTransformationLayer(c), m_counter(counter) {}
    void NotifyLayerChange(TTransformationLayer*) override { ++m_counter; }

private:
    // Belongs to the test and must outlive the layer. That also lets the count be read after the
    // watcher has been destroyed.
    int& m_counter;
};

} // namespace

void TestCropLayer::changeNotification() {
    Fixture fx(1);
    int handled = 0, watched = 0, repaints = 0;
    fx.layers.SetOnChange([&] { ++repaints; });
    fx.frame->SetOnChange([&](TTransformationLayer* sender) {
        // On failure QCOMPARE returns from the lambda only, so the change goes uncounted and the
        // checks on handled fail as well.
        QCOMPARE(sender, fx.frame);
        ++handled;
    });
    Watcher* watcher = fx.layers.Add<Watcher>(watched);
    fx.frame->AddChangeNotify(watcher);
    fx.frame->AddChangeNotify(watcher); // listed once

    fx.frame->SetPosition({5, 5});
    QCOMPARE(handled, 1);
    // One notice although the watcher was added twice; a second entry would have made it 2.
    QCOMPARE(watched, 1);
    QVERIFY(repaints > 0);

    // Unchanged options do not count as a change; different ones do.
    fx.frame->SetOptions(TExtRubberBandOptions(110));
    QCOMPARE(handled, 1);
    fx.frame->SetOptions(rboShowFrame);
    QCOMPARE(handled, 2);

    // A watcher destroyed by the collection is forgotten.
    fx.layers.Remove(watcher);
    // A watcher still on the list would be called here through a pointer to a destroyed layer.
    fx.frame->SetScaling({0.3, 0.3});
    QCOMPARE(handled, 3);
    // The second notice came from the change of options. The scaling set after the removal added
    // none.
    QCOMPARE(watched, 2);

    // A maximum scale limits each factor.
    fx.frame->SetMaxScale({0.5, 0.25});
    fx.frame->SetScaling({0.7, 0.2});
    // The factors are limited separately: 0.7 is cut to 0.5, while 0.2 is below its limit of 0.25
    // and stays, so the limit does not keep the proportions.
    QCOMPARE(fx.frame->Scaling(), QPointF(0.5, 0.2));
}

void TestCropLayer::routingPicksTopmostHitLayer() {
    Fixture fx(1);
    TBitmap32 photo(600, 400, QImage::Format_ARGB32);
    photo.fill(Qt::gray);
    TExtBitmapLayer* photoLayer = fx.layers.Add<TExtBitmapLayer>();
    photoLayer->SetBitmap(photo);
    photoLayer->SetScaled(true);
    QCOMPARE(photoLayer->GetNativeSize(), QSizeF(600, 400));
    TCropLayer* second = fx.layers.Add<TCropLayer>();
    second->SetScaled(true);
    second->SetMouseEvents(true);
    second->SetSize({100, 100});
    second->SetPosition(FramePos);

    // Lies 50 bitmap pixels inside the common corner of both frames, at view position (180, 150).
    const QPointF overlap = fx.toView(FramePos + QPointF(50, 50));
    // The photo layer is on top of the first frame but takes no mouse; the newest frame is topmost.
    QCOMPARE(fx.layers.LayerAt(overlap), second);
    // Changes the stacking order only; both frames keep their places, so the different answer
    // below comes from the order alone.
    fx.layers.BringToFront(fx.frame);
    QCOMPARE(fx.layers.LayerAt(overlap), fx.frame);

    // The layer that got the press keeps the mouse until the release, wherever it goes.
    fx.layers.MouseDown(Qt::LeftButton, {}, overlap);
    QCOMPARE(fx.layers.MouseMove({}, QPointF(-500, -500)), fx.frame);
    // At zoom 1 view and bitmap distances are equal. The mouse went from (180, 150) to (-500,
    // -500), so the frame moves by (-680, -650) and ends at (-580, -570), with no limit at the
    // edges of the view.
    QCOMPARE(fx.frame->Position(), FramePos + QPointF(-500, -500) - overlap);
    QCOMPARE(fx.layers.MouseUp(Qt::LeftButton, {}, QPointF(-500, -500)), fx.frame);
    // The release ends the capture, so the next event is routed by position again.
    QVERIFY(!fx.layers.MouseListener());

    // Destroys all the layers, so fx.frame, photoLayer and second must not be used from here on.
    fx.layers.Clear();
    QCOMPARE(fx.layers.Count(), 0);
    QVERIFY(!fx.layers.LayerAt(overlap));
}

// Runs with a QCoreApplication only, so a test added here must not create windows, widgets or
// pixmaps.
QTEST_GUILESS_MAIN(TestCropLayer)
#include "tst_croplayer.moc"
