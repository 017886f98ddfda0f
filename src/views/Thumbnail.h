#pragma once

#include "GridSelection.h"
#include "ThumbnailCache.h"
#include "ThumbnailPictures.h"
#include "order/OrderSummary.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <QTimer>

class QRubberBand;
class TThumbnailThread;
class TThumbnailCall;
class TThumbnailNotice;

// What the grid keeps about one listed file.
struct TFiledata {
    QString Caption;
    // Start of the thumbnail in the grid's cache; -1 while there is none.
    qint64 Offset = -1;
    // Marked by the owner; drawn with a red frame.
    bool Selected = false;
    // The photo falls short of its print size (its entry carries the mark): a red corner.
    bool LowResolution = false;
    // The entry repeats an earlier one in the same format and paper (its name): a corner badge.
    QString RepeatOf;
    // What its print record orders (empty, 0 without a record): the order's summary counts them.
    QString Format;
    QString Paper;
    int Qty = 0;
};

// Side of the red corner that marks a photo of too low resolution, in pixels.
constexpr int LowResolutionCornerSize = 16;

// The grid's list of listed files in display order: full paths with one TFiledata each. The
// owner reads it and may mark entries; only the grid adds or removes entries.
class TFileList {
public:
    // Number of listed files.
    int Count() const { return int(FPaths.size()); }
    // Full path of entry Index.
    const QString& Strings(int Index) const { return FPaths.at(Index); }
    // What the grid keeps about entry Index; the owner may change Selected.
    TFiledata& Objects(int Index) { return FData[Index]; }
    const TFiledata& Objects(int Index) const { return FData.at(Index); }
    // Every full path in display order.
    const QStringList& Paths() const { return FPaths; }

private:
    friend class TThumbnail;
    void Clear();
    void Add(const QString& Path, const TFiledata& Data);

    QStringList FPaths;
    QList<TFiledata> FData;
};

// Shows the picture files of one folder as a matrix of thumbnails captioned with their print
// settings. A worker thread lists the folder and makes the thumbnails; they are kept in a cache
// file, and each cell is drawn as soon as its thumbnail arrives. The pictures of the cells on
// screen and around it are also kept in memory up to a fixed budget, so scrolling seldom reads the
// file however long the listing. Scrolling is by whole rows.
class TThumbnail : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TThumbnail(QWidget* parent = nullptr);
    ~TThumbnail() override;

    // Empties the grid and starts listing Value; the empty string leaves the grid empty.
    void SetDirectory(const QString& Value);
    // The folder shown (empty when cleared).
    QString Directory() const { return FDirectory; }

    // The listed files of the folder: the owner's list of the photos of the order.
    TFileList& Files() { return FileList; }
    const TFileList& Files() const { return FileList; }

    // Re-reads the caption of entry Index from its print record (after the owner changed it)
    // and redraws that cell.
    void UpdateFile(int Index);

    // Lists the folder again soon, at most once in a short while however often it is asked, and
    // keeps the marks: photos that come in one by one show as they come.
    void RelistSoon();

    // A click on entry Index as the owner passes it on: Shift marks the range from the last
    // clicked entry, a click with or without Ctrl marks or unmarks the entry.
    void ClickCell(int Index, Qt::KeyboardModifiers Shift);
    // Marks every listed entry (Ctrl+A).
    void SelectAll();
    // Number of marked entries.
    int SelectedCount() const { return TGridSelection::Count(FileList); }
    // The entry the arrow keys and Space act on; -1 before the first key or click.
    int CurrentIndex() const { return FSelection.Current(); }
    // What the listed entries' records order, in display order (for the order's summary).
    QList<TSummaryEntry> PrintEntries() const;
    // Puts Footer in a strip along the grid's bottom edge, under the cells and the scroll bar.
    void SetFooter(QWidget* Footer);

    // Number of columns; entry k sits in row k / ColCount, column k % ColCount.
    int ColCount() const { return FColCount; }
    // The owner sets the column count; the cell size follows only at the next SetDirectory.
    void SetColCount(int Value);
    // Rows of the grid (never fewer than 1).
    int RowCount() const { return FRowCount; }
    // The first visible row; setting it scrolls.
    int TopRow() const { return FTopRow; }
    void SetTopRow(int Value);
    // Rows that fit entirely in the visible area.
    int VisibleRowCount() const;
    // Cell size in pixels, fixed at each SetDirectory.
    int DefaultColWidth() const { return FDefaultColWidth; }
    int DefaultRowHeight() const { return FDefaultRowHeight; }

    // The cell (column, row) under a point of the visible area; -1, -1 outside the cells.
    void MouseToCell(int X, int Y, int& ACol, int& ARow) const;
    // Where cell (ACol, ARow) lies in the visible area; empty when it is scrolled out of view.
    QRect CellRect(int ACol, int ARow) const;

    // True while the worker is listing the folder ("Чтение списка..." is shown).
    bool Scanning() const { return FScaning; }
    // True while a worker exists (listing or making thumbnails) or the repeats of the listing are
    // still being looked for.
    bool HasThread() const { return FThread != nullptr || FRepeatsPending; }
    // Stops and frees the current worker, if any, without waiting on the GUI thread's events.
    // HasThread is false afterwards.
    void StopThread();

    // The quiet text shown in the middle of the grid while its folder lists no file.
    void SetEmptyHint(const QString& Value);
    QString EmptyHint() const { return FEmptyHint; }
    // What the cell of entry Index tells when the pointer rests on it (EntryDescription).
    QString CellHint(int Index) const;

    // How many bytes of cell pictures the grid keeps in memory at most.
    void SetPictureBudget(qsizetype Bytes) { FPictures.SetBudget(Bytes); }
    const TThumbnailPictures& Pictures() const { return FPictures; }

    // The column count the main window gives a grid Width pixels wide: Ceil((Width - 30) / 160).
    static int ColumnsForWidth(int Width);

