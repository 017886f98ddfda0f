/*
 * Shows a folder's pictures as a grid of cells. SetDirectory starts a worker, whose calls and
 * notices arrive in event, add entries, store thumbnails in the cache file and ask for repaints.
 * paintEvent draws the cells in view, and PrefetchPictures then reads the pictures around them
 * into memory. FSecret stands for one listing and a handle for one worker, so what an earlier one
 * still sends is dropped. When a listing ends, a separate job looks for repeated entries. Keys and
 * bands change the marks through FSelection, while a press on a cell is handed to the owner, who
 * answers with ClickCell.
 */
#include "Thumbnail.h"

#include "ThumbnailThread.h"
#include "order/DPOFU.h"
#include "order/EntrySource.h"
#include "order/LowResolutionMark.h"
#include "order/Repeats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <QTextLayout>
#include <QThread>
#include <QToolTip>
#include <cmath>

namespace {

const QString ReadingListText = QStringLiteral("Чтение списка...");
const QString LoadingText = QStringLiteral("Идет загрузка...");

// Rounds up: 11 entries in 5 columns give (11 + 4) / 5 = 3 rows, and 0 entries give 0. A divisor
// of 0 or less is taken as one column.
int ceilDiv(int a, int b) {
    return b > 0 ? (a + b - 1) / b : a;
}

// The right and bottom edges are exclusive, unlike QRect::right() and bottom(), which name the
// last pixel inside. That is why callers write right() + 1.
QRect fromLTRB(int l, int t, int r, int b) {
    return QRect(l, t, r - l, b - t);
}

// The picture box of a cell whose item rectangle is R (the thumbnail goes 2 pixels inside it).
QRect pictureBox(const QRect& R) {
    // The height follows from the width of R, not from its height, so the space below is left to
    // the caption. An R 160 wide at 0, 0 gives a box from 3, 3 to 157, 154, which is 154 by 151.
    return fromLTRB(R.left() + 3, R.top() + 3, R.right() + 1 - 3, R.top() + R.width() - 6);
}

// How long one slice of reading pictures ahead may keep the GUI thread from the user's input.
constexpr int PrefetchSliceMs = 2;

// Word-wrapped text centred horizontally inside R; when it needs more lines than R holds, the
// last line that fits ends with an ellipsis.
void drawWrappedElided(QPainter& p, const QRect& r, const QString& text) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const QFontMetrics fm(p.font());
    // At least one line is drawn even when R is lower than a line; the clip below cuts off what
    // sticks out.
    const int fitting = qMax(1, r.height() / fm.lineSpacing());
    QTextLayout layout(text, p.font());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> lines;
    // A line gets its width before its length is read, because the width decides where the text
    // breaks. createLine returns an invalid line once the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(r.width());
        lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();

    p.save();
    p.setClipRect(r);
    int y = r.top();
    for (int i = 0; i < lines.size() && i < fitting; ++i) {
        QString piece = text.mid(lines[i].first, lines[i].second);
        // The last line that fits takes all the text from its start, not just its own piece, so
        // that elidedText has something to cut and adds the ellipsis. simplified turns line breaks
        // into spaces, as this is drawn as one line.
        if (i == fitting - 1 && lines.size() > fitting)
            piece = fm.elidedText(text.mid(lines[i].first).simplified(), Qt::ElideRight, r.width());
        p.drawText(QRect(r.left(), y, r.width(), fm.lineSpacing()), Qt::AlignHCenter | Qt::AlignTop,
                   piece.trimmed());
        y += fm.lineSpacing();
    }
    p.restore();
}

// A small red triangle in the top right corner of a cell's picture.
void drawLowResolutionCorner(QPainter& p, const QRect& picture) {
    // The side shrinks with a small picture, so the triangle does not reach past the box.
    const int side = qMin(LowResolutionCornerSize, qMin(picture.width(), picture.height()));
    const QPoint corner(picture.right() + 1, picture.top());
    const QPoint triangle[] = {corner - QPoint(side, 0), corner, corner + QPoint(0, side)};
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 0, 0));
    p.drawPolygon(triangle, 3);
    p.restore();
}

// A small orange triangle in the top left corner of a cell's picture: the photo is ordered twice.
void drawRepeatCorner(QPainter& p, const QRect& picture) {
    const int side = qMin(LowResolutionCornerSize, qMin(picture.width(), picture.height()));
    const QPoint corner = picture.topLeft();
    const QPoint triangle[] = {corner + QPoint(side, 0), corner, corner + QPoint(0, side)};
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 140, 0));
    p.drawPolygon(triangle, 3);
    p.restore();
}

} // namespace

