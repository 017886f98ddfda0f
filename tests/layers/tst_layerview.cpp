// The layer view in a real (offscreen) widget: mouse events on the viewport reach the crop frame
// at the right bitmap pixels under zoom and scroll, the cursor follows the frame, and the photo
// and frame are painted as the crop dialog shows them.
#include "imaging/gui/layers/LayerView.h"
#include "imaging/layers/CropLayer.h"
#include "imaging/layers/ExtBitmapLayer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QtTest>

#include <cmath>

namespace {

// Sends one mouse event to the viewport as the window system would.
void sendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = {}) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

void drag(QWidget* w, QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}) {
    sendMouse(w, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton, mods);
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
    sendMouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, mods);
    sendMouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
    sendMouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, mods);
}

TBitmap32 photo(int w, int h) {
    TBitmap32 b(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, x < w / 2 ? 0xFF000000 : 0xFFFFFFFF);
    return b;
}

// A view holding a photo layer and a crop frame, placed as the crop dialog places them.
struct Scene {
    LayerView view;
    TExtBitmapLayer* photoLayer;
    TCropLayer* frame;

    Scene(QSize viewSize, const TBitmap32& picture, QSize frameSize, double frameScale, QPointF framePos) {
        view.resize(viewSize);
        view.SetBitmap(picture);
        photoLayer = view.Layers().Add<TExtBitmapLayer>();
        photoLayer->SetScaled(true);
        photoLayer->SetDrawMode(dmBlend);
        photoLayer->SetBitmap(picture);
        frame = view.Layers().Add<TCropLayer>();
        frame->SetScaled(true);
        frame->SetMouseEvents(true);
        frame->SetOptions(TExtRubberBandOptions(110));
        frame->SetSize(frameSize);
        frame->SetScaling({frameScale, frameScale});
        frame->SetPosition(framePos);
        view.show();
    }
    QWidget* port() const { return view.viewport(); }
};

} // namespace

class TestLayerView : public QObject {
    Q_OBJECT
private slots:
    void routesMouseUnderZoomAndScroll_data();
    void routesMouseUnderZoomAndScroll();
    void paintsPhotoAndFrame();
};

void TestLayerView::routesMouseUnderZoomAndScroll_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPoint>("scroll");

    QTest::newRow("zoom 0.25, centred") << 0.25 << QPoint(-1, -1);
    QTest::newRow("zoom 2, scrolled") << 2.0 << QPoint(310, 170);
}

void TestLayerView::routesMouseUnderZoomAndScroll() {
    QFETCH(double, zoom);
    QFETCH(QPoint, scroll);

    const QPointF framePos(200, 150);
    Scene s(QSize(420, 320), photo(800, 600), QSize(1795, 1205), 0.2, framePos); // frame 359 x 241
    s.view.SetScale(zoom);
    QVERIFY(QTest::qWaitForWindowExposed(&s.view));
    if (scroll.x() >= 0) {
        s.view.horizontalScrollBar()->setValue(scroll.x());
        s.view.verticalScrollBar()->setValue(scroll.y());
        QCOMPARE(s.view.horizontalScrollBar()->value(), scroll.x());
        QCOMPARE(s.view.verticalScrollBar()->value(), scroll.y());
    }
    // Where bitmap pixel (0, 0) shows: centred when the picture is smaller, else scrolled away.
    const QSize port = s.port()->size();
    const QPointF origin = scroll.x() >= 0 ? QPointF(-scroll.x(), -scroll.y())
                                           : QPointF(std::floor((port.width() - 800 * zoom) / 2),
                                                     std::floor((port.height() - 600 * zoom) / 2));
    const auto toView = [&](QPointF bitmap) { return bitmap * zoom + origin; };
    QCOMPARE(s.view.BitmapToControl({10, 20}), toView({10, 20}));
    QCOMPARE(s.view.ControlToBitmap(toView({10, 20})), QPointF(10, 20));

    // Hovering shows the frame's cursors.
    const QPointF seCorner = toView(framePos + QPointF(359, 241));
    sendMouse(s.port(), QEvent::MouseMove, seCorner + QPointF(1, 1), Qt::NoButton, Qt::NoButton);
    QCOMPARE(s.port()->cursor().shape(), Qt::SizeFDiagCursor);
    const QPointF centre = toView(framePos + QPointF(180, 120));
    sendMouse(s.port(), QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton);
    QCOMPARE(s.port()->cursor().shape(), Qt::SizeAllCursor);

    // Moving: view pixels become bitmap pixels divided by the zoom.
    drag(s.port(), centre, centre + QPointF(24, -12));
    QCOMPARE(s.frame->Position(), framePos + QPointF(24, -12) / zoom);
    QVERIFY(!s.frame->IsDragging());

    // A corner drag keeps the proportions and the opposite corner.
    const QPointF movedPos = s.frame->Position();
    const QPointF corner = toView(movedPos + QPointF(359, 241));
    drag(s.port(), corner, corner + QPointF(30, 6));
    QCOMPARE(s.frame->Position(), movedPos);
    QVERIFY(s.frame->Scaling().x() > 0.2);
    QCOMPARE(s.frame->Scaling().x(), s.frame->Scaling().y());

    // A press away from the frame reaches no layer and changes nothing.
    const QPointF scaling = s.frame->Scaling();
    const QPointF away = toView(movedPos) - QPointF(60, 60); // beyond the 16-pixel hit area
    drag(s.port(), away, away + QPointF(40, 40));
    QCOMPARE(s.frame->Position(), movedPos);
    QCOMPARE(s.frame->Scaling(), scaling);
    QCOMPARE(s.port()->cursor().shape(), Qt::ArrowCursor);
}

