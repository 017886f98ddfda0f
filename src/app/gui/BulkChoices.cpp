/*
 * Carries the bulk dialog's choices from one batch to the next as four texts in the settings.
 * Format and paper are stored by their text and looked up again in the dialog's current lists, so
 * a reordered catalog still finds them.
 */
#include "BulkChoices.h"

#include "common/gui/RadioGroup.h"
#include "common/gui/UpDown.h"
#include "imaging/gui/AllAddDlgU.h"
#include "lab/SettingsStore.h"

#include <QRadioButton>

namespace {

// Reading and writing share these keys; renaming one loses the choice stored under the old name.
const QString FormatKey = QStringLiteral("AllAdd/PaperFormat");
const QString PaperKey = QStringLiteral("AllAdd/PaperTexture");
const QString FitKey = QStringLiteral("AllAdd/Fit");
const QString QtyKey = QStringLiteral("AllAdd/Qty");

} // namespace

TBulkChoices RememberedBulkChoices() {
    TBulkChoices choices;
    choices.PaperFormat = RememberedChoice(FormatKey);
    choices.PaperTexture = RememberedChoice(PaperKey);
    // Only the text "1" means fit; nothing stored, or anything else, means fill.
    choices.Fit = RememberedChoice(FitKey) == QLatin1String("1");
    bool ok = false;
    const int qty = RememberedChoice(QtyKey).toInt(&ok);
    // Text that is not a number, zero and negative counts keep the struct's default of 1.
    if (ok && qty >= 1)
        choices.Qty = qty;
    return choices;
}

void RememberBulkChoices(const TAllAddDlg& dlg) {
    RememberChoice(FormatKey, dlg.PaperFormat);
    RememberChoice(PaperKey, dlg.PaperTexture);
    RememberChoice(FitKey, dlg.RadioButton2->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    RememberChoice(QtyKey, QString::number(dlg.Qty));
}

void PresetBulkDialog(TAllAddDlg& dlg, const TBulkChoices& choices, int defaultPaper) {
    // Nothing remembered must not match a catalog line that names nothing.
    const auto indexOf = [](const QStringList& items, const QString& choice) {
        return choice.isEmpty() ? -1 : items.indexOf(choice);
    };
    const qsizetype format = indexOf(dlg.RadioGroup2->Items(), choices.PaperFormat);
    dlg.RadioGroup2->SetItemIndex(format < 0 ? 0 : int(format));
    const qsizetype paper = indexOf(dlg.RadioGroup1->Items(), choices.PaperTexture);
    // A miss arrives here as -1, so the caller's defaultPaper replaces it.
    dlg.RadioGroup1->SetItemIndex(paper < 0 ? defaultPaper : int(paper));
    (choices.Fit ? dlg.RadioButton2 : dlg.RadioButton1)->setChecked(true);
    dlg.UpDown1->SetPosition(choices.Qty);
}
