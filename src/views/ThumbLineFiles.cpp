/*
 * Changes the parallel lists of paths and items in step, checking the index before touching either
 * and calling the callback only when both agree again.
 */
#include "ThumbLineFiles.h"

#include "common/Errors.h"

namespace {

[[noreturn]] void indexError(int Index) {
    throw PravixError(QStringLiteral("List index out of bounds (%1)").arg(Index));
}

} // namespace

void TThumbLineFiles::Clear() {
    FPaths.clear();
    FItems.clear();
    if (FOnChange)
        FOnChange();
}

void TThumbLineFiles::Delete(int Index) {
    if (Index < 0 || Index >= Count())
        indexError(Index);
    FPaths.removeAt(Index);
    FItems.removeAt(Index);
    if (FOnChange)
        FOnChange();
}

void TThumbLineFiles::Insert(int Position, const QString& Path, const TThumbItem& Item) {
    // Position may equal Count, which appends; in Delete that value is already out of range.
    if (Position < 0 || Position > Count())
        indexError(Position);
    FPaths.insert(Position, Path);
    FItems.insert(Position, Item);
    if (FOnChange)
        FOnChange();
}
