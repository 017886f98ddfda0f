// libFuzzer target: ImageRead and ImageReadDimension on arbitrary bytes must neither crash nor
// allocate beyond the pixel limit.

#include "imaging/ImgUtils.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    QByteArray bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TBitmap32 b;
    QString reason;
    if (ImageRead(b, buffer, true, true, &reason) == b.isNull())
        __builtin_trap(); // the result must say whether a picture came out
    buffer.seek(0);
    ImageReadDimension(buffer);
    return 0;
}
