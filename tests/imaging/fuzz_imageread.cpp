// libFuzzer target: ImageRead and ImageReadDimension on arbitrary bytes must neither crash nor
// allocate beyond the pixel limit. Not part of the CTest build; build and run by hand:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fPIC -Isrc \
//       $(pkg-config --cflags Qt6Gui exiv2 libheif lcms2 libtiff-4) \
//       src/imaging/*.cpp src/imaging/codecs/*.cpp tests/imaging/fuzz_imageread.cpp -o fuzz_imageread \
//       $(pkg-config --libs Qt6Gui exiv2 libheif lcms2 libtiff-4) -ljpeg
//   ./fuzz_imageread -malloc_limit_mb=1200 -rss_limit_mb=2500 -max_total_time=600 corpus/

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
