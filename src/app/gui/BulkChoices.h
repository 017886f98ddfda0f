#pragma once

#include <QString>
#include <QStringList>

class TAllAddDlg;

// What the bulk dialog was last confirmed with, kept in the settings file of this user so a
// customer who adds hundreds of photos in batches chooses them once, also across restarts.
struct TBulkChoices {
    QString PaperFormat;
    QString PaperTexture;
    // The whole photo with white margins rather than the paper filled with a crop.
    bool Fit = false;
    int Qty = 1;
};

// The remembered choices; empty texts, fill and 1 when nothing is remembered.
TBulkChoices RememberedBulkChoices();
// Remembers what dlg was confirmed with. A settings file that cannot be written only forgets it.
void RememberBulkChoices(const TAllAddDlg& dlg);
// Presets dlg, whose groups already hold the catalog's lists, with choices. A format or paper the
// catalog no longer has gives the first format, or the paper at defaultPaper.
void PresetBulkDialog(TAllAddDlg& dlg, const TBulkChoices& choices, int defaultPaper);
