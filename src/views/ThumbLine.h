#pragma once

#include "ThumbLineFiles.h"
#include "ThumbnailCache.h"

#include <QImage>
#include <QWidget>

class QScrollBar;

namespace ThumbLine {
// True when the file's extension, in any letter case, is one of .jpg .jpe .jpeg .tif .gif .png
// .bmp: such a file is shown by its thumbnail, any other by its type's icon. (The order's own
// test, ::IsImageFile, knows the photos that can be printed.)
bool IsImageFile(const QString& Filename);
} // namespace ThumbLine

// A one-row strip of thumbnails with the file name under each, scrolled sideways by a scroll bar
// at its bottom. Thumbnails are made when a file is inserted and kept in a private cache file
// removed with the strip. Pressing an item highlights it while the button is held.
class TThumbLine : public QWidget {
    Q_OBJECT
public:
    enum TThumbLineState { tlsIdle, tlsTouch };

    explicit TThumbLine(QWidget* parent = nullptr);

    // Inserts Filename at Position (0 to the number of entries) with ItemCaption under it, makes
    // its thumbnail at once and repaints. Another position throws PravixError.
    void InsertFile(const QString& Filename, const QString& ItemCaption, int Position);
    // The entries in display order; the owner may read, clear and delete them.
    TThumbLineFiles& Files() { return FFiles; }
    const TThumbLineFiles& Files() const { return FFiles; }

    int ThumbSize() const { return FThumbSize; }
    // Sets the thumbnail edge: items are Value + 10 apart and the strip grows to hold one row.
    void SetThumbSize(int Value);
    int ItemWidth() const { return FItemWidth; }
    int ItemHeight() const { return FItemHeight; }
    // Items that fit across the strip (at least 1).
    int ScrollDelta() const { return Scrolldelta; }
    QScrollBar* ScrollBar() const { return FScrollBar; }

    // The last pressed index, -1 for none.
    int SelectedIndex() const { return FSelectedIndex; }
    // An index of the list becomes the pressed index and fires OnItemSelected; -1 changes
    // nothing; any other value throws PravixError "Элемент с таким индексом отсутствует в списке.".
    void SetSelectedIndex(int Value);
    TThumbLineState State() const { return FState; }
    // Path of the thumbnail cache file (for tests: it goes with the strip).
    QString CacheFileName() const { return FStream.FileName(); }

    // The strip as it paints itself: a white picture of its size with the visible items.
    QImage Render() const;

signals:
    // A left press on an item.
    void OnItemSelected(TThumbLine* sender, int Index);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void UpdateScrollRange();
    void UpdateItemSize();
    int FontHeight() const;
    QImage ItemPicture(int Index) const;

    TThumbLineFiles FFiles;
    int FThumbSize = 64;
    int FItemWidth = 74;
    int FItemHeight = 84;
    int Scrolldelta = 1;
    QScrollBar* FScrollBar = nullptr;
    int FSelectedIndex = -1;
    TThumbLineState FState = tlsIdle;
    bool FIsMouseTracking = false;
    mutable TThumbnailCache FStream;
    QImage WaitImg;
};
