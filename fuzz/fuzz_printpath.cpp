// libFuzzer target: the way every bulk-added photo goes, from a file on disk. The bytes are
// placed on a small sheet by fit and by crop, the print encoded row by row as it is drawn, and
// the thumbnail made from it. Nothing may crash; a print that comes out is painted all over and
// encodes; a photo refused says why.

#include "imaging/ImgUtils.h"
#include "imaging/JPEG_IO.h"

#include <QTemporaryFile>
#include <cstddef>
#include <cstdint>

namespace {

TBitmap32 sheet(int width, int height) {
    TBitmap32 b(width, height, QImage::Format_ARGB32);
    b.fill(0x00000000); // transparent: any pixel the print leaves unpainted shows
    SetKernelResampler(b, QString::fromLatin1(CubicKernelName));
    return b;
}

bool paintedAllOver(const TBitmap32& b) {
    for (int y = 0; y < b.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < b.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static QTemporaryFile* photo = [] {
        auto* f = new QTemporaryFile;
        return f->open() ? f : nullptr;
    }();
    if (!photo || !photo->resize(0) || !photo->seek(0) ||
        photo->write(reinterpret_cast<const char*>(Data), qint64(Size)) != qint64(Size) || !photo->flush())
        return 0;
    for (const bool crop : {false, true}) {
        TBitmap32 print = sheet(96, 64);
        TJpegRowEncoder encoder(98);
        QString reason;
        if (!DrawPrint(print, photo->fileName(), crop, &reason, &encoder)) {
            if (reason.isEmpty())
                __builtin_trap(); // a refusal names its reason
            continue;
        }
        QByteArray jpeg;
        if (!paintedAllOver(print) || !encoder.Finish(print, QByteArray(), jpeg, reason))
            __builtin_trap();
        TBitmap32 thumb = sheet(30, 20);
        FitBmpToAnother(thumb, print);
        if (!paintedAllOver(thumb))
            __builtin_trap();
    }
    return 0;
}
