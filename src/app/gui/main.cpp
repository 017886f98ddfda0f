#include "MainU.h"
#include "common/gui/WidgetDialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pravix_opt"));
    QApplication::setApplicationDisplayName(QStringLiteral("Оптовая печать через Internet"));
    InstallWidgetDialogs();
    TMainForm form;
    form.show();
    return app.exec();
}