// The two lists run in parallel, entry i of one belonging to entry i of the other, so Clear and
// Add change both together.
void TFileList::Clear() {
    FPaths.clear();
    FData.clear();
}

void TFileList::Add(const QString& Path, const TFiledata& Data) {
    FPaths.append(Path);
    FData.append(Data);
}

TThumbnail::TThumbnail(QWidget* parent)
    : QAbstractScrollArea(parent), FRandom(QRandomGenerator::global()->generate()) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Qt does not erase the viewport before a paint with this attribute, so paintEvent has to fill
    // the whole exposed area itself; otherwise old pixels would remain.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The keyboard marks entries too: the grid takes the focus by click and Tab.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    FPrefetch.setSingleShot(true);
    // An interval of 0 fires when control is back in the event loop, so reading ahead takes turns
    // with input and painting.
    FPrefetch.setInterval(0);
    connect(&FPrefetch, &QTimer::timeout, this, &TThumbnail::PrefetchPictures);
    FRelist.setSingleShot(true);
    FRelist.setInterval(500);
    connect(&FRelist, &QTimer::timeout, this, [this] {
        // The folder is read when the timer fires, not when it was started, so a folder chosen in
        // between is the one listed. Passing the same path again is what makes SetDirectory keep
        // the marks.
        if (!FDirectory.isEmpty())
            SetDirectory(FDirectory);
    });
    UpdateScrollBar();
}

TThumbnail::~TThumbnail() {
    StopThread();
    // The repeats' jobs read the order's files only; they are let finish.
    for (const QPointer<QThread>& job : std::as_const(FRepeatJobs))
        if (job) {
            // The job's code uses this grid, and a QThread must not be destroyed while it runs, so
            // it is waited for first. Jobs that have already deleted themselves show up here as
            // null pointers.
            job->wait();
            delete job.data();
        }
}

int TThumbnail::ColumnsForWidth(int Width) {
    // 800 pixels give 770 / 160 = 4.8, so 5 columns. A width of 30 or less gives 0 or a negative
    // count, which SetColCount raises to 1.
    return int(std::ceil((Width - 30) / 160.0));
}

// The order matters: the new secret comes before the old worker is stopped, the marks are saved
// before the list is emptied, and the cell size is known before the new worker receives the width.
void TThumbnail::SetDirectory(const QString& Value) {
    SetRowCount(1);
    int secret;
    do
        secret = int(FRandom.bounded(0u, 2147483647u));
    while (secret == FSecret);
    // From here on every call of the old worker is refused.
    FSecret = secret;
    StopThread();
    // Listing the same folder again (the window came back to the front) keeps what was marked.
    FKeptMarks.clear();
    FKeptCurrent.clear();
    FKeptAnchor.clear();
    // FDirectory still holds the previous folder here. Marks are kept by path, not by index, since
    // the new listing may have other entries at the same places.
    if (!Value.isEmpty() && Value == FDirectory) {
        for (int i = 0; i < FileList.Count(); ++i)
            if (FileList.Objects(i).Selected)
                FKeptMarks.insert(FileList.Strings(i));
        // So are the cursor and the start of a Shift range.
        if (FSelection.Current() >= 0 && FSelection.Current() < FileList.Count())
            FKeptCurrent = FileList.Strings(FSelection.Current());
        if (FSelection.AnchorIndex() >= 0 && FSelection.AnchorIndex() < FileList.Count())
            FKeptAnchor = FileList.Strings(FSelection.AnchorIndex());
    }
    // Read before the list is emptied, as afterwards the count is 0 and the owner would not hear
    // that the marks are gone.
    const bool hadMarks = SelectedCount() > 0;
    FileList.Clear();
    FSelection.Reset();
    FRepeatsPending = false;
    // The pictures in memory are looked up by their offset in the cache, so the two are emptied
    // together; a picture left over could otherwise stand for another file's offset.
    FStream.Clear();
    FPictures.Clear();
    FScaning = false;
    FDirectory = Value;
    viewport()->update();
    if (hadMarks)
        emit OnSelectionChanged();
    if (Value.isEmpty())
        return;

    // A grid 880 wide with 5 columns gives 800 / 5 = 160 pixels per cell, and a font of 12 pixels
    // gives a row of 160 + 36 = 196. The lower bounds keep the divisor and the width above 0.
    FDefaultColWidth = qMax(1, (width() - 80) / qMax(1, FColCount));
    FDefaultRowHeight = FDefaultColWidth + 3 * FontHeight();
    // The list is still empty, so this yields 1 row; the call also recomputes the scroll range for
    // the new row height.
    SetRowCount(RowsNeeded());
    SetTopRow(0);
    // The rising handle tells this worker's messages from those of any worker before it, even if
    // they are delivered late.
    FThread = new TThumbnailThread(this, Value, FSecret, FDefaultColWidth, ++FLastHandle);
    FThread->start();
}

