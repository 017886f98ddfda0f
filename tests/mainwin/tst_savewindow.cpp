/*
 * Checks saving an order from the main window, both for a customer and in lab mode: which
 * questions and messages appear, where the files end up and what stays in the grid. A test writes
 * entries into the order folder, builds the window through the program's own startup decisions,
 * scripts the answers and presses the button. The window reads the order folder and the lab marker
 * file when it is made, so both must be in place before makeForm. The last test covers choosing
 * the save folder and finding it again at the next start.
 */
#include "DayWatch.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "app/Startup.h"
#include "app/gui/MainU.h"
#include "common/Globals.h"
#include "common/gui/ModalDriver.h"
#include "order/BigFile.h"
#include "order/DPOFU.h"
#include "order/OrderFolder.h"
#include "order/SaveOrder.h"
#include "views/Thumbnail.h"

#include <QDir>
#include <QFileDialog>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

// Makes the missing folders first. It aborts the run on a short write, since a half-written
// fixture would make later checks fail for the wrong reason.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// One order entry as the preparation leaves it, with a real thumbnail.
void writeEntry(const QString& base) {
    // The grid shows this picture, so it has to be a real JPEG, while the print file may be any
    // bytes. An entry comes to three files: .jm, .pic and .jm.dpof.
    QImage thumbnail(40, 30, QImage::Format_RGB32);
    thumbnail.fill(Qt::darkCyan);
    if (!thumbnail.save(base + ".jm", "JPG"))
        qFatal("cannot write %s", qPrintable(base));
    writeFile(base + ".pic", "print file");
    TDPOF().SaveToFile(base + ".jm.dpof");
}

bool gridSettled(TMainForm& form) {
    return QTest::qWaitFor([&] { return !form.OrderView->HasThread() && !form.OrderView->Scanning(); },
                           20000);
}

// Stands in front of the scripted answers and looks at the window when a question comes.
class LookAtQuestion final : public DialogHandler {
public:
    // Installs itself and keeps the handler that stood before, to which everything is passed on.
    // Create it after ScriptedDialogs: it is then destroyed first and puts the scripted handler
    // back while that one still exists.
    explicit LookAtQuestion(std::function<void()> look)
        : m_look(std::move(look)), m_next(SetDialogHandler(this)) {}
    ~LookAtQuestion() override { SetDialogHandler(m_next); }
    int confirm(const QString& message) override {
        // Looks before the answer is given, so the window is seen as it stands behind the open
        // question.
        m_look();
        return m_next->confirm(message);
    }
    void showError(const QString& message) override { m_next->showError(message); }
    void showInfo(const QString& message) override { m_next->showInfo(message); }
    QString getInputString(const QString& caption, const QString& prompt, const QString& defaultText,
                           bool masked) override {
        return m_next->getInputString(caption, prompt, defaultText, masked);
    }
    void openFolder(const QString& folder) override { m_next->openFolder(folder); }

private:
    std::function<void()> m_look;
    // Not owned; it must outlive this object.
    DialogHandler* m_next;
};

} // namespace

class TestSaveWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void saveButtonMovesTheOrder_data();
    void saveButtonMovesTheOrder();
    void cancelledSurnameChangesNothing();
    void labSaveTellsWhatStayed();
    void labSaveSaysThePhotosLeft();
    void folderSelectStoresTheChoice();

private:
    std::unique_ptr<TMainForm> makeForm(bool labMode);

    TestEnv m_env;
};

// Both rows of saveButtonMovesTheOrder expect a folder named Петров1, and the cancelled save
// expects no save folder at all, so earlier results have to go. The marker file and the stored
// path would otherwise carry lab mode and a chosen folder into the next test.
void TestSaveWindow::init() {
    QDir(OrderFolder()).removeRecursively();
    QDir(m_env.root() + "/home/Documents/save").removeRecursively();
    QFile::remove(m_env.systemDir() + "/smaillib32.dll");
    QFile::remove(SavePathIniFile(m_env.dataDir()));
}

// An empty smaillib32.dll in the system folder is enough for lab mode, but it must exist before
// DecideStartup looks. The decisions are applied before the window is built from them, and the
// window is returned only when its grid has settled.
std::unique_ptr<TMainForm> TestSaveWindow::makeForm(bool labMode) {
    if (labMode)
        writeFile(m_env.systemDir() + "/smaillib32.dll", "");
    TStartupDecisions decisions = DecideStartup({});
    // No lab server: the catalog stays empty, which the save does not need.
    decisions.SERVER = "127.0.0.1:1";
    ApplyStartup(decisions);
    auto form = std::make_unique<TMainForm>(decisions);
    form->show();
    form->FormActivate();
    if (!gridSettled(*form))
        qFatal("the grid did not settle");
    return form;
}

