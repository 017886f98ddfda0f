/*
 * Checks the rule that a photo is too small for a print when a side falls below 70 % of the
 * print's, and the marks that follow from it. initTestCase() writes six JPEG files at and just
 * below that limit and keeps their paths and expected verdicts side by side. The rule is first
 * asked with bare sizes, then the same files go through ProcessImages(), the command-line program
 * and DeletePictures(). Those three tests share one order folder, so each empties it before it
 * starts.
 */
#include "ProcessRun.h"
#include "Programs.h"
#include "TestEnv.h"

#include "imaging/LowResolution.h"
#include "order/LowResolutionMark.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "order/ProcessImages.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// 10x15 at 300 dpi is 1205 x 1795 pixels: 70 % of it is 843.5 x 1256.5.
const QSize Print10x15(1205, 1795);

void writePhoto(const QString& path, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    if (!image.save(path, "JPG", 80))
        qFatal("cannot write %s", qPrintable(path));
}

// Gives an empty array when the file cannot be opened, so a mark or record that was not written
// fails the caller's check instead of ending the run.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLowResolution : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rule_data();
    void rule();
    void bulkMarksPhotosThatFallShort_data();
    void bulkMarksPhotosThatFallShort();
    void cliWarnsAndLists();
    void deletingAnEntryTakesItsMark();

private:
    TestEnv m_env;
    QTemporaryDir m_photos;
    // Runs parallel to m_short: entry i of both lists is the same photo. Filled once in
    // initTestCase() and only read after that.
    QStringList m_list;
    QList<bool> m_short;
};

void TestLowResolution::initTestCase() {
    // Each side just at and just below 70 % of the print, upright either way.
    const QList<QPair<QSize, bool>> photos = {{QSize(844, 1257), false}, {QSize(843, 1257), true},
                                              {QSize(844, 1256), true},  {QSize(1257, 844), false},
                                              {QSize(1256, 844), true},  {QSize(1257, 843), true}};
    for (const auto& [size, low] : photos) {
        // The size goes into the name, as in photo_843x1257.jpg, and cliWarnsAndLists() picks the
        // short photos out of the listing by these names.
        const QString path =
            m_photos.filePath(QStringLiteral("photo_%1x%2.jpg").arg(size.width()).arg(size.height()));
        writePhoto(path, size);
        m_list << path;
        m_short << low;
    }
}

void TestLowResolution::rule_data() {
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QSize>("print");
    QTest::addColumn<bool>("low");
    QTest::newRow("portrait at 70 %") << QSize(844, 1257) << Print10x15 << false;
    QTest::newRow("portrait a pixel narrow") << QSize(843, 1257) << Print10x15 << true;
    QTest::newRow("portrait a pixel short") << QSize(844, 1256) << Print10x15 << true;
    // Turned, the print is 1795x1205 and asks for 1256.5 x 843.5, which 1257x844 meets. Against
    // the upright print the height of 844 would fall short of 1256.5.
    QTest::newRow("landscape judged against the turned print") << QSize(1257, 844) << Print10x15 << false;
    QTest::newRow("landscape a pixel narrow") << QSize(1256, 844) << Print10x15 << true;
    QTest::newRow("landscape print, portrait photo") << QSize(844, 1257) << Print10x15.transposed() << false;
    // A square has to meet the longer side's limit whichever way the print lies: 1257 is above
    // 1256.5, 1256 is not.
    QTest::newRow("square photo is not turned") << QSize(1257, 1257) << Print10x15 << false;
    QTest::newRow("square photo a pixel short") << QSize(1256, 1256) << Print10x15 << true;
    // 15x21 is 1795 x 2480: 70 % of 2480 is exactly 1736.
    QTest::newRow("exactly 70 %") << QSize(1257, 1736) << QSize(1795, 2480) << false;
    // 1735 is one below the limit of 1736; the width of 1257 passes against 1256.5, so the height
    // alone decides.
    QTest::newRow("below exactly 70 %") << QSize(1257, 1735) << QSize(1795, 2480) << true;
    QTest::newRow("big photo") << QSize(6000, 4000) << QSize(3602, 4795) << false;
    // A default QSize is -1 x -1, which lies below these limits, yet an unknown size must not
    // count as low.
    QTest::newRow("unknown size") << QSize() << Print10x15 << false;
}

void TestLowResolution::rule() {
    QFETCH(QSize, photo);
    QFETCH(QSize, print);
    QFETCH(bool, low);
    QCOMPARE(IsLowResolution(photo, print), low);
}

