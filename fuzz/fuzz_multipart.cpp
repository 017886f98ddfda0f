// libFuzzer target for the lab server's form readers. The input's first line is the request's
// Content-Type, the rest its body, read both as multipart/form-data and as a urlencoded query.
#include "Multipart.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArray contentType = newline < 0 ? input : input.left(newline);
    const QByteArray body = newline < 0 ? QByteArray() : input.mid(newline + 1);
    for (const FormPart& part : ParseMultipart(body, contentType))
        if (part.data.size() > body.size())
            __builtin_trap(); // a part is a piece of the body, never more
    ParseQuery(body);
    return 0;
}
