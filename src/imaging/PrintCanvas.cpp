#include "imaging/DecodedRows.h"
#include "imaging/ImgUtils.h"
#include "imaging/Resampler.h"
#include "imaging/RowSink.h"

#include <exception>
#include <thread>

// The bulk print: the photo read no larger than the sheet needs, then placed on it. A JPEG that
// needs no turning is placed while it decodes, from a second thread that follows the decoder
// down the picture; everything else is placed once decoded.

namespace {

// Where the photo goes on the sheet: all of it into the fit rectangle, or the central region
// over the whole sheet. A fit takes the full-size photo's proportions, which a reduced decode
// can miss by a rounded-up pixel (2001 x 1333 at 1/2 is 1001 x 667) and so leave a white line.
struct TPlacement {
    QRect Target;
    QRectF Source;
};

TPlacement placement(const TBitmap32& Sheet, QSize Photo, QSize FullSize, bool Crop) {
    if (Crop)
        return {Sheet.rect(), CentralCropRegion(Sheet.size(), Photo)};
    return {FitRect(Sheet.size(), FullSize.isEmpty() ? Photo : FullSize), QRectF(QPoint(0, 0), Photo)};
}

// As above for a reduced decode whose scale is known: the region is taken from the full picture
// and carried over to the reduced one exactly, between its pixels where it falls there.
TPlacement scaledPlacement(const TBitmap32& Sheet, QSize FullSize, double Scale, bool Crop) {
    const QRect full = Crop ? CentralCropRegion(Sheet.size(), FullSize) : QRect(QPoint(0, 0), FullSize);
    const QRectF source(full.x() * Scale, full.y() * Scale, full.width() * Scale, full.height() * Scale);
    return {Crop ? Sheet.rect() : FitRect(Sheet.size(), FullSize), source};
}

// Places the announced picture on the sheet beside the decoder; the sheet is its own until joined.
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

    void Begin(const TBitmap32& Picture, QSize FullSize, double Scale) override {
        // Our own reference: the decoder drops its picture when it fails, while we still read.
        m_picture = Picture;
        TurnSheetFor(m_sheet, FullSize, m_crop);
        const TPlacement p = scaledPlacement(m_sheet, FullSize, Scale, m_crop);
        try {
            m_thread = std::thread([this, p] {
                try {
                    if (m_sheetRows)
                        m_sheetRows->Begin(m_sheet);
                    m_placed = StretchDrawFollowing(m_sheet, p.Target, m_picture, p.Source, m_kind, *this,
                                                    m_sheetRows);
                    if (m_placed && m_sheetRows)
                        m_sheetRows->Rows(m_sheet.height());
                } catch (...) { // no memory for the resampler's rows: the plain path tries again
                }
            });
        } catch (const std::exception&) { // no thread to be had: placed once decoded
        }
    }

    // True when Photo is the announced picture, decoded whole and placed on the sheet.
    bool placed(const TBitmap32& Photo) {
        join();
        return m_placed && Whole() && !Photo.isNull() && Photo.constBits() == m_picture.constBits();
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
    TBitmap32 m_picture;
    std::thread m_thread;
    bool m_placed = false;
};

} // namespace

bool DrawPrint(TBitmap32& Sheet, const QString& Filename, bool Crop, QString* Reason, TRowSink* SheetRows) {
    const TKernelKind kind = KernelOf(Sheet);
    TBitmap32 photo;
    QSize fullSize;
    {
        TPlacingRows rows(Sheet, Crop, kind, SheetRows);
        if (!ImageReadForCanvas(photo, fullSize, Filename, Sheet.size(), Crop, true, true, Reason, &rows))
            return false;
        if (rows.placed(photo))
            return true;
    }
    FlattenOnWhite(photo);
    TurnSheetFor(Sheet, photo.size(), Crop);
    const TPlacement p = placement(Sheet, photo.size(), fullSize, Crop);
    StretchDraw(Sheet, p.Target, photo, p.Source.toRect(), kind);
    if (SheetRows) {
        SheetRows->Begin(Sheet);
        SheetRows->Rows(Sheet.height());
    }
    return true;
}