void TestLowResolution::bulkMarksPhotosThatFallShort_data() {
    QTest::addColumn<int>("cropMode");
    QTest::newRow("fit") << 0;
    QTest::newRow("crop") << 1;
}

void TestLowResolution::bulkMarksPhotosThatFallShort() {
    QFETCH(int, cropMode);
    ClearOrder(OrderFolder());
    const TPrepareSummary summary = ProcessImages(m_list, "Глянец", "10x15", cropMode, 1, nullptr, 2);
    QCOMPARE(summary.failed(), 0);
    QCOMPARE(summary.results.size(), m_list.size());
    QByteArray record;
    for (const TPrepareResult& result : summary.results) {
        // The verdict is looked up through the index the result carries, not through its place in
        // the results list.
        const bool low = m_short.at(result.index);
        QCOMPARE(result.lowResolution, low);
        const QString thumbnail =
            QFileInfo(result.printFile).path() + '/' + QFileInfo(result.printFile).completeBaseName() + ".jm";
        QCOMPARE(HasLowResolutionMark(thumbnail), low);
        if (low)
            QVERIFY(readAll(LowResolutionMarkPath(thumbnail)).contains("print=1205x1795"));
        // The record is the same for every photo of the batch: the mark is never in it.
        const QByteArray dpof = readAll(thumbnail + ".dpof");
        // An empty read has to fail here; otherwise record would stay empty and the comparison
        // below would prove nothing.
        QVERIFY(!dpof.isEmpty());
        if (record.isEmpty())
            record = dpof;
        QCOMPARE(dpof, record);
    }
    QCOMPARE(LowResolutionEntries(ListOrder(OrderFolder())).size(), int(m_short.count(true)));
}

void TestLowResolution::cliWarnsAndLists() {
    ClearOrder(OrderFolder());
    const ProcessRun add = RunProcess(
        PravixCliBin(), QStringList{"add", "--format", "10x15", "--paper", "Глянец", "--fill"} + m_list);
    QCOMPARE(add.exitCode, 0);
    QCOMPARE(QString::fromUtf8(add.out).count('\n'), m_list.size());
    QStringList warned;
    for (const QString& line : QString::fromUtf8(add.err).split('\n', Qt::SkipEmptyParts)) {
        QCOMPARE(line.section('\t', 1), LowResolutionWarning);
        QVERIFY2(line.section('\t', 1).startsWith(QStringLiteral("Разрешение")), qPrintable(line));
        warned << line.section('\t', 0, 0);
    }
    QStringList expected;
    for (int i = 0; i < m_list.size(); ++i)
        if (m_short.at(i))
            expected << m_list.at(i);
    QCOMPARE(warned, expected);

    const ProcessRun list = RunProcess(PravixCliBin(), {"list"});
    QCOMPARE(list.exitCode, 0);
    int marked = 0;
    for (const QString& line : QString::fromUtf8(list.out).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        const bool low = fields.value(0) == "photo_843x1257.jm" || fields.value(0) == "photo_844x1256.jm" ||
                         fields.value(0) == "photo_1256x844.jm" || fields.value(0) == "photo_1257x843.jm";
        // QCOMPARE leaves the test when it fails, so fields.at(2) below is read only when there
        // are three fields.
        QCOMPARE(fields.size(), low ? 3 : 2);
        if (low) {
            QCOMPARE(fields.at(2), LowResolutionListMark);
            QVERIFY2(fields.at(2).contains(QStringLiteral("разрешени")), qPrintable(line));
            ++marked;
        }
    }
    // Without this count an empty listing would pass, as the loop would have nothing to check.
    QCOMPARE(marked, 4);
}

void TestLowResolution::deletingAnEntryTakesItsMark() {
    ClearOrder(OrderFolder());
    // Photo 1 is 843x1257, one pixel too narrow, so its entry gets a mark.
    ProcessImages({m_list.at(1)}, "Глянец", "10x15", 1, 1, nullptr, 1);
    const QStringList entries = ListOrder(OrderFolder());
    QCOMPARE(entries.size(), 1);
    QVERIFY(HasLowResolutionMark(entries.first()));
    QCOMPARE(DeletePictures(entries), QStringList());
    QVERIFY(QDir(OrderFolder()).isEmpty());
}

QTEST_GUILESS_MAIN(TestLowResolution)
#include "tst_lowresolution.moc"
