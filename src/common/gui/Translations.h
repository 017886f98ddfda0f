#pragma once

class QCoreApplication;

// Makes Qt's own texts (standard buttons, file dialog) Russian and Russian the default locale
// for numbers and dates. The program speaks only Russian, whatever the desktop's language.
// Returns false when Qt's Russian translation is not installed.
bool InstallRussianTranslations(QCoreApplication& app);
