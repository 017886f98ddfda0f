/*
 * Checks the Russian noun form that follows a count, and the text shown for byte sizes, transfer
 * rates and remaining time.
 */
#include "common/RussianFormat.h"

#include <QtTest>

class TestRussianFormat : public QObject {
    Q_OBJECT

private slots:
    void plural_data();
    void plural();
    void figures_data();
    void figures();
};

void TestRussianFormat::plural_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("word");
    // A last digit of 1 takes the first form, except after a ten, as in 11.
    for (int n : {1, 21, 101, 1001})
        QTest::addRow("%d", n) << n << "секунда";
    for (int n : {2, 3, 4, 22, 104})
        QTest::addRow("%d", n) << n << "секунды";
    // 11 to 14 take the third form whatever their last digit, also after hundreds, as in 111.
    for (int n : {0, 5, 11, 12, 14, 19, 20, 111, 112})
        QTest::addRow("%d", n) << n << "секунд";
}

void TestRussianFormat::plural() {
    QFETCH(int, n);
    QFETCH(QString, word);
    QCOMPARE(RussianPlural(n, "секунда", "секунды", "секунд"), word);
}

void TestRussianFormat::figures_data() {
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1 byte") << FormatBytes(1) << "1 байт";
    QTest::newRow("3 bytes") << FormatBytes(3) << "3 байта";
    QTest::newRow("512 bytes") << FormatBytes(512) << "512 байт";
    QTest::newRow("KB") << FormatBytes(1536) << "1,5 КБ";
    // 300 KB is 0.29 of a megabyte, so 12.29 is rounded to 12,3.
    QTest::newRow("MB") << FormatBytes(12 * 1024 * 1024 + 300 * 1024) << "12,3 МБ";
    QTest::newRow("rate") << FormatRate(850 * 1024) << "850,0 КБ/с";
    // Seconds are rounded up: 44.2 gives 45, and 0.3 gives 1 rather than 0.
    QTest::newRow("seconds") << FormatTimeLeft(44.2) << "45 секунд";
    QTest::newRow("one second") << FormatTimeLeft(0.3) << "1 секунда";
    QTest::newRow("minutes and seconds") << FormatTimeLeft(125) << "2 минуты 5 секунд";
    QTest::newRow("whole minutes") << FormatTimeLeft(60) << "1 минута";
    // From an hour on the seconds are dropped: of 3790 seconds the last 10 are not shown.
    QTest::newRow("hours") << FormatTimeLeft(3600 + 3 * 60 + 10) << "1 час 3 минуты";
    QTest::newRow("nothing left") << FormatTimeLeft(0) << "0 секунд";
}

void TestRussianFormat::figures() {
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

QTEST_GUILESS_MAIN(TestRussianFormat)
#include "tst_russianformat.moc"
