#include "MainU.h"
#include "app/Startup.h"
#include "common/Dialogs.h"
#include "common/gui/Translations.h"
#include "common/gui/WidgetDialogs.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallRussianTranslations(app);
    QApplication::setApplicationName(QStringLiteral("pravix_opt"));
    QApplication::setApplicationDisplayName(QStringLiteral("Оптовая печать через Internet"));
    InstallWidgetDialogs();
    const TStartupDecisions decisions = DecideStartup(QApplication::arguments().mid(1));
    if (!decisions.profileError.isEmpty()) {
        // A profile that exists but cannot be read ends the program before any window shows.
        ShowError(decisions.profileError);
        return 0;
    }
    ApplyStartup(decisions);
    TMainForm form(decisions);
    form.show();
    return app.exec();
}
