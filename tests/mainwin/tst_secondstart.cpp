#include "LabServer.h"
#include "OrderWindow.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "app/SingleInstance.h"
#include "app/gui/MainU.h"
#include "common/AppValues.h"
#include "common/gui/ModalDriver.h"
#include "order/BatchJournal.h"
#include "order/DPOFU.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "order/PrepareEvents.h"

#include <QDir>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// Photos large enough that preparing a few of them outlasts the window's first look at its events.
// Photos of one colour each; of noise when detailed, so each takes a while to prepare however fast
// the machine.
QStringList writePhotos(const QString& folder, int count, QSize size = {120, 80}, bool detailed = false) {
    QDir().mkpath(folder);
    QStringList paths;
    QRandomGenerator random(count);
    for (int i = 1; i <= count; ++i) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 40 % 360, 200, 200));
        if (detailed)
            for (int y = 0; y < image.height(); ++y)
                random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), image.width());
        const QString path = QStringLiteral("%1/photo_%2.jpg").arg(folder).arg(i, 2, 10, QLatin1Char('0'));
        if (!image.save(path, "JPG", 90))
            qFatal("cannot write %s", qPrintable(path));
        paths << path;
    }
    return paths;
}

// Confirms the bulk dialog with its presets as soon as it opens.
void confirmBulkDialog() {
    DriveModal(
        [](QWidget* dialog) {
            auto* add = dialog->findChild<QPushButton*>("ToolbarButton971");
            QVERIFY(add);
            add->click();
        },
        30000);
}

// The order's entries by base name: a photo added twice shows as photo_01 and photo_01_001.
QStringList entryNames() {
    QStringList names;
    for (const QString& path : ListOrder(OrderFolder()))
        names << QFileInfo(path).completeBaseName();
    return names;
}

QStringList baseNames(const QStringList& paths) {
    QStringList names;
    for (const QString& path : paths)
        names << QFileInfo(path).completeBaseName();
    return names;
}

bool answers(const QString& serverName) {
    QLocalSocket probe;
    probe.connectToServer(serverName);
    return probe.waitForConnected(500);
}

// Closes the window at its first finished photo, as a user would in the middle of a batch.
class CloseOnFirstPhoto : public QObject {
public:
    explicit CloseOnFirstPhoto(TMainForm* form) : m_form(form) { form->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == WM_IMAGE_PREPARED && !m_done) {
            m_done = true;
            m_form->close();
        }
        return false;
    }

private:
    TMainForm* m_form;
    bool m_done = false;
};

} // namespace

class TestSecondStart : public QObject {
    Q_OBJECT

private slots:
    void photosOfSecondStartLandOnce();
    void secondStartWithAFolderAddsItsPhotos();
    void realWindowTakesSecondStart();
    void closeDuringBatchAsksThenOffersRest();
    void killedBatchOfferedAtNextStart();
};

void TestSecondStart::photosOfSecondStartLandOnce() {
    TestEnv env;
    LabServer lab;
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    const QStringList photos = writePhotos(env.root() + "/photos", 3);

    TSingleInstance instance;
    QCOMPARE(instance.StartOrHandOver({}, {}), TSingleInstance::Start::First);
    ScriptedDialogs dialogs; // "one by one?" is answered No: the bulk dialog follows
    const auto form = OpenMainWindow(lab.server());
    instance.SetReceiver([&form](const QStringList& p, const QStringList& a) { form->TakeOverStart(p, a); });

    confirmBulkDialog();
    QProcess second;
    second.start(PravixAppBin(), photos + QStringList{"4711"});
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(entryNames(), baseNames(photos), 30000);
    QCOMPARE(dialogs.texts("confirm"),
             QStringList{QStringLiteral("Добавляется 3 файла. Добавлять по одной с кадрированием?")});
    QCOMPARE(App::Order1C(), QStringLiteral("4711"));
    // Each photo once: three print files, three records.
    QCOMPARE(QDir(OrderFolder()).entryList({"*.pic"}, QDir::Files).size(), 3);
    QCOMPARE(QDir(OrderFolder()).entryList({"*.dpof"}, QDir::Files).size(), 3);
}

void TestSecondStart::secondStartWithAFolderAddsItsPhotos() {
    TestEnv env;
    LabServer lab;
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    const QString folder = env.root() + "/Отпуск";
    const QStringList top = writePhotos(folder, 2);
    const QStringList nested = writePhotos(folder + "/день 2", 1);
    const QString notes = env.root() + "/notes.txt";
    {
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a photo");
    }

    TSingleInstance instance;
    QCOMPARE(instance.StartOrHandOver({}, {}), TSingleInstance::Start::First);
    ScriptedDialogs dialogs; // "one by one?" is answered No: the bulk dialog follows
    const auto form = OpenMainWindow(lab.server());
    instance.SetReceiver([&form](const QStringList& p, const QStringList& a) { form->TakeOverStart(p, a); });

    confirmBulkDialog();
    QProcess second;
    second.start(PravixAppBin(), {folder, notes});
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
    QCOMPARE(second.exitCode(), 0);

    // As a drop of the folder: its photos and those of its sub-folder.
    // The two photo_01 get their own entries, the second with the counter of a unique name.
    QStringList expected = baseNames(top + nested);
    QTRY_COMPARE_WITH_TIMEOUT(entryNames().size(), expected.size(), 30000);
    QStringList names = entryNames().replaceInStrings(QRegularExpression("_\\d{3}$"), QString());
    names.sort();
    expected.sort();
    QCOMPARE(names, expected);
    QCOMPARE(dialogs.texts("confirm"),
             QStringList{QStringLiteral("Добавляется 3 файла. Добавлять по одной с кадрированием?")});
    QCOMPARE(
        dialogs.texts("error"),
        QStringList{QStringLiteral("Эти файлы не добавлены в заказ: программа добавляет фотографии JPEG, "
                                   "PNG, BMP и TIFF (.tif).\n") +
                    notes});
    // Nothing was taken for an order number.
    QVERIFY(App::Order1C().isEmpty());
}

