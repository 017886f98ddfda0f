/*
 * Checks that the window and Qt's own file dialogs speak Russian once the translations are
 * installed: plural forms in the question before adding, and labels, sizes and dates in the file
 * and folder choosers. The translations go in once, before any window is made, and the photo
 * folder is made anew before each test. Dialog texts are collected while the modal dialog is open
 * and compared after it has closed.
 */
#include "Child.h"
#include "LabServer.h"
#include "OrderWindow.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "app/gui/MainU.h"
#include "common/gui/ModalDriver.h"
#include "common/gui/Translations.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"

#include <QAbstractProxyModel>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QRegularExpression>
#include <QtTest>

namespace {

// What a file-open dialog shows of one file in its detail columns.
struct Columns {
    QString size;
    QString date;
};

// Reads the cells through the dialog's proxy model, since the proxy's text is what the view shows.
// The columns stay empty if there is no proxy, if its source is no file system model, or while the
// model has not read the file yet, so callers have to wait for a size.
Columns columnsOf(QFileDialog& dialog, const QString& path) {
    Columns shown;
    QAbstractProxyModel* proxy = dialog.proxyModel();
    if (!proxy)
        return shown;
    const auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    if (!files)
        return shown;
    const QModelIndex source = files->index(path);
    // In QFileSystemModel column 1 is the size and column 3 the date of change.
    shown.size = proxy->mapFromSource(source.siblingAtColumn(1)).data().toString();
    shown.date = proxy->mapFromSource(source.siblingAtColumn(3)).data().toString();
    return shown;
}

} // namespace

class TestRussianWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void addQuestionCountsInRussian_data();
    void addQuestionCountsInRussian();
    void fileDialogsSpeakRussian();

private:
    TestEnv m_env;
    LabServer m_lab;
};

void TestRussianWindow::initTestCase() {
    QVERIFY2(m_lab.isRunning(), qPrintable(m_lab.error()));
    // As the program does at start.
    QVERIFY(InstallRussianTranslations(*qApp));
}

// The question counts the files in the folder, so the photos of the previous row must be gone:
// after the row of 50, leftovers would spoil any smaller number.
void TestRussianWindow::init() {
    QDir(m_env.root() + "/photos").removeRecursively();
    QDir().mkpath(m_env.root() + "/photos");
}

// 1 and 21 share the singular, 3 takes the form for two to four, 5 and 50 the last one.
void TestRussianWindow::addQuestionCountsInRussian_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("question");
    QTest::newRow("1") << 1 << "Добавляется 1 файл. Добавлять по одной с кадрированием?";
    QTest::newRow("3") << 3 << "Добавляется 3 файла. Добавлять по одной с кадрированием?";
    QTest::newRow("5") << 5 << "Добавляется 5 файлов. Добавлять по одной с кадрированием?";
    QTest::newRow("21") << 21 << "Добавляется 21 файл. Добавлять по одной с кадрированием?";
    QTest::newRow("50") << 50 << "Добавляется 50 файлов. Добавлять по одной с кадрированием?";
}

void TestRussianWindow::addQuestionCountsInRussian() {
    QFETCH(int, count);
    QFETCH(QString, question);
    const QString folder = m_env.root() + "/photos";
    // The question comes before any photo is read: names are enough.
    for (int i = 0; i < count; ++i)
        QVERIFY(QFile(QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(i)).open(QIODevice::WriteOnly));
    ScriptedDialogs dialogs;
    // Cancel ends the adding at the question, so the empty files are never opened as pictures and
    // the order must still be empty afterwards.
    dialogs.confirmAnswers = {mrCancel};
    const auto form = OpenMainWindow(m_lab.server());
    // The folder itself is dropped, not its files, so the number in the question also shows that
    // its contents were found.
    form->drop1Drop({folder});
    QCOMPARE(dialogs.texts("confirm"), QStringList{question});
    QVERIFY(ListOrder(OrderFolder()).isEmpty());
}

void TestRussianWindow::fileDialogsSpeakRussian() {
    const QString folder = m_env.root() + "/photos";
    const QString photo = folder + "/IMG_0001.jpg";
    {
        QFile file(photo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 1536 bytes are exactly 1.5 units of 1024, so the size column has to show a fraction and
        // with it the Russian decimal comma.
        file.write(QByteArray(1536, 'x'));
    }
    ScriptedDialogs dialogs;
    TStartupDecisions decisions;
    // Makes the lab's folder button part of this window, for the folder chooser opened at the end.
    decisions.FolderSelectBtnVisible = true;
    const auto form = OpenMainWindow(m_lab.server(), decisions);

    QString filter, typeLabel, cancel;
    Columns shown;
    // Set up before SelectPhotosClick, which does not return until the dialog closes. The texts
    // are copied out because the dialog may be gone by the time they are compared.
    DriveModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        dialog->setDirectory(folder);
        filter = dialog->nameFilters().value(0);
        typeLabel = Child<QLabel>(*w, "fileTypeLabel").text();
        cancel = dialog->labelText(QFileDialog::Reject);
        // The file system model reads folders in the background, so the row fills some time after
        // setDirectory.
        QVERIFY(QTest::qWaitFor([&] { return !columnsOf(*dialog, photo).size.isEmpty(); }, 10000));
        shown = columnsOf(*dialog, photo);
        dialog->reject();
    });
    form->SelectPhotosClick();
    QVERIFY2(filter.startsWith(QStringLiteral("Все (*.jpg *.png")), qPrintable(filter));
    QCOMPARE(typeLabel, QStringLiteral("Типы файлов:"));
    QCOMPARE(cancel, QStringLiteral("Отмена"));
    QCOMPARE(shown.size, QStringLiteral("1,5 КБ"));
    // Only the shape is checked, day.month.year and then the time, because the file was made just
    // now and its date differs with each run.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4} \\d{1,2}:\\d{2}$"))
                 .match(shown.date)
                 .hasMatch(),
             qPrintable(shown.date));

    // The lab's folder chooser.
    QString field;
    DriveModal([&](QWidget* w) {
        QCOMPARE(w->objectName(), QStringLiteral("FolderDlg"));
        field = Child<QLabel>(*w, "fileNameLabel").text();
        qobject_cast<QDialog*>(w)->reject();
    });
    form->SavePathSelect();
    QCOMPARE(field, QStringLiteral("Папка:"));
    QVERIFY(dialogs.shown.isEmpty());
}

QTEST_MAIN(TestRussianWindow)
#include "tst_russianwindow.moc"
