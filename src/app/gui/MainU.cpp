#include "MainU.h"

#include "app/AppValues.h"

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    resize(762, 634);
    setWindowTitle(App::MainCaption());
}
