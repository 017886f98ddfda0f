#pragma once

#include <QElapsedTimer>
#include <QString>
#include <deque>

// What every upload (an order, a special order) tells the user about its bytes: one measure and
// one set of texts, so the main window's panel, the special-order window and pravix-cli agree.

// Where an upload stands, for the progress panel.
struct TUploadProgress {
    int photo = 0;             // photos finished (the Total bar's position)
    int photos = 0;            // photos in the order (the Total bar's maximum)
    QString file;              // the photo being sent, without its extension
    qint64 fileSent = 0;       // bytes of its print file sent so far
    qint64 fileSize = 0;       // bytes of its print file
    qint64 orderSent = 0;      // bytes of the order's print files sent so far
    qint64 orderSize = 0;      // bytes of all print files of the order
    double bytesPerSecond = 0; // rate over the last seconds; 0 while nothing moved
    double secondsLeft = -1;   // estimate for the rest of the order; -1 while unknown
};

// The rate of an upload and the time the rest of its whole order needs. Photos go out one after
// another, each followed by a pause while the lab answers, so the rate is taken over whole photos,
// from one reply to a later one, over the last several seconds: the pauses then count as they do
// in real time, and a line that changes speed is followed instead of being averaged with the
// whole past. Before the first reply it is the rate of the bytes sent so far, and each photo
// still to come is expected to wait for its answer as long as the request before the photos did.
class TTransferMeter {
public:
    // How far back the rate looks, in seconds (at least the last whole photo).
    static constexpr double WindowSeconds = 8.0;

    // Starts the clock as the order's first byte is about to go. answerSeconds: how long the lab
    // took to answer a request just before (the order's opening), the guess for its answer to each
    // photo until the first photo's own answer is in.
    void start(double answerSeconds = 0);
    // Fills progress.bytesPerSecond (0 before anything moved) and progress.secondsLeft (-1 while
    // unknown) from progress.orderSent, orderSize and photo (photos answered so far), now.
    void measure(TUploadProgress& progress);
    // The same at a time of the caller's clock, in seconds since start.
    void measureAt(TUploadProgress& progress, double seconds);

private:
    // One photo from the previous reply (or the start) to its own reply.
    struct Cycle {
        double start;
        double end;
        qint64 bytes;
    };
    QElapsedTimer m_clock;
    std::deque<Cycle> m_cycles; // oldest first, within the window
    double m_answerSeconds = 0;
    int m_photo = 0;          // replies seen
    double m_cycleStart = 0;  // of the photo on its way
    qint64 m_bytesBefore = 0; // order bytes sent before it
};

// The figures of an upload as the user reads them; an empty text is a figure not yet known.
struct TUploadFigures {
    QString fileBytes;  // "Файл: 512,0 КБ из 2,0 МБ" (empty for a file of unknown size)
    QString orderBytes; // "Заказ: 3,0 МБ из 6,0 МБ"
    QString rate;       // "Скорость: 1,0 МБ/с"
    QString timeLeft;   // "Осталось: 3 секунды"
};

TUploadFigures UploadFigures(const TUploadProgress& progress);
