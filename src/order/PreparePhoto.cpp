#include "PreparePhoto.h"

#include "common/AppValues.h"
#include "common/Errors.h"
#include "common/Globals.h"
#include "common/Platform.h"
#include "imaging/ImgUtils.h"
#include "imaging/JPEG_IO.h"
#include "order/DPOFU.h"
#include "order/EntrySource.h"
#include "order/LowResolutionMark.h"
#include "order/Repeats.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <exception>
#include <future>

namespace {

// A canvas sampling with the program's kernel; white, or left for a DrawPrint to paint.
TBitmap32 newCanvas(int width, int height, bool white) {
    TBitmap32 canvas(width, height, QImage::Format_ARGB32);
    if (canvas.isNull())
        throw PravixError(QStringLiteral("Недостаточно памяти для листа %1 x %2").arg(width).arg(height));
    Platform::adviseHugePages(canvas.bits(), size_t(canvas.sizeInBytes()));
    if (white)
        canvas.fill(0xFFFFFFFF);
    SetKernelResampler(canvas, QString::fromLatin1(App::ResamplerKernelName));
    return canvas;
}

// The print canvas with the photo placed on it; the photo is decoded no larger than needed.
// Encoder encodes the print's rows as they are placed.
TBitmap32 drawPrint(const TPrepareJob& job, TJpegRowEncoder& encoder) {
    const bool placed = job.CropMode == 0 || job.CropMode == 1;
    TBitmap32 dst = newCanvas(job.Width, job.Height, !placed);
    QString reason;
    if (const QString why = NotAFileReason(job.ImageFile); !why.isEmpty())
        throw PravixError(why);
    bool read = false;
    if (placed) {
        read = DrawPrint(dst, job.ImageFile, job.CropMode == 1, &reason, &encoder);
    } else { // the sheet stays white, but only for a photo that can be read
        TBitmap32 photo;
        QSize fullSize;
        read = ImageReadForCanvas(photo, fullSize, job.ImageFile, dst.size(), false, true, true, &reason);
    }
    if (!read)
        throw PravixError(QStringLiteral("Не удалось прочитать снимок: %1").arg(reason));
    return dst;
}

// The print canvas reduced so that its longer side is ThumbnailSize pixels.
TBitmap32 drawThumbnail(const TBitmap32& print) {
    const double s = std::min(double(ThumbnailSize) / print.width(), double(ThumbnailSize) / print.height());
    TBitmap32 thumb =
        newCanvas(int(std::nearbyint(print.width() * s)), int(std::nearbyint(print.height() * s)), true);
    FitBmpToAnother(thumb, print);
    return thumb;
}

// ImageSave absorbs its failures; the reserved print file is empty until a save replaces it,
// and a thumbnail file does not exist before, so a missing or empty file means the save failed.
void saveJpeg(const TBitmap32& image, const QString& path) {
    QString reason;
    ImageSave(image, path, imJpeg, true, App::QUALITY, QByteArray(), 0, &reason);
    if (!reason.isEmpty() || QFileInfo(path).size() <= 0)
        throw PravixError(ImageSaveError(path, reason));
}

} // namespace

// The thumbnail is what makes the grid list an entry, so it gets its name only after the print
// file, the record and the notes are whole: a kill before that leaves no listed entry with missing
// files.
QString PendingThumbnail(const OrderEntryNames& names) {
    return names.jm + QStringLiteral(".part");
}

void ListNewEntry(const OrderEntryNames& names) {
    if (!QFile::rename(PendingThumbnail(names), names.jm))
        throw PravixError(QStringLiteral("Не удалось записать файл %1").arg(names.jm));
}

void RemoveNewEntry(const OrderEntryNames& names) {
    QFile::remove(PendingThumbnail(names));
    for (const QString& file : EntryFiles(names.jm))
        QFile::remove(file);
}

OrderEntryNames PreparePhoto(const TPrepareJob& job, bool withFingerprint) {
    TJpegRowEncoder encoder(App::QUALITY);
    TBitmap32 print = drawPrint(job, encoder);
    // Turning the canvas makes a new bitmap, which samples nearest-neighbour until told otherwise.
    SetKernelResampler(print, QString::fromLatin1(App::ResamplerKernelName));
    const OrderEntryNames names = ReserveOrderEntry(job.folder, job.ImageFile);
    try {
        // The thumbnail is made and saved beside the print's encoding: a lone photo then keeps
        // both processors busy.
        TFingerprint fingerprint;
        auto thumbnail = std::async(std::launch::async, [&print, &names, &fingerprint, withFingerprint] {
            const TBitmap32 thumb = drawThumbnail(print);
            if (withFingerprint)
                fingerprint = PictureFingerprint(thumb);
            saveJpeg(thumb, PendingThumbnail(names));
        });
        std::exception_ptr printError;
        try {
            if (!ImageSaveEncoded(encoder, print, names.pic))
                saveJpeg(print, names.pic);
        } catch (...) {
            printError = std::current_exception();
        }
        thumbnail.get();
        if (printError)
            std::rethrow_exception(printError);
        TDPOF record;
        record.setPaperFormat(job.PaperFormat);
        record.setPaperTexture(job.PaperTexture);
        // The print file already carries its final framing, whatever the placement was.
        record.setCrop(QStringLiteral("Как есть"));
        record.setQty(job.Qty);
        record.SaveToFile(names.dpof);
        // The notes go in before the thumbnail lists the entry: a kill after the listing must not
        // leave the photo looking unprepared (the source note names its batch), unwarned of its
        // resolution or without its fingerprint.
        const QSize photo = SourceDimension(job.ImageFile);
        WriteEntrySource(names.jm, job.ImageFile, photo, job.batchNote);
        if (withFingerprint) {
            fingerprint.photo = photo;
            WriteEntryFingerprint(names.jm, fingerprint);
        }
        if (photo.isValid())
            MarkIfLowResolution(names.jm, photo, QSize(job.Width, job.Height));
        ListNewEntry(names);
    } catch (...) {
        RemoveNewEntry(names);
        throw;
    }
    return names;
}
