#pragma once

class QFileDialog;

// Readies one of the program's file dialogs: Qt's own dialog on every desktop (it matches
// patterns in any letter case, as camera files need, and behaves the same everywhere), in
// Russian whatever the system's language. Its words come from Qt's Russian translation loaded at
// start (InstallRussianTranslations); sizes and dates, which Qt's file model takes from the
// system's locale, are given here in Russian units and the Russian date form; a folder chooser's
// field is "Папка:". Call it once the dialog's file mode is set.
void PrepareFileDialog(QFileDialog& dialog);
