#include "imaging/gui/BlurOverlay.h"

#include <QLabel>
#include <QPainter>
#include <QtTest>

namespace {

// A window whose left half is black and right half white, so the blur shows at the border.
class TwoHalves : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(0, 0, width() / 2, height()), Qt::black);
    }
};

QLabel* overlayOf(QWidget& w) {
    return w.findChild<QLabel*>(BlurOverlayName, Qt::FindDirectChildrenOnly);
}

} // namespace

class TestBlurOverlay : public QObject {
    Q_OBJECT

private slots:
    void coversBlursAndGoes();
};

void TestBlurOverlay::coversBlursAndGoes() {
    TwoHalves window;
    window.resize(80, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    HideBlur(&window); // nothing to remove
    ShowBlur(&window, false);
    QLabel* overlay = overlayOf(window);
    QVERIFY(overlay);
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->geometry(), QRect(0, 0, 80, 40));
    const QImage picture = overlay->pixmap().toImage();
    QCOMPARE(picture.deviceIndependentSize().toSize(), QSize(79, 39));
    const qreal dpr = picture.devicePixelRatio();
    // Far from the border the halves keep their colours; at the border they mix.
    QVERIFY(qRed(picture.pixel(QPoint(5, 20) * dpr)) < 8);
    QVERIFY(qRed(picture.pixel(QPoint(70, 20) * dpr)) > 247);
    const int border = qRed(picture.pixel(QPoint(40, 20) * dpr));
    QVERIFY2(border > 64 && border < 192, qPrintable(QString::number(border)));

    // Again: the same control, a picture of the window and not of the overlay.
    ShowBlur(&window, false);
    QCOMPARE(overlayOf(window), overlay);
    QCOMPARE(window.findChildren<QLabel*>().size(), 1);
    QVERIFY(qRed(overlay->pixmap().toImage().pixel(QPoint(5, 20) * dpr)) < 8);

    HideBlur(&window);
    QVERIFY(!overlayOf(window));
}

QTEST_MAIN(TestBlurOverlay)
#include "tst_bluroverlay.moc"