void TestSaveWindow::saveButtonMovesTheOrder_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opened");
    QTest::newRow("folder opened") << mrYes << true;
    QTest::newRow("folder not opened") << mrNo << false;
}

void TestSaveWindow::saveButtonMovesTheOrder() {
    QFETCH(int, answer);
    QFETCH(bool, opened);
    writeEntry(OrderFolder() + "IMG_0001");
    auto form = makeForm(false);
    QCOMPARE(form->OrderView->Files().Count(), 1);
    QVERIFY(form->SaveBtn->isEnabled());
    ScriptedDialogs dialogs;
    dialogs.inputAnswers = {"Петров"};
    dialogs.confirmAnswers = {answer};
    // What the window shows behind the closing message.
    int shownBehind = -1;
    // Declared after the scripted dialogs, so it stands in front of them. The -1 set above would
    // remain if no question came, which keeps that case apart from an empty grid.
    const LookAtQuestion behind([&] { shownBehind = form->OrderView->Files().Count(); });
    // The folder's name holds the date of the save. The watch starts before the click, and pick
    // then returns the path for the day on which the file is really there.
    const DayWatch day;
    QTest::mouseClick(form->SaveBtn, Qt::LeftButton);

    QCOMPARE(dialogs.texts("input"), QStringList{"Укажите фамилию заказчика|Фамилия"});
    const QString target = day.pick(
        "yyyyMMdd",
        [&](const QString& d) { return m_env.root() + "/home/Documents/save/" + d + "/Петров1/"; },
        [](const QString& t) { return QFileInfo::exists(t + "IMG_0001.pic"); });
    QVERIFY(!target.isEmpty());
    // The customer is told that the order left the window, where it went, and may go there.
    QCOMPARE(dialogs.texts("confirm"),
             QStringList{"Заказ сохранен!\nЗаказ перенесен из окна программы в папку:\n" + target +
                         "\nОткрыть эту папку?"});
    QVERIFY(dialogs.texts("info").isEmpty());
    // The folder is opened only on Yes, and it is the same one the message names.
    QCOMPARE(dialogs.texts("open"), opened ? QStringList{target} : QStringList{});
    // By then the window no longer shows the photos that left it.
    QCOMPARE(shownBehind, 0);
    QVERIFY(QFileInfo::exists(target + "auth.db"));
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->Files().Count(), 0);
}

void TestSaveWindow::cancelledSurnameChangesNothing() {
    writeEntry(OrderFolder() + "IMG_0001");
    auto form = makeForm(false);
    // No surname is scripted, so the input question ends without one and the save stops there.
    ScriptedDialogs dialogs;
    form->SaveOrder();
    QCOMPARE(dialogs.texts("input").size(), 1);
    // The surname question is the only dialog: stopping brings neither an error nor a closing
    // message.
    QCOMPARE(dialogs.shown.size(), 1);
    QVERIFY(!QFileInfo::exists(m_env.root() + "/home/Documents/save"));
    // The three files of the one entry are still in the order.
    QCOMPARE(QDir(OrderFolder()).entryList(QDir::Files).size(), 3);
}

