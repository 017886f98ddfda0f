/*
 * Ranges and bands rewrite the Selected flag of the whole list from a saved copy of the marks plus
 * the entries now covered. FBase is the copy for ranges, taken with the anchor and read by
 * MarkRange; FBandBase is a separate one for bands, which leave cursor and anchor alone. Only
 * indices and marks are kept, so the caller passes the same list each time, and a copy whose size
 * no longer fits is taken anew.
 */
#include "GridSelection.h"

#include "Thumbnail.h"

#include <algorithm>

void TGridSelection::Reset() {
    FCurrent = -1;
    FAnchor = -1;
    FBase.clear();
}

void TGridSelection::Restore(int Current, int Anchor) {
    // A negative argument leaves that field as it was.
    if (Current >= 0)
        FCurrent = Current;
    if (Anchor >= 0) {
        FAnchor = Anchor;
        // The marks a range adds to are taken when it is next extended.
        FBase.clear();
    }
}

QList<bool> TGridSelection::Marks(const TFileList& Files) {
    QList<bool> marks;
    marks.reserve(Files.Count());
    for (int i = 0; i < Files.Count(); ++i)
        marks << Files.Objects(i).Selected;
    return marks;
}

void TGridSelection::Anchor(const TFileList& Files, int Index) {
    FAnchor = Index;
    FBase = Marks(Files);
}

// With entry 0 marked and the anchor at 2, To = 5 marks 0 and 2-5; a following To = 3 leaves 0, 2
// and 3.
void TGridSelection::MarkRange(TFileList& Files, int To) {
    // An anchor from before the list changed counts from the first entry.
    if (FAnchor < 0 || FAnchor >= Files.Count() || FBase.size() != Files.Count())
        Anchor(Files, FAnchor < 0 || FAnchor >= Files.Count() ? 0 : FAnchor);
    const int from = std::min(FAnchor, To);
    const int to = std::max(FAnchor, To);
    for (int i = 0; i < Files.Count(); ++i)
        Files.Objects(i).Selected = FBase.at(i) || (i >= from && i <= to);
}

void TGridSelection::Click(TFileList& Files, int Index, bool Shift) {
    if (Index < 0 || Index >= Files.Count())
        return;
    FCurrent = Index;
    if (Shift) {
        MarkRange(Files, Index);
        return;
    }
    Files.Objects(Index).Selected = !Files.Objects(Index).Selected;
    // A later range includes its anchor, so it marks this entry again even if the click has just
    // unmarked it.
    Anchor(Files, Index);
}

void TGridSelection::SelectAll(TFileList& Files) {
    for (int i = 0; i < Files.Count(); ++i)
        Files.Objects(i).Selected = true;
    // The copy now has every mark set, so ranges from this anchor cannot unmark anything.
    Anchor(Files, FCurrent);
}

void TGridSelection::Move(TFileList& Files, int Delta, bool Shift) {
    if (Files.Count() == 0)
        return;
    // A cursor past the end counts as 0: with 5 entries, cursor 12 and Delta 1 give 1.
    const int from = FCurrent < 0 || FCurrent >= Files.Count() ? 0 : FCurrent;
    // The first key press shows the cursor where it is before moving it.
    FCurrent = FCurrent < 0 ? 0 : std::clamp(from + Delta, 0, Files.Count() - 1);
    if (Shift) {
        // The range starts where the cursor stood before the move; MarkRange by itself would start
        // at entry 0.
        if (FAnchor < 0)
            Anchor(Files, from);
        MarkRange(Files, FCurrent);
    } else {
        Anchor(Files, FCurrent);
    }
}

void TGridSelection::ToggleCurrent(TFileList& Files) {
    if (FCurrent < 0 || FCurrent >= Files.Count())
        FCurrent = Files.Count() > 0 ? 0 : -1;
    if (FCurrent >= 0)
        Click(Files, FCurrent, false);
}

void TGridSelection::BeginBand(const TFileList& Files) {
    FBandBase = Marks(Files);
}

void TGridSelection::Band(TFileList& Files, const QList<int>& Touched) {
    if (FBandBase.size() != Files.Count())
        FBandBase = Marks(Files);
    for (int i = 0; i < Files.Count(); ++i)
        Files.Objects(i).Selected = FBandBase.at(i);
    // Indices outside the list are skipped, and repeated ones do no harm.
    for (int i : Touched)
        if (i >= 0 && i < Files.Count())
            Files.Objects(i).Selected = true;
}

int TGridSelection::Count(const TFileList& Files) {
    int n = 0;
    for (int i = 0; i < Files.Count(); ++i)
        n += Files.Objects(i).Selected ? 1 : 0;
    return n;
}
