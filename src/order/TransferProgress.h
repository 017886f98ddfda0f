#pragma once

#include "order/Upload.h"

#include <QElapsedTimer>
#include <QString>

// What every upload (an order, a special order) tells the user about its bytes: one measure and
// one set of texts, so the main window's panel, the special-order window and pravix-cli agree.

// Fills progress.bytesPerSecond (average since clock started; 0 before anything moved) and
// progress.secondsLeft (for orderSize at that rate; -1 while unknown) from progress.orderSent.
void MeasureTransfer(TUploadProgress& progress, const QElapsedTimer& clock);

// The figures of an upload as the user reads them; an empty text is a figure not yet known.
struct TUploadFigures {
    QString fileBytes;  // "Файл: 512,0 КБ из 2,0 МБ" (empty for a file of unknown size)
    QString orderBytes; // "Заказ: 3,0 МБ из 6,0 МБ"
    QString rate;       // "Скорость: 1,0 МБ/с"
    QString timeLeft;   // "Осталось: 3 секунды"
};

TUploadFigures UploadFigures(const TUploadProgress& progress);