void TestSaveWindow::labSaveTellsWhatStayed() {
    const QString order = OrderFolder();
    writeEntry(order + "good");
    const QByteArray picture = QByteArray("\xFF\xD8\xFF", 3) + "the full-size picture"; // a JPEG's start
    writeFile(m_env.root() + "/plain.jpg", picture);
    // Only good gets a full-size picture beside it. The entry named lost has none, so the lab save
    // can take the first and must leave the second.
    BigFile::Encipher(m_env.root() + "/plain.jpg", order + "good.jm.big");
    writeEntry(order + "lost");
    auto form = makeForm(true);
    QVERIFY(form->FolderSelectBtn->isVisible());
    const QString base = m_env.root() + "/lab";
    form->SavePath = base;
    ScriptedDialogs dialogs;
    dialogs.inputAnswers = {"Сидоров"};
    const DayWatch day;
    QTest::mouseClick(form->SaveBtn, Qt::LeftButton);

    const QStringList errors = dialogs.texts("error");
    QCOMPARE(errors.size(), 1);
    // Only the start is compared, because the reason given after the file name is not fixed here.
    QVERIFY2(errors.first().startsWith(
                 "Заказ сохранен не полностью. Сохранено снимков: 1. Остались в заказе (1):\n"
                 "lost.jm: "),
             qPrintable(errors.first()));
    QVERIFY(dialogs.texts("info").isEmpty());
    const QString saved = day.pick(
        "yyyyMMdd",
        [&](const QString& d) { return base + "/" + d + "/Сидоров1/Как есть/Глянец/10x15--1/good.jm"; },
        [](const QString& t) { return QFileInfo::exists(t); });
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The picture was enciphered in the order and must come out of the save byte for byte as it
    // was, under the name good.jm.
    QCOMPARE(file.readAll(), picture);
    QVERIFY(gridSettled(*form));
    // What could not be saved stays in the order and in the grid, so the save can be tried again.
    QCOMPARE(form->OrderView->Files().Count(), 1);
    QCOMPARE(QFileInfo(form->OrderView->Files().Strings(0)).fileName(), QStringLiteral("lost.jm"));
}

void TestSaveWindow::labSaveSaysThePhotosLeft() {
    const QString order = OrderFolder();
    writeEntry(order + "good");
    writeFile(m_env.root() + "/plain.jpg", QByteArray("\xFF\xD8\xFF", 3) + "the full-size picture");
    BigFile::Encipher(m_env.root() + "/plain.jpg", order + "good.jm.big");
    auto form = makeForm(true);
    const QString base = m_env.root() + "/lab";
    form->SavePath = base;
    ScriptedDialogs dialogs;
    dialogs.inputAnswers = {"Кузнецов"};
    const DayWatch day;
    QTest::mouseClick(form->SaveBtn, Qt::LeftButton);

    const QString target = day.pick(
        "yyyyMMdd", [&](const QString& d) { return base + "/" + d + "/Кузнецов1/"; },
        [](const QString& t) { return QFileInfo::exists(t + "Как есть/Глянец/10x15--1/good.jm"); });
    QVERIFY(!target.isEmpty());
    // The lab's wording differs from the customer's: it says the photos of the order were moved,
    // not the order itself.
    QCOMPARE(dialogs.texts("confirm"),
             QStringList{"Заказ сохранен!\nСнимки заказа перенесены из окна программы в папку:\n" + target +
                         "\nОткрыть эту папку?"});
    // No answer to the question is scripted here, and the folder must not open by itself.
    QVERIFY(dialogs.texts("open").isEmpty());
    QVERIFY(gridSettled(*form));
    QCOMPARE(form->OrderView->Files().Count(), 0);
}

void TestSaveWindow::folderSelectStoresTheChoice() {
    auto form = makeForm(true);
    const QString before = form->SavePath;
    // The comma, the space and the Cyrillic letters are there on purpose: the path has to come
    // back whole from the ini file.
    const QString chosen = m_env.root() + "/Лаборатория, заказы";
    QVERIFY(QDir().mkpath(chosen));

    // Cancelled: nothing changes.
    DriveModal([](QWidget* window) { qobject_cast<QDialog*>(window)->reject(); });
    QTest::mouseClick(form->FolderSelectBtn, Qt::LeftButton);
    QCOMPARE(form->SavePath, before);
    // Cancelling writes nothing, not even the old path; init() removed the file beforehand.
    QVERIFY(!QFileInfo::exists(SavePathIniFile(m_env.dataDir())));

    DriveModal([this](QWidget* window) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("FolderDlg"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Выбор папки для записи"));
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        dialog->setDirectory(m_env.root());
        dialog->selectFile("Лаборатория, заказы");
        // QFileDialog makes accept() protected while QDialog has it public, hence the cast.
        static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(form->FolderSelectBtn, Qt::LeftButton);
    QCOMPARE(form->SavePath, chosen);
    // The choice must be on disk as well as in the window: "default" would come back if nothing
    // had been stored.
    QCOMPARE(ReadSavePath(m_env.dataDir(), "default"), chosen);
    // A new start has to find the chosen folder without the window that stored it.
    QCOMPARE(DecideStartup({}).SavePath, chosen);
}

QTEST_MAIN(TestSaveWindow)
#include "tst_savewindow.moc"
