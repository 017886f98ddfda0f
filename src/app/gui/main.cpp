#include "MainU.h"
#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "common/Dialogs.h"
#include "common/Platform.h"
#include "common/gui/Translations.h"
#include "common/gui/TrayNotice.h"
#include "common/gui/WidgetDialogs.h"
#include "order/OrderHistory.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallRussianTranslations(app);
    QApplication::setApplicationName(QStringLiteral("pravix_opt"));
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.kadrum.PravixOpt"));
    InstallWidgetDialogs();
    InstallTrayNotice();
    const TCommandLine commandLine = SplitCommandLine(Platform::rawArguments(argc, argv));
    TSingleInstance instance;
    switch (instance.StartOrHandOver(commandLine.photos, commandLine.arguments)) {
    case TSingleInstance::Start::HandedOver:
        return 0;
    case TSingleInstance::Start::NotAnswering:
        ShowError(QStringLiteral("Программа уже запущена, но не отвечает. Закройте её окно и запустите "
                                 "программу снова."));
        return 1;
    case TSingleInstance::Start::First:
        break;
    }
    const TStartupDecisions decisions = DecideStartup(commandLine.arguments);
    if (!decisions.profileError.isEmpty()) {
        // A profile that exists but cannot be read ends the program before any window shows.
        ShowError(decisions.profileError);
        return 0;
    }
    ApplyStartup(decisions);
    // The history's schema is brought up to date now rather than in the middle of a send; a
    // history that cannot be opened is passed over here and noted by each attempt.
    OrderHistory(OrderHistory::DefaultPath()).open();
    TMainForm form(decisions);
    form.show();
    form.FirstStart();
    form.OfferUnfinishedBatch();
    form.AddStartNames(commandLine.photos);
    instance.SetReceiver([&form](const QStringList& photos, const QStringList& arguments) {
        form.TakeOverStart(photos, arguments);
    });
    return app.exec();
}