void TThumbnail::StopThread() {
    // The repeats' search is not waited for; its marks still come should it end.
    FRepeatsPending = false;
    if (!FThread)
        return;
    // Terminate answers the worker's pending call itself, so waiting here cannot deadlock.
    FThread->Terminate();
    // A QThread has to end before it is deleted. Setting the pointer to null afterwards makes the
    // message handlers refuse what the worker may still have queued.
    FThread->wait();
    delete FThread;
    FThread = nullptr;
}

void TThumbnail::UpdateFile(int Index) {
    if (Index < 0 || Index >= FileList.Count())
        return;
    // The print record lies beside the entry under its full name: photo.jpg has photo.jpg.dpof.
    // Without one the entry keeps its values, but the cell is still redrawn and OnListChanged
    // sent.
    const QString record = FileList.Strings(Index) + QStringLiteral(".dpof");
    if (QFileInfo::exists(record)) {
        // A record that cannot be read keeps the caption the cell has.
        try {
            // The record is loaded before the entry is touched, so a failed load changes none of
            // its fields.
            const TDPOF dpof = TDPOF::LoadFromFile(record);
            TFiledata& data = FileList.Objects(Index);
            data.Caption = dpof.GetComment();
            data.Format = dpof.PaperFormat();
            data.Paper = dpof.PaperTexture();
            data.Qty = dpof.Qty();
        } catch (...) {
        }
    }
    if (RowsNeeded() > FRowCount)
        SetRowCount(FRowCount + 100);
    DrawOneCell(Index);
    emit OnListChanged();
}

void TThumbnail::RelistSoon() {
    // A running timer is not started again, or steady requests would keep putting the listing off.
    // Requests at 0, 200 and 400 ms lead to one listing at about 500 ms.
    if (!FRelist.isActive())
        FRelist.start();
}

// A mouse press does not come here by itself: it emits OnCellClick, and the cell is marked when
// the owner calls this.
void TThumbnail::ClickCell(int Index, Qt::KeyboardModifiers Shift) {
    if (Index < 0 || Index >= FileList.Count())
        return;
    FSelection.Click(FileList, Index, Shift & Qt::ShiftModifier);
    viewport()->update();
    emit OnSelectionChanged();
}

void TThumbnail::SelectAll() {
    if (FileList.Count() == 0)
        return;
    FSelection.SelectAll(FileList);
    viewport()->update();
    emit OnSelectionChanged();
}

// One element per listed entry, with the same index. Entries without a print record are included,
// with empty texts and quantity 0.
QList<TSummaryEntry> TThumbnail::PrintEntries() const {
    QList<TSummaryEntry> entries;
    entries.reserve(FileList.Count());
    for (int i = 0; i < FileList.Count(); ++i) {
        const TFiledata& data = FileList.Objects(i);
        entries.append({data.Format, data.Paper, data.Qty});
    }
    return entries;
}

void TThumbnail::SetFooter(QWidget* Footer) {
    FFooter = Footer;
    // Footer must not be null. The grid becomes its parent and so deletes it in the end; setParent
    // also hides a widget, which is why show follows.
    FFooter->setParent(this);
    setViewportMargins(0, 0, 0, FooterHeight());
    PlaceFooter();
    FFooter->show();
}

int TThumbnail::FooterHeight() const {
    // The larger of the two heights is used, so a footer with a small size hint still gets its
    // minimum.
    return FFooter ? qMax(FFooter->minimumHeight(), FFooter->sizeHint().height()) : 0;
}

void TThumbnail::PlaceFooter() {
    // The position is in the grid's coordinates, not the viewport's: the footer sits in the bottom
    // margin that SetFooter takes from the viewport.
    if (FFooter)
        FFooter->setGeometry(0, height() - FooterHeight(), width(), FooterHeight());
}

