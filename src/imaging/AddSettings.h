#pragma once

// The last choices confirmed in the one-by-one crop dialog. The main window keeps one for the
// whole run (never stored) and presets the dialog from it the next time; all zero at start.
struct TAddSettings {
    // 0 nothing chosen yet, 1 fill the paper with a crop, 2 fit the whole photo.
    int RadioButton1_3 = 0;
    // Index of the chosen paper type in the catalog's paper list.
    int RadioGroup1 = 0;
    // Index of the chosen print size in the catalog's print-format list.
    int RadioGroup2 = 0;
    // Number of prints.
    int Qty = 0;

    bool operator==(const TAddSettings&) const = default;
};
