#pragma once

#include "order/Upload.h"

#include <QWidget>

class QLabel;
class QProgressBar;

// Russian word form for a count: one (1, 21, ...), few (2-4, 22-24, ...) or many (0, 5-20, ...).
QString RussianPlural(qint64 n, const QString& one, const QString& few, const QString& many);
// "512 байт", "1,5 КБ", "12,3 МБ".
QString FormatBytes(qint64 bytes);
// "850,0 КБ/с".
QString FormatRate(double bytesPerSecond);
// "45 секунд", "2 минуты 5 секунд", "1 час 3 минуты"; rounded up to whole seconds.
QString FormatTimeLeft(double seconds);

// The upload panel of the main window ("Panel4"): the file being sent (Label4), the stage
// (Label6), the photos done (Total), the bytes of the file and of the order sent so far, the rate
// and the time left.
class UploadPanel : public QWidget {
    Q_OBJECT
public:
    explicit UploadPanel(QWidget* parent = nullptr);

    // A new upload: empty figures, the stage text in Label6.
    void start(const QString& status);
    void setLabels(const QString& file, const QString& status);
    void setProgress(const TUploadProgress& progress);

    QLabel* Label4 = nullptr;
    QLabel* Label6 = nullptr;
    QProgressBar* Total = nullptr;
    QLabel* lblFileBytes = nullptr;
    QLabel* lblOrderBytes = nullptr;
    QLabel* lblRate = nullptr;
    QLabel* lblTimeLeft = nullptr;
};
