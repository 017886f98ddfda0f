/*
 * Draws and drives a horizontal strip of thumbnails. InsertFile adds an entry, makes its bitmap
 * and writes it to the cache; the entry keeps just the offset, through which Render reads the
 * picture back at each paint. The scroll bar counts items, not pixels, so its value is the index
 * of the first item drawn, and both Render and the press handler rely on that. Changes to the file
 * list come back through a callback that adjusts the scroll range and repaints.
 */
#include "ThumbLine.h"

#include "ShlIcons.h"
#include "common/Errors.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <cmath>

namespace {

const QColor BoxColor(240, 240, 240);
const QColor TouchColor(255, 210, 255);

// The waiting image of an item without a thumbnail: a grey hourglass.
QImage makeWaitImage() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(128, 128, 128), 2));
    p.drawLine(8, 4, 24, 4);
    p.drawLine(8, 28, 24, 28);
    QPainterPath glass;
    glass.moveTo(10, 5);
    glass.lineTo(22, 5);
    glass.lineTo(17, 16);
    glass.lineTo(22, 27);
    glass.lineTo(10, 27);
    glass.lineTo(15, 16);
    glass.closeSubpath();
    p.setBrush(QColor(200, 200, 200));
    p.drawPath(glass);
    return image;
}

// A 1-pixel outline on the border pixels of r (right and bottom exclusive, as the box rects).
void frameRect(QPainter& p, int left, int top, int right, int bottom, const QColor& color) {
    if (right - left < 1 || bottom - top < 1)
        return;
    p.setPen(color);
    p.setBrush(Qt::NoBrush);
    // With a 1-pixel pen drawRect covers one pixel more than the rectangle's width and height,
    // hence the extra -1.
    p.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
}

} // namespace

bool ThumbLine::IsImageFile(const QString& Filename) {
    static const QStringList extensions{QStringLiteral("JPG"), QStringLiteral("JPE"), QStringLiteral("JPEG"),
                                        QStringLiteral("TIF"), QStringLiteral("GIF"), QStringLiteral("PNG"),
                                        QStringLiteral("BMP")};
    // The bare file name is searched, so a dot in a folder name is not taken for an extension.
    const QString name = QFileInfo(Filename).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && extensions.contains(name.mid(dot + 1).toUpper());
}

TThumbLine::TThumbLine(QWidget* parent) : QWidget(parent), WaitImg(makeWaitImage()) {
    // The paint handler fills the whole exposed area itself, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setMouseTracking(true);
    FScrollBar = new QScrollBar(Qt::Horizontal, this);
    FScrollBar->setObjectName(QStringLiteral("FScrollBar"));
    FScrollBar->setRange(0, 0);
    FScrollBar->hide();
    connect(FScrollBar, &QScrollBar::valueChanged, this, [this] { update(); });
    FFiles.FOnChange = [this] {
        UpdateScrollRange();
        update();
    };
    // Has to come after the scroll bar is created, because UpdateItemSize reads the bar's size
    // hint.
    SetThumbSize(64);
}

void TThumbLine::InsertFile(const QString& Filename, const QString& ItemCaption, int Position) {
    // The entry goes in first with offset -1, so a bad position throws before any picture is read.
    // SetOffset fills in the real offset once the bitmap is written.
    FFiles.Insert(Position, Filename, TThumbItem{ItemCaption, -1});
    TBitmap32 bitmap;
    if (ThumbLine::IsImageFile(Filename)) {
        bitmap = TBitmap32(FThumbSize, FThumbSize, QImage::Format_ARGB32);
        // A picture that cannot be read keeps the reader's white square.
        ImageReadThumbnail(bitmap, Filename, FThumbSize, FThumbSize);
    } else {
        bitmap = GetGenericFileImage(Filename, FThumbSize, FThumbSize);
    }
    FFiles.SetOffset(Position, FStream.WriteBitmap(bitmap));
    UpdateScrollRange();
    update();
}

void TThumbLine::SetThumbSize(int Value) {
    FThumbSize = qMax(1, Value);
    UpdateItemSize();
}

void TThumbLine::UpdateItemSize() {
    FItemHeight = FontHeight() + FThumbSize + 20;
    FItemWidth = FThumbSize + 10;
    setFixedHeight(FScrollBar->sizeHint().height() + FItemHeight);
    UpdateScrollRange();
    update();
}

void TThumbLine::SetSelectedIndex(int Value) {
    if (Value == -1)
        return;
    if (Value < 0 || Value >= FFiles.Count())
        throw PravixError(QStringLiteral("Элемент с таким индексом отсутствует в списке."));
    FSelectedIndex = Value;
    emit OnItemSelected(this, Value);
}

int TThumbLine::FontHeight() const {
    // QFontInfo reports the font really in use, in pixels even when it was set in points.
    return QFontInfo(font()).pixelSize();
}

