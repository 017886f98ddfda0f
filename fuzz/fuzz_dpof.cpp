// libFuzzer target for the print-record reader: any bytes give a record or EReadError, and what
// the writer makes of a record reads back without error. An empty text is not written (as in the
// lab's tools), so it reads back as the property's default: from the second writing on the bytes
// stay the same.
#include "order/DPOFU.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TDPOF record;
    try {
        record = TDPOF::LoadFromBytes(bytes);
    } catch (const EReadError&) {
        return 0;
    }
    // An EReadError from here on escapes and ends the run: the writer made bytes it cannot read.
    const QByteArray settled = TDPOF::LoadFromBytes(record.SaveToBytes()).SaveToBytes();
    if (TDPOF::LoadFromBytes(settled).SaveToBytes() != settled)
        __builtin_trap();
    return 0;
}
