/*
 * Decodes a TIFF into straight-alpha ARGB32 through libtiff's RGBA reader. The error handler
 * collects libtiff's first message in a local string, and the fail helper prefers it to the
 * function's own wording. Size and compression are checked before the raster is allocated, and the
 * file is closed before each return that follows a successful open.
 */
#include "imaging/codecs/TiffCodec.h"

#include "common/LibraryFiles.h"

#include <tiffio.h>

namespace {

// libtiff's per-file handlers (4.5+) keep its messages with the call instead of a process-wide
// handler shared by all threads.
int tiffError(TIFF*, void* userData, const char* module, const char* fmt, va_list ap) {
    // Only the first message is kept, and the buffer cuts a longer text at 511 bytes.
    auto* reason = static_cast<QString*>(userData);
    if (reason->isEmpty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        *reason = QStringLiteral("TIFF: файл не читается (%1: %2)")
                      .arg(QString::fromLocal8Bit(module ? module : ""), QString::fromLocal8Bit(buf));
    }
    // Nonzero tells libtiff the message is dealt with, so the process-wide handler is not called
    // as well.
    return 1;
}

int tiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

} // namespace

bool ReadTiffIntoBitmap32(const QString& Filename, TBitmap32& Bitmap, QString* Reason) {
    QString reason;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, &reason);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, nullptr);
    // Four bytes per pixel at the pixel limit: enough for the largest raster accepted below, while
    // a damaged header cannot ask for more in one block.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(MaxImagePixels) * 4);
    // "m": read, never map; a mapped file that shrinks meanwhile ends the process with SIGBUS.
    TIFF* tif = LibraryFiles::openTiff(Filename, "rm", options);
    TIFFOpenOptionsFree(options);
    auto fail = [&](const QString& why) {
        if (Reason)
            *Reason = reason.isEmpty() ? why : reason;
        return false;
    };
    if (!tif)
        return fail(QStringLiteral("Unable to open file '%1'").arg(Filename));
    // A missing tag leaves its zero in place and is turned down with the empty pictures.
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0 || qint64(w) * h > MaxImagePixels) {
        TIFFClose(tif);
        return fail(QStringLiteral("TIFF: снимок %1x%2 пикселей пуст или больше предела в %3 мегапикселей")
                        .arg(w)
                        .arg(h)
                        .arg(MaxImagePixels / 1'000'000));
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression)) {
        TIFFClose(tif);
        return fail(QStringLiteral("TIFF: способ сжатия %1 не поддерживается").arg(compression));
    }
    TBitmap32 raster(int(w), int(h), QImage::Format_ARGB32);
    if (raster.isNull()) {
        TIFFClose(tif);
        return fail(QStringLiteral("недостаточно памяти для снимка %1x%2").arg(w).arg(h));
    }
    raster.fill(0);
    // The final 0 lets the reader go on past damaged data; pixels it leaves unwritten keep the
    // transparent fill.
    const int ok = TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t*>(raster.bits()),
                                             ORIENTATION_TOPLEFT, 0);
    TIFFClose(tif);
    if (!ok)
        return fail(QStringLiteral("TIFF: данные снимка не декодируются"));
    // The reader packs red in the lowest byte and hands back premultiplied alpha.
    raster = raster.rgbSwapped();
    // Only the label changes here; the conversion below divides the alpha out: at alpha 128 a
    // stored red of 64 becomes about 128.
    raster.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    Bitmap = raster.convertToFormat(QImage::Format_ARGB32);
    return true;
}
