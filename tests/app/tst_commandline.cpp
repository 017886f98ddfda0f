/*
 * Checks how SplitCommandLine divides raw command line arguments into photos and remaining
 * arguments. The table gives arguments, the expected number of photos and the expected rest;
 * split() runs once per row against a fresh temporary folder. A separate test covers a file name
 * whose bytes are not valid UTF-8.
 */
#include "TestEnv.h"
#include "app/CommandLine.h"
#include "common/RawFileNames.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void photoWithWindowsName();
};

void TestCommandLine::split_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("photos");
    QTest::addColumn<QStringList>("rest");
    QTest::newRow("nothing") << QStringList{} << 0 << QStringList{};
    QTest::newRow("order number") << QStringList{"А-1234"} << 0 << QStringList{"А-1234"};
    QTest::newRow("one photo") << QStringList{"@a.jpg"} << 1 << QStringList{};
    QTest::newRow("photos and number") << QStringList{"@a.jpg", "77", "@b.png"} << 2 << QStringList{"77"};
    // No file of this name is created in split(), so the argument has to come back unchanged.
    QTest::newRow("missing file is an argument")
        << QStringList{"@missing.jpg"} << 0 << QStringList{"@missing.jpg"};
    // The window adds a folder's photos and tells of a file it cannot use.
    QTest::newRow("folder is to add") << QStringList{"@"} << 1 << QStringList{};
    QTest::newRow("non-image file is to refuse") << QStringList{"@notes.txt"} << 1 << QStringList{};
    QTest::newRow("number naming a file is an argument")
        << QStringList{"@a.jpg", "@4711"} << 1 << QStringList{"@4711"};
}

void TestCommandLine::split() {
    QFETCH(QStringList, args);
    QFETCH(int, photos);
    QFETCH(QStringList, rest);
    QTemporaryDir dir;
    // Each file is created empty and closed at once, so the expected photos cannot depend on
    // picture contents.
    for (const char* name : {"a.jpg", "b.png", "notes.txt", "4711"})
        QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
    // "@" stands for the temporary folder, whose name the table cannot know.
    auto expand = [&](QString s) { return s.replace('@', dir.path() + '/'); };
    QList<QByteArray> raw;
    for (const QString& a : args)
        raw << RawPathOf(expand(a)); // as Platform::rawArguments gives them
    const TCommandLine line = SplitCommandLine(raw);
    // Photos are compared by number only, the remaining arguments by text and order.
    QCOMPARE(line.photos.size(), photos);
    QStringList expected;
    for (const QString& r : rest)
        expected << expand(r);
    QCOMPARE(line.arguments, expected);
}

void TestCommandLine::photoWithWindowsName() {
#ifdef Q_OS_WIN
    QSKIP("Windows names files in UTF-16: no name is undecodable there");
#endif
    TestEnv env;
    QTemporaryDir dir;
    // 0xD4 opens a two-byte UTF-8 sequence that 0xEE cannot continue, so the name does not decode
    // as UTF-8. The four bytes must come back as the four letters expected below.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/\xD4\xEE\xF2\xEE.jpg";
    // Opened with fopen to pass the bytes as they are; QFile would take a QString and encode it
    // again.
    FILE* f = std::fopen(raw.constData(), "wb");
    QVERIFY(f);
    std::fclose(f);
    const TCommandLine line = SplitCommandLine({raw});
    QCOMPARE(line.photos.size(), 1);
    QCOMPARE(QFileInfo(line.photos.first()).fileName(), QStringLiteral("Фото.jpg"));
    QVERIFY(line.arguments.isEmpty());
}

// Needs no display, as it creates only a QCoreApplication. The moc include follows because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