void TestSecondStart::realWindowTakesSecondStart() {
    TestEnv env;
    const QString name = TSingleInstance::ServerName(env.dataDir());
    QProcess first;
    first.start(PravixAppBin(), QStringList{});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(answers(name), 30000);

    const ProcessRun second = RunProcess(PravixAppBin(), {});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(first.state(), QProcess::Running);

    // A window killed leaves its socket behind: the next start is a window of its own again.
    first.kill();
    first.waitForFinished();
    QProcess third;
    third.start(PravixAppBin(), QStringList{});
    QVERIFY(third.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(answers(name), 30000);
    QCOMPARE(third.state(), QProcess::Running);
    third.kill();
    third.waitForFinished();
}

void TestSecondStart::closeDuringBatchAsksThenOffersRest() {
    TestEnv env;
    LabServer lab;
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    // Photos of one colour were all prepared before the window took in the first one's news.
    const QStringList photos = writePhotos(env.root() + "/photos", 8, {3000, 2000}, true);
    {
        ScriptedDialogs dialogs;
        dialogs.confirmAnswers = {mrNo, mrYes}; // all at once; yes, stop and quit
        const auto form = OpenMainWindow(lab.server());
        const CloseOnFirstPhoto closer(form.get());
        confirmBulkDialog();
        form->AddFiles(photos);
        QCOMPARE(dialogs.texts("confirm").value(1),
                 QStringLiteral("Идет обработка фотографий. Остановить обработку и закрыть программу?"));
        QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 30000);
    }
    // Every photo is either in the order or among those the journal names as not prepared.
    const QStringList added = entryNames();
    QVERIFY(!added.isEmpty());
    QVERIFY(added.size() < photos.size());
    const TBatchJournal::Leftover leftover = TBatchJournal::Read(OrderFolder());
    QCOMPARE(leftover.total, photos.size());
    QStringList all = added + baseNames(leftover.unprepared);
    all.sort();
    QCOMPARE(all, baseNames(photos));

    // The next start says so and adds them again, as that batch was set, with no dialog.
    ScriptedDialogs dialogs;
    dialogs.confirmAnswers = {mrYes};
    const auto form = OpenMainWindow(lab.server());
    form->OfferUnfinishedBatch();
    QCOMPARE(
        dialogs.texts("confirm").value(0),
        QStringLiteral("Прошлая обработка фотографий не была завершена: %1 из 8 фотографий не добавлены в "
                       "заказ. Добавить их снова?")
            .arg(8 - added.size()));
    QTRY_COMPARE_WITH_TIMEOUT(entryNames(), baseNames(photos), 60000);
    QVERIFY(!QFile::exists(TBatchJournal::FileName(env.dataDir())));
}

void TestSecondStart::killedBatchOfferedAtNextStart() {
    TestEnv env;
    LabServer lab;
    QVERIFY2(lab.isRunning(), qPrintable(lab.error()));
    const QStringList photos = writePhotos(env.root() + "/photos", 8, {3000, 2000});
    QProcess add;
    add.start(PravixCliBin(), QStringList{"add", "--format", "10x15", "--paper", QStringLiteral("Глянец"),
                                          "--qty", "3", "--fit"} +
                                  photos);
    // The order's folder by its path: OrderFolder() here would take the order for this process
    // while the add may not have it yet, and the clean-up of the kill's leftovers is done then,
    // once a run, before there is anything to clean.
    QTRY_VERIFY_WITH_TIMEOUT(
        !QDir(env.dataDir() + QStringLiteral("order")).entryList({"*.jm"}, QDir::Files).isEmpty(), 30000);
    add.kill();
    add.waitForFinished();
    const int before = int(ListOrder(OrderFolder()).size());

    ScriptedDialogs dialogs;
    dialogs.confirmAnswers = {mrYes};
    const auto form = OpenMainWindow(lab.server());
    form->OfferUnfinishedBatch();
    if (before == photos.size())
        return; // the kill came after the last photo: nothing to offer
    QCOMPARE(
        dialogs.texts("confirm").value(0),
        QStringLiteral("Прошлая обработка фотографий не была завершена: %1 из 8 фотографий не добавлены в "
                       "заказ. Добавить их снова?")
            .arg(photos.size() - before));
    // Afterwards every photo is in the order exactly once, each printed as the killed batch was
    // set (three prints, fitted), not as the window's dialog would preset it.
    QTRY_VERIFY_WITH_TIMEOUT(entryNames().size() >= photos.size() && !form->Busy(), 60000);
    QStringList names = entryNames();
    names.sort();
    QCOMPARE(names, baseNames(photos));
    for (const QString& thumbnail : ListOrder(OrderFolder())) {
        const TDPOF record = TDPOF::LoadFromFile(thumbnail + ".dpof");
        QCOMPARE(record.Qty(), 3);
        QCOMPARE(record.PaperFormat(), QStringLiteral("10x15"));
    }
    QVERIFY(!QFile::exists(TBatchJournal::FileName(env.dataDir())));
}

QTEST_MAIN(TestSecondStart)
#include "tst_secondstart.moc"