void TThumbnail::MarkRepeats() {
    // Entries without a fingerprint yet (an order from before fingerprints) are fingerprinted
    // from their thumbnails: seconds for a large order, so off the window's thread.
    FRepeatsPending = true;
    // One search at a time: listings that follow each other quickly (photos coming in) would
    // otherwise pile up searches; the latest listing is searched when the running one ends.
    FRepeatJobs.removeAll(nullptr);
    for (const QPointer<QThread>& running : std::as_const(FRepeatJobs))
        if (running && !running->isFinished()) {
            // Say listing B ends while A's search runs: B is noted here, A's result is refused by
            // its secret, and the finished handler below then starts the search for B.
            FRepeatsWanted = true;
            return;
        }
    FRepeatsWanted = false;
    // The job works on a copy of the paths, because the list may be emptied or filled by the GUI
    // thread meanwhile.
    const QStringList paths = FileList.Paths();
    const int secret = FSecret;
    QThread* job = QThread::create([this, paths, secret] {
        QHash<QString, QString> earlier;
        try {
            for (const TRepeat& r : OrderRepeats(paths))
                earlier.insert(r.entry, LowResolutionEntryName(r.earlier));
        } catch (...) {
            // No badge is better than none of the grid.
        }
        // The result is queued to the grid's own thread, since entries and widgets may not be
        // touched from the job. The secret travels along so that ShowRepeats can tell whether the
        // listing is still the same.
        QMetaObject::invokeMethod(
            this, [this, secret, earlier] { ShowRepeats(secret, earlier); }, Qt::QueuedConnection);
    });
    // A finished job deletes itself from the event loop; its QPointer turns null and the next
    // MarkRepeats drops it from the list.
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    connect(job, &QThread::finished, this, [this] {
        // A listing still under way is searched when it ends.
        if (FRepeatsWanted && !FScaning && FRepeatsPending)
            MarkRepeats();
    });
    FRepeatJobs.append(job);
    job->start();
}

void TThumbnail::ShowRepeats(int Secret, const QHash<QString, QString>& Earlier) {
    if (Secret != FSecret)
        return;
    FRepeatsPending = false;
    // Matched by path. An entry missing from Earlier gets the empty string, which also takes away
    // a badge it had before.
    for (int i = 0; i < FileList.Count(); ++i)
        FileList.Objects(i).RepeatOf = Earlier.value(FileList.Strings(i));
    viewport()->update();
}

void TThumbnail::SetColCount(int Value) {
    // Kept at 1 or more because cell positions are found by dividing by the column count.
    FColCount = qMax(1, Value);
    UpdateScrollBar();
    viewport()->update();
}

void TThumbnail::SetTopRow(int Value) {
    verticalScrollBar()->setValue(Value);
    // Read back because the bar limits the value to its range: with 10 rows and 4 of them visible
    // the range is 0 to 6, so asking for 9 gives 6.
    FTopRow = verticalScrollBar()->value();
}

int TThumbnail::VisibleRowCount() const {
    // The division drops a partly visible row: 600 pixels with rows of 196 give 3. The result is 0
    // when a row is taller than the view, so callers that need a step raise it to 1.
    return FDefaultRowHeight > 0 ? viewport()->height() / FDefaultRowHeight : 0;
}

void TThumbnail::MouseToCell(int X, int Y, int& ACol, int& ARow) const {
    ACol = -1;
    ARow = -1;
    // Negative coordinates are refused before dividing, as C++ rounds towards zero and -5 / 160
    // would count as column 0.
    if (X < 0 || Y < 0 || FDefaultColWidth <= 0 || FDefaultRowHeight <= 0)
        return;
    const int col = X / FDefaultColWidth;
    // With cells of 160 by 196 and top row 2, the point 330, 200 is column 2, row 3. The cell may
    // lie past the last entry, so callers still compare its index with the count.
    const int row = FTopRow + Y / FDefaultRowHeight;
    if (col >= FColCount || row >= FRowCount)
        return;
    ACol = col;
    ARow = row;
}

QRect TThumbnail::CellRect(int ACol, int ARow) const {
    // One row more than VisibleRowCount is accepted, because the row cut off at the bottom edge is
    // painted and clicked too.
    if (ACol < 0 || ACol >= FColCount || ARow < FTopRow || ARow > FTopRow + VisibleRowCount())
        return {};
    return QRect(ACol * FDefaultColWidth, (ARow - FTopRow) * FDefaultRowHeight, FDefaultColWidth,
                 FDefaultRowHeight);
}

// The first two messages are calls, whose result goes back to the worker through Reply; the other
// three are notices without an answer. The casts rely on each type number being sent with its own
// event class.
bool TThumbnail::event(QEvent* e) {
    switch (int(e->type())) {
    case ThumbnailMsg::MiniImageArrived: {
        auto* msg = static_cast<TThumbnailCall*>(e);
        msg->Reply(WMMiniImageArrived(*msg));
        return true;
    }
    case ThumbnailMsg::MiniImageLoaded: {
        auto* msg = static_cast<TThumbnailCall*>(e);
        msg->Reply(WMMiniImageLoaded(*msg));
        return true;
    }
    case ThumbnailMsg::ThreadCompleted:
        WMThreadCompleted(*static_cast<TThumbnailNotice*>(e));
        return true;
    case ThumbnailMsg::ScanFinished:
        WMSCANFINISHED(*static_cast<TThumbnailNotice*>(e));
        return true;
    case ThumbnailMsg::ScanStarted:
        WMSCANSTARTED(*static_cast<TThumbnailNotice*>(e));
        return true;
    default:
        return QAbstractScrollArea::event(e);
    }
}

