/*
 * Drives the order dialog, the upload panel and a whole send through real widgets, with a local
 * lab server behind the dialog and the send. A modal dialog blocks its caller, so its clicks are
 * handed to DriveModal before it opens. The panel is first tested alone with made-up figures, and
 * the last test joins all the pieces: bill, order dialog, panel and the requests that reach the
 * lab.
 */
#include "Child.h"
#include "LabServer.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "UploadFixtures.h"

#include "common/gui/ModalDriver.h"
#include "lab/gui/OrderU.h"
#include "lab/gui/UploadPanel.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace fixtures;

class TestOrderWindows : public QObject {
    Q_OBJECT

private slots:
    void orderDialog();
    void orderDialogWithoutPlaces();
    void panelShowsProgress();
    void panelRedrawsABurstOfBlocksOnce();
    void sendFromTheWindow();
};

void TestOrderWindows::orderDialog() {
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    // The list of places is already filled when the constructor returns, so the server must be
    // running before the form is made.
    TOrderForm form({lab.server(), demoUser(), {}});
    QCOMPARE(form.windowTitle(), QString("Дополнительная информация о заказе"));
    QVERIFY(form.CheckBox1->isChecked());
    QCOMPARE(form.ComboBox971->count(), 3);
    QCOMPARE(form.ComboBox971->currentText(), QString("Центральный офис, ул. Ленина, 1"));
    QCOMPARE(form.ComboBox971->itemText(2), QString("На дом"));
    QVERIFY(!form.ComboBox971->isEditable());

    form.mmoComment->setPlainText("первая\nвторая");
    form.CheckBox1->setChecked(false);
    form.ComboBox971->setCurrentIndex(1);
    const TOrderChoices choices = form.choices();
    // The editor separates lines with "\n", while the choices carry "\r\n".
    QCOMPARE(choices.comment, QString("первая\r\nвторая"));
    QCOMPARE(choices.place, QString("Пункт выдачи на Садовой"));
    QVERIFY(!choices.correction);
    // The limit also holds for text set by code, not only for typing.
    form.mmoComment->setPlainText(QString(1500, 'x'));
    QCOMPARE(form.mmoComment->toPlainText().size(), TOrderForm::MaxComment);

    // Set up before exec(), which returns only once the dialog is closed. The two buttons end it
    // with 1 and 2, and callers tell them apart by these numbers.
    DriveModal([](QWidget* w) { Child<QPushButton>(*w, "btnToolbarButton971").click(); });
    QCOMPARE(form.exec(), 1);
    DriveModal([](QWidget* w) { Child<QPushButton>(*w, "btnToolbarButton972").click(); });
    QCOMPARE(form.exec(), 2);
    QVERIFY(dialogs.shown.isEmpty());
}

// When the lab fails to give the places, the dialog is still built: one error is shown, the list
// stays empty and so does the chosen place.
void TestOrderWindows::orderDialogWithoutPlaces() {
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab({"--error500", "places.php"});
    TOrderForm form({lab.server(), demoUser(), {}});
    QCOMPARE(form.ComboBox971->count(), 0);
    QCOMPARE(dialogs.texts("error").size(), 1);
    QCOMPARE(form.choices().place, QString());
}

// Feeds fixed figures to a panel without a send, so each label can be compared to the letter.
void TestOrderWindows::panelShowsProgress() {
    UploadPanel panel;
    QCOMPARE(panel.objectName(), QString("Panel4"));
    panel.start("Подсчет размера файлов ...");
    QCOMPARE(panel.Label6->text(), QString("Подсчет размера файлов ..."));
    QCOMPARE(panel.StopBtn->text(), QString("Прервать"));
    QVERIFY(panel.StopBtn->isEnabled());
    panel.StopBtn->click();
    QVERIFY2(!panel.StopBtn->isEnabled(), "pressed once, it goes grey");
    // A new start must give the button back, or a second send could not be stopped.
    panel.start("Подсчет размера файлов ...");
    QVERIFY(panel.StopBtn->isEnabled());
    TUploadProgress p;
    p.photo = 1;
    p.photos = 3;
    p.file = "IMG_0002";
    p.fileSent = 512 * 1024;
    p.fileSize = 2 * 1024 * 1024;
    // 3 of 6 MB is 50%, where photo 1 of 3 would give another share. The file's 512 * 1024 bytes
    // read as 512,0 КБ.
    p.orderSent = 3 * 1024 * 1024;
    p.orderSize = 6 * 1024 * 1024;
    p.bytesPerSecond = 1024 * 1024;
    p.secondsLeft = 3;
    panel.setLabels("Файл : IMG_0002", "Отправка заказа ");
    panel.setProgress(p);
    QCOMPARE(panel.Label4->text(), QString("Файл : IMG_0002"));
    // The bar agrees with the order's bytes, 3 of 6 MB, whatever the count of photos.
    QCOMPARE(panel.Total->text(), QString("50%"));
    QCOMPARE(panel.lblFileBytes->text(), QString("Файл: 512,0 КБ из 2,0 МБ"));
    QCOMPARE(panel.lblOrderBytes->text(), QString("Заказ: 3,0 МБ из 6,0 МБ"));
    QCOMPARE(panel.lblRate->text(), QString("Скорость: 1,0 МБ/с"));
    QCOMPARE(panel.lblTimeLeft->text(), QString("Осталось: 3 секунды"));
    // A negative time means that it is not known; it and a rate of 0 clear their labels, so no old
    // figure stays.
    p.secondsLeft = -1;
    p.bytesPerSecond = 0;
    panel.setProgress(p);
    QVERIFY(panel.lblTimeLeft->text().isEmpty());
    QVERIFY(panel.lblRate->text().isEmpty());
}

