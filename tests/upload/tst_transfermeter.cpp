#include "lab/TransferProgress.h"

#include <QtTest>
#include <cmath>

// The meter on synthetic uploads with a clock of the test's own: photos go out in blocks at the
// line's rate and each is followed by the lab's pause before its reply, as on a real line. The
// truth is the time from each block to the end of the last reply.

namespace {

constexpr qint64 Block = 16 * 1024;

struct Event {
    double seconds;
    qint64 orderSent;
    int photo; // photos answered
};

// Blocks of an order of photos × photoBytes sent at firstRate bytes/s until switchAt of the order
// has gone, then at laterRate; pause seconds after each photo. The last event is the end.
QList<Event> schedule(int photos, qint64 photoBytes, double firstRate, double laterRate, double switchAt,
                      double pause) {
    const qint64 orderSize = photos * photoBytes;
    QList<Event> events;
    double t = 0;
    qint64 sent = 0;
    for (int photo = 0; photo < photos; ++photo) {
        for (qint64 done = 0; done < photoBytes;) {
            const qint64 block = std::min(Block, photoBytes - done);
            const double rate = sent < switchAt * orderSize ? firstRate : laterRate;
            t += block / rate;
            done += block;
            sent += block;
            events.append({t, sent, photo});
        }
        t += pause;
        events.append({t, sent, photo + 1});
    }
    return events;
}

} // namespace

class TestTransferMeter : public QObject {
    Q_OBJECT

private slots:
    void estimateFollowsTheLine_data();
    void estimateFollowsTheLine();
    void stalledPhotoKeepsTheRestInView();
};

void TestTransferMeter::estimateFollowsTheLine_data() {
    QTest::addColumn<int>("photos");
    QTest::addColumn<qint64>("photoBytes");
    QTest::addColumn<double>("firstRate");
    QTest::addColumn<double>("laterRate");
    QTest::addColumn<double>("switchAt");
    QTest::addColumn<double>("pause");
    QTest::addColumn<double>("checkFrom"); // share of the order after which the estimate must hold
    QTest::addColumn<double>("opening");   // the answer time of the request before the photos

    // A steady line with many small photos: the pauses between photos belong to the rate.
    QTest::newRow("steady, 500 KB photos")
        << 200 << qint64(500 * 1024) << 1e6 << 1e6 << 1.0 << 0.1 << 0.1 << 0.1;
    // Few large photos on a fast line.
    QTest::newRow("steady, 5 MB photos")
        << 20 << qint64(5000 * 1024) << 10e6 << 10e6 << 1.0 << 0.3 << 0.1 << 0.3;
    // The line halves its speed after a quarter of the order: once a window has passed at the new
    // speed, the estimate is the new speed's, not the average of the whole upload.
    QTest::newRow("line slows down") << 200 << qint64(500 * 1024) << 2e6 << 1e6 << 0.25 << 0.05 << 0.5
                                     << 0.05;
    QTest::newRow("line speeds up") << 200 << qint64(500 * 1024) << 1e6 << 3e6 << 0.25 << 0.05 << 0.5 << 0.05;
    // Ten large photos: at a tenth of the order the first photo's answer is not in yet, and the
    // answer time of the order's opening stands in for it.
    QTest::newRow("first answer still to come")
        << 10 << qint64(5000 * 1024) << 10e6 << 10e6 << 1.0 << 0.3 << 0.1 << 0.3;
}

void TestTransferMeter::estimateFollowsTheLine() {
    QFETCH(int, photos);
    QFETCH(qint64, photoBytes);
    QFETCH(double, firstRate);
    QFETCH(double, laterRate);
    QFETCH(double, switchAt);
    QFETCH(double, pause);
    QFETCH(double, checkFrom);
    QFETCH(double, opening);

    const QList<Event> events = schedule(photos, photoBytes, firstRate, laterRate, switchAt, pause);
    const double end = events.last().seconds;
    TTransferMeter meter;
    meter.start(opening);
    TUploadProgress progress;
    progress.photos = photos;
    progress.orderSize = photos * photoBytes;
    double worst = 0;
    int checked = 0;
    for (const Event& event : events) {
        progress.orderSent = event.orderSent;
        progress.photo = event.photo;
        meter.measureAt(progress, event.seconds);
        const double truth = end - event.seconds;
        if (event.orderSent < checkFrom * progress.orderSize || truth < 1.0)
            continue;
        QVERIFY(progress.secondsLeft >= 0);
        worst = std::max(worst, std::abs(progress.secondsLeft - truth) / truth);
        ++checked;
    }
    QVERIFY(checked > 50);
    QVERIFY2(worst <= 0.10, qPrintable(QStringLiteral("worst error %1 %").arg(worst * 100, 0, 'f', 1)));
}

void TestTransferMeter::stalledPhotoKeepsTheRestInView() {
    // Ten photos of 1 MB went at 1 MB/s; the eleventh stalls half-way.
    TTransferMeter meter;
    meter.start();
    TUploadProgress progress;
    progress.orderSize = 20'000'000;
    for (int photo = 1; photo <= 10; ++photo) {
        progress.photo = photo;
        progress.orderSent = photo * 1'000'000;
        meter.measureAt(progress, photo);
    }
    QCOMPARE(progress.bytesPerSecond, 1e6);
    QCOMPARE(progress.secondsLeft, 10.0);
    progress.orderSent = 10'500'000;
    meter.measureAt(progress, 10.5);
    QCOMPARE(progress.secondsLeft, 9.5);
    // However long the stall, the bytes not yet sent still need their time.
    meter.measureAt(progress, 60);
    QCOMPARE(progress.secondsLeft, 9.5);
}

QTEST_GUILESS_MAIN(TestTransferMeter)
#include "tst_transfermeter.moc"