void TThumbLine::UpdateScrollRange() {
    // Counts whole items only: a width of 300 with 64-pixel thumbnails gives 300 / 74 = 4. With 10
    // files the maximum is then 6, so the far end of the bar shows items 6 to 9.
    Scrolldelta = width() / (FThumbSize + 10);
    if (FFiles.Count() <= Scrolldelta) {
        FScrollBar->setMaximum(0);
        FScrollBar->hide();
    } else {
        FScrollBar->setMaximum(FFiles.Count() - Scrolldelta);
        FScrollBar->show();
    }
    Scrolldelta = qMax(1, Scrolldelta);
    FScrollBar->setPageStep(Scrolldelta);
}

void TThumbLine::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const int barHeight = FScrollBar->sizeHint().height();
    // The bar is in no layout, so it has to be placed along the bottom edge by hand.
    FScrollBar->setGeometry(0, height() - barHeight, width(), barHeight);
    UpdateScrollRange();
}

void TThumbLine::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        UpdateItemSize();
}

QImage TThumbLine::ItemPicture(int Index) const {
    const QImage stored = FStream.GetBitmap(FFiles.Objects(Index).Offset);
    if (!stored.isNull())
        return stored;
    // Without a stored picture the hourglass is centred on a white square: for a thumbnail size of
    // 64 it starts at (64 - 32) / 2 = 16.
    QImage waiting(FThumbSize, FThumbSize, QImage::Format_ARGB32);
    waiting.fill(Qt::white);
    QPainter p(&waiting);
    p.drawImage((FThumbSize - WaitImg.width()) / 2, (FThumbSize - WaitImg.height()) / 2, WaitImg);
    return waiting;
}

QImage TThumbLine::Render() const {
    QImage buffer(size(), QImage::Format_RGB888);
    buffer.fill(Qt::white);
    QPainter p(&buffer);
    p.setFont(font());
    const int T = FThumbSize;
    const int W = FItemWidth;
    const int fh = FontHeight();
    const int first = FScrollBar->value();
    // Rounded up so that an item cut off by the right edge is drawn too: 300 / 74 gives 5 rather
    // than 4.
    const int columns = int(std::ceil(double(width()) / W));
    for (int k = 0; k <= columns && first + k < FFiles.Count(); ++k) {
        const int i = first + k;
        // Rectangles as left, top, right, bottom with right and bottom exclusive.
        const int left = 2 + k * W;
        const int right = T + 4 + k * W;
        // For T = 64 the first box runs from 2 to 68, and the picture, placed one pixel inside,
        // from 3 to 67. That leaves a one-pixel border around it.
        p.fillRect(QRect(left, 2, right - left, T + 2), BoxColor);
        p.drawImage(left + 1, 3, ItemPicture(i));

        const QRect caption(left, T + 6, right - left, fh + 2);
        const TThumbItem& item = FFiles.Objects(i);
        const QString text = item.Caption.isEmpty() ? QFileInfo(FFiles.Strings(i)).fileName() : item.Caption;
        p.setPen(Qt::black);
        p.drawText(caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, caption.width()));

        // The outline needs a press in progress, so an index set through SetSelectedIndex alone is
        // not highlighted.
        if (FState == tlsTouch && i == FSelectedIndex)
            frameRect(p, left + 1, 3, right - 1, T + 8 + fh - 1, TouchColor);
    }
    return buffer;
}

void TThumbLine::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.drawImage(e->rect(), Render(), e->rect());
}

void TThumbLine::mousePressEvent(QMouseEvent* e) {
    if (FState != tlsIdle)
        return;
    const int x = int(e->position().x());
    // Turns x into an item index: with items 74 wide, x = 80 gives ceil(1.08) = 2, and with the
    // bar at 3 the index is 2 + 3 - 1 = 4.
    int i = int(std::ceil(double(x) / FItemWidth)) + FScrollBar->value() - 1;
    if (i >= FFiles.Count())
        i = -1;
    // Stored even when it is -1, so a press on the empty part of the strip clears the selection.
    FSelectedIndex = i;
    if (i < 0)
        return;
    FState = tlsTouch;
    update();
    // Other buttons highlight the item as well, but only the left one reports it.
    if (e->button() == Qt::LeftButton)
        emit OnItemSelected(this, i);
}

void TThumbLine::mouseReleaseEvent(QMouseEvent*) {
    if (FState != tlsTouch)
        return;
    FState = tlsIdle;
    update();
}

void TThumbLine::mouseMoveEvent(QMouseEvent*) {
    // Qt reports the pointer leaving on its own; the flag only tells that it was over the strip.
    FIsMouseTracking = true;
}

void TThumbLine::leaveEvent(QEvent*) {
    // Leaving ends the highlight without waiting for a release; a release that follows finds the
    // idle state and does nothing.
    if (FState == tlsTouch)
        FState = tlsIdle;
    update();
    FIsMouseTracking = false;
}
