#pragma once

#include <QMainWindow>

// The program's main window: the order grid and the commands around it.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
};