int TThumbnail::WMMiniImageArrived(TThumbnailCall& Msg) {
    if (Msg.Secret != FSecret || Msg.SenderStopped())
        return ThumbnailMsg::Stop;
    TFiledata data;
    data.Caption = Msg.Data.Caption;
    // Three characters go with the suffix: "photo.jpg.jm" is shown as "photo.jpg".
    if (data.Caption.endsWith(QStringLiteral(".jm")))
        data.Caption.chop(3);
    data.LowResolution = HasLowResolutionMark(Msg.Data.FileName);
    data.Format = Msg.Data.Format;
    data.Paper = Msg.Data.Paper;
    data.Qty = Msg.Data.Qty;
    data.Selected = FKeptMarks.contains(Msg.Data.FileName);
    FileList.Add(Msg.Data.FileName, data);
    // Add appends, so the new entry is the last one. Its index is stable while the worker runs,
    // which lets WMMiniImageLoaded name the entry by index later.
    const int index = FileList.Count() - 1;
    FSelection.Restore(Msg.Data.FileName == FKeptCurrent ? index : -1,
                       Msg.Data.FileName == FKeptAnchor ? index : -1);
    SetRowCount(RowsNeeded());
    // The count of marks grows here when an entry marked before the relisting comes back, so the
    // owner is told again.
    if (data.Selected)
        emit OnSelectionChanged();
    return 1;
}

int TThumbnail::WMMiniImageLoaded(TThumbnailCall& Msg) {
    // A matching secret is not enough: after StopThread the secret is unchanged, but there is no
    // worker or its handle differs.
    if (Msg.Secret != FSecret || !FThread || Msg.Data.HThread != FThread->Handle() || Msg.SenderStopped())
        return ThumbnailMsg::Stop;
    const int index = Msg.Data.ImgIndex;
    if (index < 0)
        return 1;
    if (index >= FileList.Count())
        return 0;
    // A negative offset means the thumbnail was not stored; the entry then stays without one and
    // the cell goes on showing the loading text.
    const qint64 offset = FStream.WriteBitmap(Msg.Data.PBmp);
    if (offset >= 0) {
        FileList.Objects(index).Offset = offset;
        // On screen or next to it: the cell will be painted soon, without reading it back.
        if (NearView(index))
            FPictures.Put(offset, Msg.Data.PBmp, PictureSize());
    }
    // Lets go of this message's hold on the image now that it has been stored.
    Msg.Data.PBmp = QImage();
    DrawOneCell(index);
    return 1;
}

void TThumbnail::WMThreadCompleted(const TThumbnailNotice& Msg) {
    if (!FThread || Msg.HThread != FThread->Handle())
        return;
    // The notice may be handled before the thread has fully ended, so it is waited for before
    // being deleted.
    FThread->wait();
    delete FThread;
    FThread = nullptr;
}

// Scan notices of a superseded worker are dropped too, or its late "started" would leave
// "Чтение списка..." over a grid that nobody lists any more.
void TThumbnail::WMSCANSTARTED(const TThumbnailNotice& Msg) {
    if (Msg.Secret != FSecret)
        return;
    FScaning = true;
    viewport()->update();
    emit OnScanStarted();
}

void TThumbnail::WMSCANFINISHED(const TThumbnailNotice& Msg) {
    if (Msg.Secret != FSecret)
        return;
    // Sent while FScaning is still true, so a handler that asks Scanning() is told the listing
    // runs. OnListChanged comes last, when the state is settled.
    emit OnScanFinished();
    FScaning = false;
    // The marks have been handed back to the entries that came again; those of files now missing
    // are forgotten.
    FKeptMarks.clear();
    SetRowCount(RowsNeeded());
    // A worker stopped since has left its listing unfinished: nothing to compare.
    if (FThread && Msg.HThread == FThread->Handle())
        MarkRepeats();
    emit OnListChanged();
}

void TThumbnail::SetRowCount(int Value) {
    FRowCount = qMax(1, Value);
    UpdateScrollBar();
}

int TThumbnail::RowsNeeded() const {
    return ceilDiv(FileList.Count(), FColCount);
}

int TThumbnail::FontHeight() const {
    // QFontInfo gives the pixel size of the font really used; QFont::pixelSize would be -1 for a
    // font set in points.
    return QFontInfo(font()).pixelSize();
}