signals:
    // A left press on a listed cell with a caption. Shift holds Shift and Ctrl as held.
    void OnCellClick(int Index, int Col, int Row, Qt::KeyboardModifiers Shift);
    void OnScanStarted();
    void OnScanFinished();
    // The grid changed size (the owner adjusts the column count).
    void OnResize();
    // The marks changed (a click, a key, a band, a new listing).
    void OnSelectionChanged();
    // The listed entries or what their records order changed (a listing ended, a cell was read anew).
    void OnListChanged();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* e) override;

private:
    int WMMiniImageArrived(TThumbnailCall& Msg);
    int WMMiniImageLoaded(TThumbnailCall& Msg);
    void WMThreadCompleted(const TThumbnailNotice& Msg);
    void WMSCANSTARTED(const TThumbnailNotice& Msg);
    void WMSCANFINISHED(const TThumbnailNotice& Msg);
    // Looks for the listed entries that repeat earlier ones in the background; ShowRepeats marks
    // them when they are known, if the listing is still the same.
    void MarkRepeats();
    void ShowRepeats(int Secret, const QHash<QString, QString>& Earlier);

    void SetRowCount(int Value);
    int RowsNeeded() const;
    int FontHeight() const;
    void UpdateScrollBar();
    void DrawOneCell(int Index);
    void DrawOneCellOnBuffer(QPainter& Canvas, int Index);
    QSize PictureSize() const;
    bool NearView(int Index) const;
    void PrefetchPictures();
    void ShowCurrent();
    void PlaceFooter();
    int FooterHeight() const;

    TFileList FileList;
    QString FDirectory;
    int FSecret = 0;
    TThumbnailThread* FThread = nullptr;
    quint64 FLastHandle = 0;
    TThumbnailCache FStream;
    TThumbnailPictures FPictures;
    QTimer FPrefetch;
    bool FScaning = false;
    int FColCount = 1;
    int FRowCount = 1;
    int FTopRow = 0;
    int FDefaultColWidth = 64;
    int FDefaultRowHeight = 24;
    QRandomGenerator FRandom;
    QString FEmptyHint;
    TGridSelection FSelection;
    // Marked paths of the previous listing of the same folder, marked again as they arrive.
    QSet<QString> FKeptMarks;
    QString FKeptCurrent;
    QString FKeptAnchor;
    QRubberBand* FBand = nullptr;
    QPoint FPressPos;
    bool FPressed = false;
    QWidget* FFooter = nullptr;
    QList<QPointer<QThread>> FRepeatJobs;
    QTimer FRelist;
    bool FRepeatsPending = false;
    bool FRepeatsWanted = false;
};
