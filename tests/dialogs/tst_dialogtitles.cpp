/*
 * Opens each listed dialog by the same route as the program and checks that its frame is wide
 * enough for the whole title. The data function stores a title and a callable per row, and nothing
 * opens until the test calls it. The test queues a script that notes title and width and closes
 * the dialog, then runs the callable, which blocks until then. The order form needs the lab server
 * started in initTestCase().
 */
#include "LabServer.h"
#include "TestEnv.h"
#include "common/Dialogs.h"
#include "common/gui/ModalDriver.h"
#include "common/gui/WidgetDialogs.h"
#include "imaging/gui/AllAddDlgU.h"
#include "imaging/gui/QtyDlgU.h"
#include "lab/gui/OptionU.h"
#include "lab/gui/OrderU.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>
#include <array>
#include <functional>

namespace {

// The narrowest a window may be for its title bar to show Title whole: the title in bold
// title-bar type, the window's icon and three buttons (each as wide as the bar is high), and a
// margin on either side.
int titleBarNeeds(const QString& title) {
    // Measured in the font of an inner window's title bar. For a text height of 18 the bar is 28
    // high, so a title 200 wide needs 200 + 4 * 28 + 16 = 328.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int barHeight = QFontMetrics(font).height() + 10;
    return QFontMetrics(font).horizontalAdvance(title) + 4 * barHeight + 2 * 8;
}

} // namespace

using Opener = std::function<void()>;

// Lets a callable be stored as a column of the test data and fetched again.
Q_DECLARE_METATYPE(Opener)

// Every dialog is at least as wide as its title: a cut title ("Количе… пляров") reads as a fault.
class TestDialogTitles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void dialogIsAsWideAsItsTitle_data();
    void dialogIsAsWideAsItsTitle();

private:
    TestEnv m_env;
    std::unique_ptr<LabServer> m_lab;
};

// Qt Test calls this before any data function, so the server address is known when the rows are
// built.
void TestDialogTitles::initTestCase() {
    InstallWidgetDialogs();
    m_lab = std::make_unique<LabServer>();
    QVERIFY2(m_lab->isRunning(), qPrintable(m_lab->error()));
}

void TestDialogTitles::dialogIsAsWideAsItsTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<Opener>("open");
    const auto run = [](auto* dialog) {
        // exec() returns once the script has closed the dialog, so deleting it here is in order.
        dialog->exec();
        delete dialog;
    };
    QTest::newRow("quantity") << "Количество экземпляров" << Opener([run] { run(new TQtyDlg); });
    QTest::newRow("surname") << "Укажите фамилию заказчика" << Opener([] {
        GetInputString("Укажите фамилию заказчика", "Фамилия", QString());
    });
    QTest::newRow("settings lock") << "Введите пароль" << Opener([] {
        GetInputString("Введите пароль", "Пароль", QString(), true);
    });
    QTest::newRow("information, short text") << "Информация" << Opener([] { ShowInfo("Заказ сохранен!"); });
    QTest::newRow("error, short text") << "Ошибка" << Opener([] { ShowError("Нет"); });
    QTest::newRow("question, short text") << "Подтверждение операции" << Opener([] { Confirm("Да?"); });
    QTest::newRow("bulk settings") << "Добавить все снимки" << Opener([run] { run(new TAllAddDlg); });
    QTest::newRow("settings") << "Настройки программы" << Opener([run] { run(new TOptionForm); });
    // Copied into the callable, which runs after this function has returned.
    const QString server = m_lab->server();
    QTest::newRow("order") << "Дополнительная информация о заказе" << Opener([run, server] {
        std::array<QString, 6> user;
        user[4] = LabServer::DemoEmail;
        user[5] = LabServer::DemoPassword;
        run(new TOrderForm(TLabAccess{server, user, {}}));
    });
}

void TestDialogTitles::dialogIsAsWideAsItsTitle() {
    QFETCH(QString, title);
    QFETCH(Opener, open);
    QString shownTitle;
    int width = 0;
    DriveModal([&](QWidget* dialog) {
        // Title and width are taken before close(), as the dialog may be deleted by the time
        // open() returns.
        shownTitle = dialog->windowTitle();
        width = dialog->frameGeometry().width();
        dialog->close();
    });
    open();
    QCOMPARE(shownTitle, title);
    QVERIFY2(width >= titleBarNeeds(title),
             qPrintable(QStringLiteral("%1 < %2").arg(width).arg(titleBarNeeds(title))));
}

QTEST_MAIN(TestDialogTitles)
#include "tst_dialogtitles.moc"