void TThumbnail::UpdateScrollBar() {
    const int visible = VisibleRowCount();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(qMax(1, visible));
    // With 10 rows and 3 visible the range is 0 to 7. Counting at least one visible row keeps the
    // last row reachable when a row is taller than the view.
    bar->setRange(0, qMax(0, FRowCount - qMax(1, visible)));
    // setRange may have pulled the value back, so the top row is taken from the bar again.
    FTopRow = bar->value();
}

void TThumbnail::scrollContentsBy(int, int dy) {
    FTopRow = verticalScrollBar()->value();
    // Rows still on screen move as they are; only the rows scrolled in are painted.
    if (!FScaning && dy != 0 && qAbs(dy) < VisibleRowCount())
        viewport()->scroll(0, dy * FDefaultRowHeight);
    else
        viewport()->update();
}

void TThumbnail::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    PlaceFooter();
    UpdateScrollBar();
    emit OnResize();
}

void TThumbnail::paintEvent(QPaintEvent* e) {
    QPainter canvas(viewport());
    canvas.setFont(font());
    canvas.fillRect(e->rect(), Qt::white);
    if (FScaning) {
        canvas.setPen(Qt::black);
        canvas.drawText(QRect(0, 0, viewport()->width(), QFontMetrics(font()).lineSpacing()),
                        Qt::AlignHCenter, ReadingListText);
        return;
    }
    if (FileList.Count() == 0 && !FDirectory.isEmpty() && !FEmptyHint.isEmpty()) {
        canvas.setPen(palette().color(QPalette::Disabled, QPalette::Text));
        canvas.drawText(viewport()->rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap,
                        FEmptyHint);
        return;
    }
    // A paint starts the reading ahead, so it follows the view after a scroll. A run already due
    // is left alone.
    if (!FPrefetch.isActive())
        FPrefetch.start();
    const int last = FTopRow + VisibleRowCount();
    for (int row = FTopRow; row <= last; ++row) {
        for (int col = 0; col < FColCount; ++col) {
            const int index = row * FColCount + col;
            // Indexes rise along this loop, so the first one past the end means no later cell has
            // an entry either.
            if (index >= FileList.Count())
                return;
            if (!e->rect().intersects(CellRect(col, row)))
                continue;
            try {
                DrawOneCellOnBuffer(canvas, index);
            } catch (...) {
                // One cell that cannot be drawn must not keep the others from showing.
            }
        }
    }
}

void TThumbnail::SetEmptyHint(const QString& Value) {
    FEmptyHint = Value;
    viewport()->update();
}

QString TThumbnail::CellHint(int Index) const {
    if (Index < 0 || Index >= FileList.Count())
        return {};
    const QString repeatOf = FileList.Objects(Index).RepeatOf;
    const QString description = EntryDescription(FileList.Strings(Index));
    return repeatOf.isEmpty() ? description : description + QLatin1Char('\n') + RepeatHint(repeatOf);
}

