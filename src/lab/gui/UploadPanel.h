#pragma once

#include "lab/Upload.h"

#include <QWidget>

class QLabel;
class UpdateThrottle;
class QProgressBar;
class QPushButton;

// The upload panel of the main window ("Panel4"): the file being sent (Label4), the stage
// (Label6), the share of the order's bytes sent (Total), the bytes of the file and of the order
// sent so far, the rate and the time left, and StopBtn ("Прервать"), which goes grey once pressed.
class UploadPanel : public QWidget {
    Q_OBJECT
public:
    explicit UploadPanel(QWidget* parent = nullptr);

    // A new upload: empty figures, the stage text in Label6, StopBtn enabled.
    void start(const QString& status);
    void setLabels(const QString& file, const QString& status);
    // Shows progress; the figures are redrawn at most about ten times a second, the latest last.
    void setProgress(const TUploadProgress& progress);

    QLabel* Label4 = nullptr;
    QLabel* Label6 = nullptr;
    QProgressBar* Total = nullptr;
    QLabel* lblFileBytes = nullptr;
    QLabel* lblOrderBytes = nullptr;
    QLabel* lblRate = nullptr;
    QLabel* lblTimeLeft = nullptr;
    QPushButton* StopBtn = nullptr;

private:
    void showProgress();

    TUploadProgress m_progress;
    UpdateThrottle* m_throttle;
};
