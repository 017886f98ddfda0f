#pragma once

#include <QList>

class TFileList;

// How the marks of the grid's entries follow the mouse and the keyboard as on a desktop: a click
// or Ctrl+click marks or unmarks one entry, Shift+click or Shift+arrow marks the range from the
// last clicked entry, Space marks or unmarks the entry under the cursor, Ctrl+A marks all, a band
// drawn with the mouse marks what it touches. Ranges and bands add to the marks that stood when
// they began, so shrinking one gives back what it took.
class TGridSelection {
public:
    // Forgets the cursor and the anchor (a new listing).
    void Reset();
    // The entry the keyboard acts on; -1 when there is none yet.
    int Current() const { return FCurrent; }
    // The entry a range starts from; -1 when there is none yet.
    int AnchorIndex() const { return FAnchor; }
    // Takes up a cursor and an anchor again (the same entries listed anew at other places).
    void Restore(int Current, int Anchor);

    // A click on entry Index; Shift extends a range from the anchor, anything else toggles.
    void Click(TFileList& Files, int Index, bool Shift);
    // Marks every entry.
    void SelectAll(TFileList& Files);
    // Moves the cursor by Delta entries (kept inside the list); with Shift the range from the
    // anchor to the cursor is marked.
    void Move(TFileList& Files, int Delta, bool Shift);
    // Toggles the mark of the entry under the cursor.
    void ToggleCurrent(TFileList& Files);

    // A band starts: the marks now standing are what it adds to.
    void BeginBand(const TFileList& Files);
    // The band touches Touched: those are marked on top of the marks it began with.
    void Band(TFileList& Files, const QList<int>& Touched);

    // Number of marked entries.
    static int Count(const TFileList& Files);

private:
    void Anchor(const TFileList& Files, int Index);
    void MarkRange(TFileList& Files, int To);
    static QList<bool> Marks(const TFileList& Files);

    int FCurrent = -1;
    int FAnchor = -1;
    QList<bool> FBase;
    QList<bool> FBandBase;
};