bool TThumbnail::viewportEvent(QEvent* e) {
    if (e->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(e);
    const auto* help = static_cast<QHelpEvent*>(e);
    int col = -1;
    int row = -1;
    MouseToCell(help->pos().x(), help->pos().y(), col, row);
    const int index = col < 0 || row < 0 ? -1 : row * FColCount + col;
    // The event is handled here even without an entry under the pointer, and an old tip is hidden.
    // While the folder is being listed no cells are shown, so there is nothing to describe.
    if (index < 0 || index >= FileList.Count() || FScaning) {
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    // The text belongs to the cell: moving within it keeps the tip, leaving it takes it away.
    QToolTip::showText(help->globalPos(), CellHint(index), viewport(), CellRect(col, row));
    return true;
}

void TThumbnail::DrawOneCell(int Index) {
    // Asks for a repaint instead of painting. A cell out of view has an empty rectangle and costs
    // nothing.
    const QRect cell = CellRect(Index % FColCount, Index / FColCount);
    if (!cell.isEmpty())
        viewport()->update(cell);
}

void TThumbnail::DrawOneCellOnBuffer(QPainter& Canvas, int Index) {
    const QRect c = CellRect(Index % FColCount, Index / FColCount);
    if (c.isEmpty())
        return;
    const int fh = FontHeight();
    Canvas.fillRect(c.adjusted(0, fh, 0, 0), palette().color(QPalette::Base));
    if (Index >= FileList.Count())
        return;
    const TFiledata& data = FileList.Objects(Index);

    const int left = c.left();
    const int top = c.top() + fh;
    // A cell of 160 by 196 with a font of 12 pixels gives an item 160 by 180, starting 12 pixels
    // below the cell's top and ending 4 above its bottom.
    const QRect r = fromLTRB(left, top, left + FDefaultColWidth, top + FDefaultRowHeight - fh - 4);
    if (data.Selected) {
        Canvas.save();
        // The frame is drawn before the picture, because its white brush fills the inside and
        // would cover the picture.
        Canvas.setPen(QPen(Qt::red, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        Canvas.setBrush(Qt::white);
        Canvas.drawRect(r.adjusted(2, 2, -3, -3));
        Canvas.restore();
    }

    // Takes the lowest 30 pixels of the item, less a margin of 2, and moves them 2 down. In the
    // cell of 160 by 196 the caption then starts at 166, exactly where the picture box ends.
    const QRect caption = fromLTRB(r.left(), r.bottom() + 1 - 30, r.right() + 1, r.bottom() + 1)
                              .adjusted(2, 2, -2, -2)
                              .translated(0, 2);
    Canvas.setPen(Qt::black);
    drawWrappedElided(Canvas, caption, QLatin1Char(' ') + data.Caption);

    const QRect picture = pictureBox(r);
    const QRect framed = picture.adjusted(2, 2, -2, -2);
    const QPixmap thumb = FPictures.Get(FStream, data.Offset, framed.size());
    if (!thumb.isNull()) {
        Canvas.drawPixmap(framed.topLeft(), thumb);
        Canvas.setPen(QColor(192, 192, 192));
        Canvas.setBrush(Qt::NoBrush);
        // One pixel less each way, as drawRect with a thin pen draws its right and bottom lines
        // just outside the rectangle's size.
        Canvas.drawRect(framed.adjusted(0, 0, -1, -1));
    } else if (!data.Caption.isEmpty()) {
        Canvas.fillRect(picture, QColor(0, 255, 255));
        Canvas.setPen(Qt::black);
        Canvas.drawText(picture, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, LoadingText);
    }
    // Where the arrow keys and Space act, while the keyboard is with the grid.
    if (Index == FSelection.Current() && hasFocus()) {
        Canvas.save();
        Canvas.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        Canvas.setBrush(Qt::NoBrush);
        Canvas.drawRect(r.adjusted(0, 0, -1, -1));
        Canvas.restore();
    }
    // The badges come last to lie on top of the picture, in opposite corners so that one cell can
    // carry both.
    if (data.LowResolution)
        drawLowResolutionCorner(Canvas, picture);
    if (!data.RepeatOf.isEmpty())
        drawRepeatCorner(Canvas, picture);
}

QSize TThumbnail::PictureSize() const {
    // Must equal the size DrawOneCellOnBuffer asks for, since pictures in memory are looked up by
    // offset and size; otherwise reading ahead would be wasted. A cell 160 wide gives 150 by 147.
    return pictureBox(QRect(0, 0, FDefaultColWidth, FDefaultRowHeight)).adjusted(2, 2, -2, -2).size();
}

// The screen shown and two screens either way: where the next scrolls most likely go.
bool TThumbnail::NearView(int Index) const {
    const int rows = VisibleRowCount() + 1;
    const int row = Index / FColCount;
    // With 3 whole rows visible a screen counts as 4 rows. At top row 10 this accepts rows 2 to
    // 21: 8 before, 4 on screen and 8 after.
    return row >= FTopRow - 2 * rows && row < FTopRow + 3 * rows;
}

// Reads the pictures around the screen into memory a slice at a time while the user looks, so
// that the next scroll paints from memory. Stays within part of the budget so that what is on
// screen is never pushed out by what is merely near it.
void TThumbnail::PrefetchPictures() {
    if (FScaning || FileList.Count() == 0 || !isVisible())
        return;
    const QSize size = PictureSize();
    const int rows = VisibleRowCount() + 1;
    // Counted in pictures, not bytes. Those already in memory use up room as well, because the
    // loop counts an entry before it looks whether it has to be read.
    qsizetype room = FPictures.Capacity(size) * 3 / 4;
    QElapsedTimer slice;
    slice.start();
    // The screen in view comes first, then the next, the previous, and the ones beyond, so that
    // the likeliest pictures are read if room runs out.
    for (const int first :
         {FTopRow, FTopRow + rows, FTopRow - rows, FTopRow + 2 * rows, FTopRow - 2 * rows}) {
        for (int index = qMax(0, first * FColCount); index < (first + rows) * FColCount; ++index) {
            if (index >= FileList.Count() || room-- <= 0)
                break;
            const qint64 offset = FileList.Objects(index).Offset;
            if (offset < 0 || FPictures.Contains(offset, size))
                continue;
            FPictures.Get(FStream, offset, size);
            // Checked after a read, so a slice gets at least one picture further. The next slice
            // begins again from the screen then in view and skips what it finds in memory.
            if (slice.elapsed() >= PrefetchSliceMs) {
                FPrefetch.start();
                return;
            }
        }
    }
}

void TThumbnail::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    e->accept();
    int col, row;
    const QPoint pos = e->position().toPoint();
    // A drag from here draws a band; it adds to the marks as they stand before this press.
    FPressPos = pos;
    FPressed = true;
    setFocus(Qt::MouseFocusReason);
    FSelection.BeginBand(FileList);
    MouseToCell(pos.x(), pos.y(), col, row);
    if (col < 0 || row < 0)
        return;
    const int index = row * FColCount + col;
    // An entry with an empty caption does not react to a press, though a band can still be drawn
    // from it.
    if (index >= FileList.Count() || FileList.Objects(index).Caption.isEmpty())
        return;
    emit OnCellClick(index, col, row, e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
}

void TThumbnail::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(e);
        return;
    }
    e->accept();
    FPressed = false;
    // The band is hidden, not deleted, and serves the next drag. The marks stay as the last move
    // left them.
    if (FBand)
        FBand->hide();
}

void TThumbnail::mouseMoveEvent(QMouseEvent* e) {
    if (!FPressed || !(e->buttons() & Qt::LeftButton) || FScaning) {
        QAbstractScrollArea::mouseMoveEvent(e);
        return;
    }
    e->accept();
    const QPoint pos = e->position().toPoint();
    // Until the band shows, the pointer has to travel the system's drag distance, so a slightly
    // unsteady click marks nothing more. Once it shows, the smallest move counts.
    if (!(FBand && FBand->isVisible()) &&
        (pos - FPressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    if (!FBand)
        FBand = new QRubberBand(QRubberBand::Rectangle, viewport());
    const QRect band = QRect(FPressPos, pos).normalized();
    FBand->setGeometry(band);
    FBand->show();
    QList<int> touched;
    const int last = FTopRow + VisibleRowCount();
    for (int row = FTopRow; row <= last; ++row)
        for (int col = 0; col < FColCount; ++col) {
            const int index = row * FColCount + col;
            // The full set of touched entries is collected anew on each move, out of the rows in
            // view, including the one cut off at the bottom.
            if (index < FileList.Count() && CellRect(col, row).intersects(band))
                touched << index;
        }
    FSelection.Band(FileList, touched);
    viewport()->update();
    emit OnSelectionChanged();
}

void TThumbnail::keyPressEvent(QKeyEvent* e) {
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    int delta = 0;
    switch (e->key()) {
    case Qt::Key_Left:
        delta = -1;
        break;
    case Qt::Key_Right:
        delta = 1;
        break;
    case Qt::Key_Up:
        delta = -FColCount;
        break;
    case Qt::Key_Down:
        delta = FColCount;
        break;
    case Qt::Key_Home:
        // The step is the whole length of the list, which from any entry reaches or passes the
        // end; Home and End thus need no code of their own.
        delta = -FileList.Count();
        break;
    case Qt::Key_End:
        delta = FileList.Count();
        break;
    case Qt::Key_Space:
        FSelection.ToggleCurrent(FileList);
        ShowCurrent();
        emit OnSelectionChanged();
        e->accept();
        return;
    case Qt::Key_A:
        // A without Ctrl is not handled by the grid and goes on to the base class.
        if (e->modifiers() & Qt::ControlModifier) {
            SelectAll();
            e->accept();
            return;
        }
        [[fallthrough]];
    default:
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    e->accept();
    FSelection.Move(FileList, delta, shift);
    ShowCurrent();
    // A plain arrow key is not reported as a change of marks; with Shift the move extends the
    // range.
    if (shift)
        emit OnSelectionChanged();
}

void TThumbnail::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // The dotted frame of the current entry is drawn while the grid has the focus, so gaining or
    // losing it needs a repaint.
    viewport()->update();
}

void TThumbnail::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

// Scrolls the cursor's row into view and redraws the marks.
void TThumbnail::ShowCurrent() {
    const int current = FSelection.Current();
    if (current >= 0) {
        const int row = current / FColCount;
        // Scrolls no further than needed. With top row 2 and 3 rows visible, row 6 makes the top 6
        // - 3 + 1 = 4, so the row becomes the last whole one.
        if (row < FTopRow)
            SetTopRow(row);
        else if (row >= FTopRow + qMax(1, VisibleRowCount()))
            SetTopRow(row - qMax(1, VisibleRowCount()) + 1);
    }
    viewport()->update();
}
