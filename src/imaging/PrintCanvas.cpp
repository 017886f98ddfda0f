#include "imaging/DecodedRows.h"
#include "imaging/ImgUtils.h"
#include "imaging/Resampler.h"
#include "imaging/RowSink.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

// The bulk print: the photo read no larger than the sheet needs, then placed on it. A JPEG that
// needs no turning is placed while it decodes, by a second thread that takes the decoded rows
// through a small ring, so its whole picture is never held; everything else is placed once
// decoded.

namespace {

// Where the photo goes on the sheet: all of it into the fit rectangle, or the central region
// over the whole sheet, both taken from the full-size photo and carried over exactly to the
// decoded one, whose Area covers the full photo (a reduced decode rounds its sides up: 2001 x 1333
// at 1/2 is 1001 x 667, and a region rounded there would frame the print up to a few full-size
// pixels off or leave a white line).
struct TPlacement {
    QRect Target;
    QRectF Source;
};

TPlacement placement(const TBitmap32& Sheet, QSize FullSize, const QRectF& Area, bool Crop) {
    const QRect full = Crop ? CentralCropRegion(Sheet.size(), FullSize) : QRect(QPoint(0, 0), FullSize);
    const double sx = Area.width() / FullSize.width(), sy = Area.height() / FullSize.height();
    const QRectF source(Area.x() + full.x() * sx, Area.y() + full.y() * sy, full.width() * sx,
                        full.height() * sy);
    return {Crop ? Sheet.rect() : FitRect(Sheet.size(), FullSize), source};
}

// Places the decoder's rows on the sheet from a thread of its own as they come; the sheet is
// that thread's until joined.
class TPlacingRows final : public TDecodedRows {
public:
    TPlacingRows(TBitmap32& Sheet, bool Crop, TKernelKind Kind, TRowSink* SheetRows)
        : m_sheet(Sheet), m_crop(Crop), m_kind(Kind), m_sheetRows(SheetRows) {}
    TPlacingRows(const TPlacingRows&) = delete;
    TPlacingRows& operator=(const TPlacingRows&) = delete;
    ~TPlacingRows() override {
        Finish(false);
        join();
    }

    bool Begin(QSize Size, QSize FullSize, double Scale) override {
        TurnSheetFor(m_sheet, FullSize, m_crop);
        const TPlacement p = placement(
            m_sheet, FullSize, QRectF(0, 0, FullSize.width() * Scale, FullSize.height() * Scale), m_crop);
        // The ring holds an output row's taps (the cubic kernel widened by the reduction) and
        // some rows more, so the decoder seldom waits for the stretch.
        const double reduction = std::max(1.0, p.Source.height() / std::max(1, p.Target.height()));
        constexpr int RunAhead = 32;
        try {
            MakeRing(Size.width(), int(std::ceil(4 * reduction)) + 8 + RunAhead);
            m_thread = std::thread([this, p, Size] {
                try {
                    // Painted here, beside the decoder: a crop covers the whole sheet.
                    if (!m_crop)
                        m_sheet.fill(QRgb(0xFFFFFFFF));
                    if (m_sheetRows)
                        m_sheetRows->Begin(m_sheet);
                    m_placed =
                        StretchDrawFollowing(m_sheet, p.Target, Size, p.Source, m_kind, *this, m_sheetRows);
                    if (m_placed && m_sheetRows)
                        m_sheetRows->Rows(m_sheet.height());
                } catch (...) { // no memory for the resampler's rows: the plain path tries again
                }
                ReaderDone();
            });
        } catch (const std::exception&) { // no memory or no thread: the decoder makes the picture
            return false;
        }
        return true;
    }

    // True when the rows were decoded whole and placed on the sheet.
    bool placed() {
        join();
        return m_placed && Whole();
    }

private:
    void join() {
        if (m_thread.joinable())
            m_thread.join();
    }

    TBitmap32& m_sheet;
    const bool m_crop;
    const TKernelKind m_kind;
    TRowSink* const m_sheetRows;
    std::thread m_thread;
    bool m_placed = false;
};

} // namespace

bool DrawPrint(TBitmap32& Sheet, const QString& Filename, bool Crop, QString* Reason, TRowSink* SheetRows) {
    const TKernelKind kind = KernelOf(Sheet);
    TBitmap32 photo;
    QSize fullSize;
    QRectF area;
    {
        TPlacingRows rows(Sheet, Crop, kind, SheetRows);
        if (!ImageReadForCanvas(photo, fullSize, Filename, Sheet.size(), Crop, true, true, Reason, &rows,
                                &area))
            return false;
        if (rows.placed())
            return true;
    }
    // The rows went to a placement that did not finish: the photo is read again for the plain way.
    if (photo.isNull() && !ImageReadForCanvas(photo, fullSize, Filename, Sheet.size(), Crop, true, true,
                                              Reason, nullptr, &area))
        return false;
    if (fullSize.isEmpty()) {
        fullSize = photo.size();
        area = QRectF(photo.rect());
    }
    FlattenOnWhite(photo);
    TurnSheetFor(Sheet, fullSize, Crop);
    Sheet.fill(QRgb(0xFFFFFFFF));
    const TPlacement p = placement(Sheet, fullSize, area, Crop);
    StretchDraw(Sheet, p.Target, photo, p.Source, kind);
    if (SheetRows) {
        SheetRows->Begin(Sheet);
        SheetRows->Rows(Sheet.height());
    }
    return true;
}
