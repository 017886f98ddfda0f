// libFuzzer target: what the client reads from the lab's replies (catalog lists, the full price
// list, pickup places, the session of an opened order, a photo's byte count) must neither crash
// nor throw anything but the price list's own format error.

#include "common/AnsiText.h"
#include "common/Globals.h"
#include "lab/Catalog.h"
#include "lab/DesignOrder.h"
#include "lab/Upload.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
    for (const QByteArray& line : SplitCatalogReply(bytes))
        if (line.contains("\r\n"))
            __builtin_trap(); // a catalog entry never spans lines
    const QString text = AnsiText::fromAnsi(bytes);
    try {
        ParseFullPrice(text);
    } catch (const TPriceListFormatError&) {
    }
    if (PlacesOfReply(text, QStringLiteral("address")).isEmpty())
        __builtin_trap(); // there is always somewhere to pick the order up
    const QStringList lines = text.split(LR);
    if (ReplyConfirmsSize(lines, qint64(Size)) && lines.first().toLongLong() != qint64(Size))
        __builtin_trap(); // only the count itself confirms it
    OrderIdOf(text);
    return 0;
}
