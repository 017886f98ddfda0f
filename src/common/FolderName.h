#pragma once

#include <QString>

// Outside text (a surname, a print record's crop, paper or format) made fit to be one folder
// name: path separators, "..", control characters and leading or trailing dots and blanks are
// removed, so the name can neither leave its parent folder nor hide there; "_" when nothing is left.
QString CleanFolderName(const QString& text);
