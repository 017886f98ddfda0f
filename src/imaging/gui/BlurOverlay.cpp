/*
 * Grabs a widget's own pixels, blurs them and shows them in a child label on top. The label is
 * found again by its object name, so no pointer is kept between calls.
 */
#include "BlurOverlay.h"

#include "imaging/ImgUtils.h"

#include <QLabel>
#include <QPixmap>

namespace {

QLabel* findOverlay(QWidget* F) {
    return F->findChild<QLabel*>(QLatin1String(BlurOverlayName), Qt::FindDirectChildrenOnly);
}

} // namespace

void ShowBlur(QWidget* F, bool ShowStar) {
    Q_UNUSED(ShowStar);
    if (!F)
        return;
    QLabel* overlay = findOverlay(F);
    if (!overlay) {
        overlay = new QLabel(F);
        overlay->setObjectName(QLatin1String(BlurOverlayName));
        overlay->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // The picture is of the window itself, not of an earlier overlay.
    overlay->hide();
    overlay->setGeometry(0, 0, F->width(), F->height());
    // One pixel short of the window; a width of 1 gives 0, and the grab is then skipped.
    const QSize size(qMax(0, F->width() - 1), qMax(0, F->height() - 1));
    TBitmap32 bitmap;
    if (!size.isEmpty()) {
        bitmap = F->grab(QRect(QPoint(0, 0), size)).toImage().convertToFormat(QImage::Format_ARGB32);
        GaussianBlur(bitmap, 1);
    }
    overlay->setPixmap(QPixmap::fromImage(bitmap));
    overlay->raise();
    overlay->show();
    // Paints at once, since busy work would hold up a queued update.
    F->repaint();
}

void HideBlur(QWidget* F) {
    if (!F)
        return;
    delete findOverlay(F);
}
