#pragma once

#include "ThumbnailCache.h"

#include <QCache>
#include <QPixmap>
#include <QSize>

// The grid's pictures as painted, kept in memory up to a budget, so that a paint reads the cache
// file only for a cell it has not shown lately; the least recently shown go first. Every picture
// is kept at the one size the cells show it (a listing has one cell size).
class TThumbnailPictures {
public:
    // Enough for several screens of the largest cells at 1600 pixels wide and well inside the
    // grid's memory target.
    static constexpr qsizetype DefaultBudget = 48 * 1024 * 1024;

    explicit TThumbnailPictures(qsizetype BudgetBytes = DefaultBudget);

    // The picture stored at Offset of Store, scaled to Size: from memory, or read from the file
    // and kept. A null pixmap when Store has nothing there.
    QPixmap Get(TThumbnailCache& Store, qint64 Offset, QSize Size);
    // Keeps Bmp, just stored at Offset, scaled to Size (spares reading it back).
    void Put(qint64 Offset, const QImage& Bmp, QSize Size);
    // True when the picture at Offset is in memory at Size.
    bool Contains(qint64 Offset, QSize Size) const;
    // Forgets every picture (the cache file was emptied).
    void Clear();

    // How many bytes of pictures are kept at most; a smaller budget drops the oldest at once.
    void SetBudget(qsizetype Bytes);
    qsizetype Budget() const { return qsizetype(FCache.maxCost()) * 1024; }
    // How many pictures one Size picture costs against the budget: the most that fit.
    qsizetype Capacity(QSize Size) const;
    // Number of pictures kept.
    int Count() const { return int(FCache.count()); }

private:
    QPixmap keep(qint64 Offset, const QImage& Bmp, QSize Size);

    QCache<qint64, QPixmap> FCache;
    QSize FSize;
};
