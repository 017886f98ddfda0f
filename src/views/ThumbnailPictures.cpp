#include "ThumbnailPictures.h"

#include <QPainter>

namespace {

// The budget counts KiB so that QCache's int cost holds any budget a grid may be given.
qsizetype costOf(QSize Size) {
    return qMax<qsizetype>(1, qsizetype(Size.width()) * Size.height() * 4 / 1024);
}

} // namespace

TThumbnailPictures::TThumbnailPictures(qsizetype BudgetBytes)
    : FCache(qMax<qsizetype>(1, BudgetBytes / 1024)) {}

QPixmap TThumbnailPictures::Get(TThumbnailCache& Store, qint64 Offset, QSize Size) {
    if (Offset < 0 || Size.isEmpty())
        return {};
    if (Size == FSize)
        if (const QPixmap* kept = FCache.object(Offset))
            return *kept;
    const QImage bmp = Store.GetBitmap(Offset);
    if (bmp.isNull())
        return {};
    return keep(Offset, bmp, Size);
}

void TThumbnailPictures::Put(qint64 Offset, const QImage& Bmp, QSize Size) {
    if (Offset >= 0 && !Bmp.isNull() && !Size.isEmpty())
        keep(Offset, Bmp, Size);
}

bool TThumbnailPictures::Contains(qint64 Offset, QSize Size) const {
    return Size == FSize && FCache.contains(Offset);
}

void TThumbnailPictures::Clear() {
    FCache.clear();
}

void TThumbnailPictures::SetBudget(qsizetype Bytes) {
    FCache.setMaxCost(qMax<qsizetype>(1, Bytes / 1024));
}

qsizetype TThumbnailPictures::Capacity(QSize Size) const {
    return FCache.maxCost() / costOf(Size);
}

QPixmap TThumbnailPictures::keep(qint64 Offset, const QImage& Bmp, QSize Size) {
    if (Size != FSize) {
        FCache.clear();
        FSize = Size;
    }
    // Scaled by the painter as a paint straight from the file would scale it, so a picture looks
    // the same whether it came from memory or not; an opaque result becomes a plain copy on paint.
    QImage scaled(Size, QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::transparent);
    {
        QPainter p(&scaled);
        p.drawImage(QRect(QPoint(0, 0), Size), Bmp);
    }
    const QPixmap picture = QPixmap::fromImage(std::move(scaled));
    // A budget smaller than one picture keeps nothing; the picture still serves this paint.
    FCache.insert(Offset, new QPixmap(picture), costOf(Size));
    return picture;
}