void TestLayerView::paintsPhotoAndFrame() {
    // 50 x 50 photo, black left half, at zoom 4 in a 300 x 300 view: centred at (50, 50). The
    // frame covers bitmap (10, 10)-(30, 30), so view (90, 90)-(170, 170).
    Scene s(QSize(300, 300), photo(50, 50), QSize(100, 100), 0.2, QPointF(10, 10));
    s.view.setFrameShape(QFrame::NoFrame);
    s.view.SetScale(4);
    QVERIFY(QTest::qWaitForWindowExposed(&s.view));
    QCOMPARE(s.port()->size(), QSize(300, 300));
    QCOMPARE(s.view.BitmapToControl({10, 10}), QPointF(90, 90));

    QImage shot = s.port()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto rgb = [&](int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; };
    QCOMPARE(rgb(10, 10), 0xFFFFFFu);  // the view's white outside the picture
    QCOMPARE(rgb(60, 230), 0x000000u); // black photo half
    QCOMPARE(rgb(240, 230), 0xFFFFFFu);
    // Bilinear: the pixels around the black/white seam (view x = 150) blend the two.
    bool blended = false;
    for (int x = 146; x <= 153; ++x) {
        const int grey = qRed(shot.pixel(x, 230));
        blended = blended || (grey > 20 && grey < 235);
    }
    QVERIFY(blended);

    // Yellow handles at the corners and side midpoints.
    for (const QPoint h : {QPoint(90, 90), QPoint(170, 90), QPoint(130, 170), QPoint(90, 130)})
        QCOMPARE(rgb(h.x(), h.y()), 0xFFFF00u);
    // Dash-dot sides between the handles: cyan over dark blue.
    bool cyan = false, blue = false;
    for (int x = 100; x <= 120; ++x)
        for (int y = 88; y <= 92; ++y) {
            cyan = cyan || rgb(x, y) == 0x00FFFFu;
            blue = blue || rgb(x, y) == 0x00007Fu;
        }
    QVERIFY(cyan && blue);

    // With the view's own bitmap off, the photo shows only through its layer.
    s.view.SetBitmapVisible(false);
    s.photoLayer->SetVisible(false);
    QCOMPARE(s.port()->grab().toImage().pixel(60, 230) & 0xFFFFFF, 0xFFFFFFu);
    s.photoLayer->SetVisible(true);
    QCOMPARE(s.port()->grab().toImage().pixel(60, 230) & 0xFFFFFF, 0x000000u);

    // The fit placement draws the frame only.
    s.frame->SetOptions(rboShowFrame);
    shot = s.port()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(rgb(130, 90) != 0xFFFF00u && rgb(170, 170) != 0xFFFF00u);
}

QTEST_MAIN(TestLayerView)
#include "tst_layerview.moc"