// Redrawing for each block would slow a fast send, so the panel shows the first figures at once
// and holds the next ones back until the event loop turns.
void TestOrderWindows::panelRedrawsABurstOfBlocksOnce() {
    UploadPanel panel;
    panel.start("Отправка заказа ");
    TUploadProgress p;
    p.photo = 0;
    p.photos = 2;
    p.file = "IMG_0001";
    p.fileSize = 2 * 1024 * 1024;
    p.orderSize = 4 * 1024 * 1024;
    QStringList shown;
    // A thousand one-kilobyte blocks without a turn of the event loop in between.
    for (int i = 1; i < 1000; ++i) {
        // The last step is 999 KB, short of the 2 MB file, so no step here counts as the file's
        // end.
        p.fileSent = p.orderSent = i * 1024;
        panel.setProgress(p);
        if (shown.isEmpty() || shown.last() != panel.lblOrderBytes->text())
            shown << panel.lblOrderBytes->text();
    }
    QCOMPARE(shown, QStringList{"Заказ: 1,0 КБ из 4,0 МБ"});
    // The latest figures come once the loop turns.
    QTRY_COMPARE(panel.lblOrderBytes->text(), QString("Заказ: 999,0 КБ из 4,0 МБ"));
    // The file's end shows at once.
    p.fileSent = p.orderSent = p.fileSize;
    panel.setProgress(p);
    QCOMPARE(panel.lblFileBytes->text(), QString("Файл: 2,0 МБ из 2,0 МБ"));
}

// Sends two photos as a user would, by clicking through the bill and the order dialog.
void TestOrderWindows::sendFromTheWindow() {
    TestEnv env;
    ScriptedDialogs dialogs;
    LabServer lab;
    const QString folder = OrderFolder();
    addEntry(folder, "a", record("Как есть", "10x15", "Глянец", 1), 200000);
    addEntry(folder, "b", record("Как есть", "10x15", "Глянец", 1), 100000);
    QWidget window;
    UploadPanel* panel = new UploadPanel(&window);
    panel->hide();
    window.show();
    QList<int> positions;
    // Connected before the send, to catch the bar's moves while the flow runs.
    QObject::connect(panel->Total, &QProgressBar::valueChanged, [&](int v) { positions << v; });
    TWindowSendUi ui(&window, {lab.server(), demoUser(), {}}, panel);
    QString billCaption;
    // Starts as true, so the check below fails if the order dialog never opens.
    bool panelUnderDialog = true;
    DriveModal([&](QWidget* bill) {
        billCaption = bill->windowTitle();
        // The driver of the order dialog is set from inside that of the bill, before the click
        // that closes the bill: the next dialog follows from that click.
        DriveModal([&](QWidget* order) {
            panelUnderDialog = panel->isVisible();
            Child<QComboBox>(*order, "ComboBox971").setCurrentIndex(2); // "На дом"
            Child<QCheckBox>(*order, "CheckBox1").setChecked(false);
            Child<QPushButton>(*order, "btnToolbarButton971").click();
        });
        Child<QPushButton>(*bill, "AdvGlowButton1").click();
    });
    SendOrder flow({lab.server(), demoUser(), {}}, QString(), ui);
    const TSendResult result = flow.run(folder, ListOrder(folder));
    QCOMPARE(int(result.outcome), int(TSendOutcome::Completed));
    QCOMPARE(billCaption, QString("Ваш заказ"));
    QVERIFY(!panel->isVisible());
    // No empty panel under the order dialog; at the end the bar stands full with the bytes.
    QVERIFY(!panelUnderDialog);
    QVERIFY(!positions.isEmpty());
    QCOMPARE(positions.last(), panel->Total->maximum());
    QCOMPARE(panel->Total->text(), QString("100%"));
    // 200000 + 100000 bytes are 292.97 KB, shown rounded to one decimal.
    QCOMPARE(panel->lblOrderBytes->text(), QString("Заказ: 293,0 КБ из 293,0 КБ"));
    const QList<LabServer::Request> orders = requestsTo(lab, "rcv3.php");
    QCOMPARE(orders.size(), 3);
    // The third place is home delivery, so the address of the account is sent in its stead.
    QCOMPARE(field(parts(orders[0].body), "ship_to"), QString("ул. Мира, 5"));
    QCOMPARE(field(parts(orders[0].body), "correct"), QString("Нет"));
    QCOMPARE(dialogs.texts("info").size(), 1);
    // A completed send leaves no file in the order folder, hidden ones included.
    QVERIFY(snapshot(folder).isEmpty());
}

// Widgets need the full application object that this macro creates.
QTEST_MAIN(TestOrderWindows)
#include "tst_orderwindows.moc"
