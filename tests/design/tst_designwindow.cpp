/*
 * Drives the special-order window as a customer would, pressing its buttons and answering its
 * dialogs, then checks both what the window shows and which requests reached a test lab server.
 * initTestCase runs first and fills what the tests share: the price list behind demoPriceList()
 * and the files in a temporary folder. Each test then starts a LabServer of its own, with flags
 * for the behaviour it wants, and gets its window from makeWindow, from ShowDesignOrder or through
 * the main window. A click that opens a modal dialog returns only once that dialog is closed, so
 * DriveModal handlers and scripted answers must be in place before the click.
 */
#include "Child.h"
#include "DesignFixtures.h"
#include "LabServer.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"

#include "app/gui/MainU.h"
#include "common/AppValues.h"
#include "common/gui/ModalDriver.h"
#include "imaging/gui/BlurOverlay.h"
#include "lab/gui/DesignU.h"
#include "views/ThumbLine.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace fixtures;

namespace {

// The demo price list, loaded once from a lab that behaves.
TPriceList& demoPriceList() {
    // The list is returned by reference so that initTestCase can assign to it. Until that has run
    // the list is empty, and a window made from it would have no groups to select.
    static TPriceList list;
    return list;
}

// A window sending to lab, with the demo price list.
std::unique_ptr<TDesignOrder> makeWindow(const LabServer& lab, bool isMorvik = false, bool isZoradu = false) {
    // InitPrice comes after the list is set, because it fills the group and product lists from it.
    // The tests declare the lab before the window, so the window is destroyed first and never
    // outlives the server it talks to.
    auto form = std::make_unique<TDesignOrder>(demoAccess(lab), isMorvik, isZoradu);
    form->PriceList = demoPriceList();
    form->InitPrice();
    form->show();
    return form;
}

// The group has to come first: changing it refills lstProduct, so a product row set earlier would
// apply to the previous group's products.
void select(TDesignOrder& form, int group, int product) {
    form.lstHeader->setCurrentRow(group);
    form.lstProduct->setCurrentRow(product);
}

// Accepts the order dialog with the second pickup place and a comment.
void acceptOrderDialog() {
    // Only arms the handler. The dialog appears later, when the caller clicks Button2 and the
    // question about sending has been answered with yes, so call this just before that click.
    DriveModal([](QWidget* order) {
        Child<QComboBox>(*order, "ComboBox971").setCurrentIndex(1);
        Child<QPlainTextEdit>(*order, "mmoComment").setPlainText("до пятницы");
        Child<QPushButton>(*order, "btnToolbarButton971").click();
    });
}

// Drops the folder, which differs from run to run because the files live in a temporary directory.
QStringList fileNames(const QStringList& paths) {
    QStringList names;
    for (const QString& path : paths)
        names << QFileInfo(path).fileName();
    return names;
}

} // namespace

// Qt Test runs initTestCase before the other slots and pairs each "_data" slot with the test of
// the same name, calling that test once per row. The remaining tests depend on initTestCase but
// not on one another, so one can be run alone.
class TestDesignWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void layoutAndPriceList();
    void editions();
    void emptyFileFillsTheBar();
    void chooseFilesThroughTheDialog();
    void sendFromTheWindow();
    void stopInTheWindow();
    void refusalsKeepTheWindowOpen_data();
    void refusalsKeepTheWindowOpen();
    void checksBeforeSending();
    void collidingNamesRefusedWhenChosen_data();
    void collidingNamesRefusedWhenChosen();
    void keyboardDuringTheSend();
    void zoraduPhotobookCountStopsTheSend();
    void zoraduMetrikaAndMagnet();
    void priceUnderACommaLocale_data();
    void priceUnderACommaLocale();
    void accountingOrderEndsTheProgram();
    void priceListFailuresOpenNoWindow();
    void mainWindowOpensTheSpecialOrder();
    void mainWindowEndsAfterAnAccountingOrder();

private:
    // Created in initTestCase and kept as a member, so the environment lasts for the whole run and
    // not just for the set-up.
    std::unique_ptr<TestEnv> m_env;
    QTemporaryDir m_dir;
    // Paths of page00.txt to page79.txt inside m_dir, in that order. Tests that need some number
    // of photos take them from the front.
    QStringList m_files;
};

void TestDesignWindow::initTestCase() {
    m_env = std::make_unique<TestEnv>();
    LabServer lab;
    // This lab is gone when the function returns. The tests can still use the list, as it has been
    // stored in demoPriceList() by then.
    demoPriceList() = LoadFullPrice(demoAccess(lab));
    // All three names have five characters, so each file gets the size 2000 + 5 * 1000 = 7000.
    // That is well above the 10 used for the page files.
    for (const char* name : {"A.jpg", "B.txt", "C.png"})
        writeNoise(m_dir.filePath(name), 2000 + int(qstrlen(name)) * 1000);
    for (int i = 0; i < 80; ++i)
        m_files << m_dir.filePath(QString("page%1.txt").arg(i, 2, 10, QChar('0')));
    for (const QString& file : std::as_const(m_files))
        writeNoise(file, 10);
}

void TestDesignWindow::layoutAndPriceList() {
    LabServer lab;
    auto form = makeWindow(lab);
    QCOMPARE(form->windowTitle(), QString("Спецзаказ"));
    QStringList labels;
    for (const QLabel* label : form->findChildren<QLabel*>())
        labels << label->text();
    for (const char* text : {"Фотографии к заказу", "Раздел прайс листа", "Позиции прайс листа", "Цена",
                             "Количество", "Описание заказа", "Всего передано"})
        QVERIFY2(labels.contains(text), text);
    QCOMPARE(form->Button1->text(), QString("Выбрать фотографии"));
    QCOMPARE(form->Button2->text(), QString("Отправить заказ"));
    QCOMPARE(form->Button3->text(), QString("Отмена"));
    QCOMPARE(form->GroupBox1->title(), QString("Идет передача заказа"));
    QVERIFY(form->GroupBox1->isHidden());
    QCOMPARE(form->Images->ThumbSize(), 100);
    QCOMPARE(form->edPrice->decimals(), 2);
    QCOMPARE(form->edPrice->singleStep(), 0.1);
    QCOMPARE(form->edQty->minimum(), 1);
    QCOMPARE(form->edQty->maximum(), 100);
    QCOMPARE(form->edQty->value(), 1);
    QCOMPARE(form->ProgressBar1->maximum(), 100);

    // The first group and its first product are selected from the start, with the price already
    // filled in: 1500.0. Moving to group 1 shows 150.0 before any product is picked there, so a
    // change of group also selects a product and updates the price.
    QCOMPARE(form->lstHeader->count(), 4);
    QCOMPARE(form->lstHeader->currentRow(), 0);
    QCOMPARE(form->lstProduct->count(), 2);
    QCOMPARE(form->lstProduct->currentRow(), 0);
    QCOMPARE(form->edPrice->value(), 1500.0);
    form->lstHeader->setCurrentRow(1);
    QCOMPARE(form->lstProduct->count(), 3);
    QCOMPARE(form->lstProduct->item(2)->text(), QString("Футболка с фотографией"));
    QCOMPARE(form->edPrice->value(), 150.0);
    form->lstProduct->setCurrentRow(2);
    QCOMPARE(form->edPrice->value(), 800.0);

    form->Button3->click();
    // The cancel button ends with 2, not with QDialog::Rejected, which is 0. Code that looks at
    // the result must not take 0 as the sign of a cancel.
    QCOMPARE(form->result(), 2);
}

// The two edition flags treat the price differently. With isMorvik it can be read but not edited;
// with isZoradu it is hidden, yet the box still holds the product's price.
void TestDesignWindow::editions() {
    LabServer lab;
    auto morvik = makeWindow(lab, true, false);
    QVERIFY(morvik->edPrice->isVisible());
    QVERIFY(!morvik->edPrice->isEnabled());
    auto zoradu = makeWindow(lab, false, true);
    QVERIFY(!zoradu->edPrice->isVisible());
    QCOMPARE(zoradu->edPrice->value(), 1500.0);
}

void TestDesignWindow::emptyFileFillsTheBar() {
    LabServer lab;
    auto form = makeWindow(lab);
    // Nothing to send yet counts as all sent, never as a division by zero.
    form->ProgressEvent(form.get(), nullptr, 0);
    QCOMPARE(form->ProgressBar1->value(), 100);
}

void TestDesignWindow::chooseFilesThroughTheDialog() {
    LabServer lab;
    auto form = makeWindow(lab);
    // A file already in the strip shows that choosing replaces the contents: afterwards there are
    // three files and this one is not among them.
    form->Images->InsertFile(m_files[0], "old", 0);
    const QString dir = m_dir.path();
    // Starts with a value the window is not expected to use, so the comparison below fails if the
    // handler never ran.
    QFileDialog::FileMode mode = QFileDialog::Directory;
    DriveModal([&](QWidget* window) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        // QVERIFY and QCOMPARE work by returning from the enclosing function. In a handler they
        // leave just the lambda, and the test itself carries on after the click.
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QString("OpenDialog1"));
        mode = dialog->fileMode();
        dialog->setDirectory(dir);
        // With several names, each in quotes, QFileDialog reads the text as a multiple selection.
        // The call to accept goes through QDialog because QFileDialog declares its own override
        // protected.
        dialog->selectFile("\"A.jpg\" \"B.txt\" \"C.png\"");
        static_cast<QDialog*>(dialog)->accept();
    });
    form->Button1->click();
    QCOMPARE(mode, QFileDialog::ExistingFiles);
    // The strip holds the chosen files in reverse, just as inserting each at position 0 would
    // leave them: A, then B A, then C B A.
    QCOMPARE(fileNames(form->Images->Files().Paths()), (QStringList{"C.png", "B.txt", "A.jpg"}));
    QCOMPARE(form->Images->Files().Objects(0).Caption, QString("C.png"));

    // The next dialog opens in the folder the files came from; cancelled, it keeps the files.
    QString opened;
    DriveModal([&opened](QWidget* window) {
        opened = qobject_cast<QFileDialog*>(window)->directory().absolutePath();
        static_cast<QDialog*>(window)->reject();
    });
    form->Button1->click();
    QCOMPARE(opened, QDir(dir).absolutePath());
    QCOMPARE(form->Images->Files().Count(), 3);
}

// Presses the stop button while the first request is still waiting for its answer, and checks that
// the window becomes usable again without counting the order as sent.
void TestDesignWindow::stopInTheWindow() {
    ScriptedDialogs dialogs;
    dialogs.confirmAnswers = {mrYes};
    // The lab would answer the order's first request only after half a minute.
    LabServer lab({"--slow", "30000", "--slow-only", "rcvdesign.php:1"});
    auto form = makeWindow(lab);
    select(*form, 0, 1);
    form->Images->InsertFile(m_dir.filePath("A.jpg"), "A.jpg", 0);
    form->edComment->setPlainText("Обложка синяя");
    bool pressed = false;
    QTimer watch;
    // Button2->click() does not return until the send is over, so the stop button has to be
    // pressed from a timer that fires meanwhile. The pressed flag limits this to one press,
    // however many ticks follow.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!pressed && form->GroupBox1->isVisible() && form->StopBtn->isEnabled()) {
            pressed = true;
            form->StopBtn->click();
        }
    });
    watch.start(5);
    acceptOrderDialog();
    form->Button2->click();
    watch.stop();
    QVERIFY(pressed);
    QCOMPARE(dialogs.texts("error"), QStringList{"Отправка заказа прервана."});
    QVERIFY(form->GroupBox1->isHidden());
    QVERIFY(form->Button2->isEnabled());
    // Result 1 means that the order was accepted, so a stopped send must leave something else.
    QVERIFY(form->result() != 1);
}

void TestDesignWindow::sendFromTheWindow() {
    ScriptedDialogs dialogs;
    dialogs.confirmAnswers = {mrYes};
    // The delay on the answers keeps the progress box on screen long enough for the 5 ms timer to
    // catch it.
    LabServer lab({"--slow", "100"});
    auto form = makeWindow(lab);
    select(*form, 0, 1);
    for (const char* name : {"A.jpg", "B.txt", "C.png"})
        form->Images->InsertFile(m_dir.filePath(name), name, 0);
    form->edComment->setPlainText("Обложка синяя\nБез надписей");
    form->edQty->setValue(3);

    // What the window shows while the lab is slow to answer.
    bool coveredWithBox = false;
    bool buttonsOff = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QWidget* overlay = form->findChild<QWidget*>(BlurOverlayName);
        if (overlay && overlay->isVisible() && form->GroupBox1->isVisible()) {
            // Among sibling widgets, a later place in children() means higher in the stack. The
            // progress box must come after the overlay, or the blur would cover the progress and
            // the stop button.
            const QObjectList children = form->children();
            coveredWithBox = children.indexOf(form->GroupBox1) > children.indexOf(overlay);
        }
        // This flag stays set once a tick has seen the button disabled, while coveredWithBox is
        // rewritten by each tick that sees both the overlay and the box, and so ends with the last
        // such state.
        buttonsOff = buttonsOff || (form->GroupBox1->isVisible() && !form->Button2->isEnabled());
    });
    watch.start(5);
    acceptOrderDialog();
    form->Button2->click();
    watch.stop();

    QCOMPARE(dialogs.texts("confirm"),
             QStringList{"Отправить Ваш заказ: \r\nФотокниги - Фотокнига 30x30, 20 страниц\r\n3 шт. ?"});
    QCOMPARE(dialogs.texts("error"), QStringList());
    QCOMPARE(dialogs.texts("info").size(), 1);
    QVERIFY(dialogs.texts("info").first().contains("принят"));
    QCOMPARE(form->result(), 1);
    QVERIFY(!form->isVisible());
    QVERIFY(!form->EndProgram());
    QVERIFY(coveredWithBox);
    QVERIFY(buttonsOff);
    // The form is closed by now, so isVisible() would be false for the box in any case. isHidden()
    // reports the box's own state and shows that it was really put away.
    QVERIFY(form->GroupBox1->isHidden());
    QVERIFY(!form->findChild<QWidget*>(BlurOverlayName));
    // The total counts photos: the send makes four uploads, the description and three photos, but
    // the bar ends at 3 of 3.
    QCOMPARE(form->pbtotal->value(), 3);
    QCOMPARE(form->pbtotal->maximum(), 3);
    QCOMPARE(form->ProgressBar1->value(), 100);
    QVERIFY(form->lblOrderBytes->text().startsWith("Заказ: "));

    // Tests rely on this order of requests: index 0 opens the order, 1 carries the description, 2
    // to 4 the photos in strip order, and 5 confirms. With n photos there are n + 3 requests, here
    // 3 + 3 = 6.
    const QList<LabServer::Request> requests = requestsTo(lab, "rcvdesign.php");
    QCOMPARE(requests.size(), 6);
    QCOMPARE(field(parts(requests[0].body), "address"), QString("Пункт выдачи на Садовой"));
    QCOMPARE(field(parts(requests[0].body), "clientcomment"), QString("до пятницы"));
    QStringList uploaded;
    for (int i = 2; i < 5; ++i)
        uploaded << filePartOf(requests[i]).filename;
    QCOMPARE(uploaded, (QStringList{"C.png", "B.txt", "A.jpg"}));
    const QList<Part> confirm = parts(requests[5].body);
    QCOMPARE(field(confirm, "actionid"), QString("102"));
    QCOMPARE(field(confirm, "price"), QString("2400.00"));
    QCOMPARE(field(confirm, "qty"), QString("3"));
    // The customer's line break goes out as a carriage return and line feed, and the program adds
    // a heading before the text and the product and photo count after it.
    QCOMPARE(field(confirm, "comment"),
             QString("Комментарий клиента:\r\nОбложка синяя\r\nБез надписей\r\n \r\n"
                     "Продукт: Фотокниги :: Фотокнига 30x30, 20 страниц\r\nВсего фотографий: 3\r\n"));
}

void TestDesignWindow::refusalsKeepTheWindowOpen_data() {
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("message");
    // True when the failure comes after the lab has given the order a number. The error must then
    // name that order, and the test goes on to send again.
    QTest::addColumn<bool>("opened");
    QTest::newRow("version") << QStringList{"--refuse-version"}
                             << "Отправка заказа невозможна! Обновите программу!" << false;
    QTest::newRow("login") << QStringList{"--refuse-login"} << "Ошибка авторизации! Проверьте email и пароль!"
                           << false;
    // Upload 1 is the description, 2 the first photo.
    QTest::newRow("wrong size")
        << QStringList{"--wrong-size", "2"}
        << "Ошибка связи с сервером учета заказов: Ошибка передачи файла! Несовпадение "
           "контрольной суммы!"
        << true;
}

// After a failed send the window must be as it was before: open, with its photos and text, its
// buttons enabled, and no overlay or progress box left behind.
void TestDesignWindow::refusalsKeepTheWindowOpen() {
    QFETCH(QStringList, flags);
    QFETCH(QString, message);
    QFETCH(bool, opened);
    ScriptedDialogs dialogs;
    // One yes for each try. The rows that stop after the first refusal leave the second unused.
    dialogs.confirmAnswers = {mrYes, mrYes};
    LabServer lab(flags);
    auto form = makeWindow(lab);
    form->Images->InsertFile(m_files[0], QString(), 0);
    form->Images->InsertFile(m_files[1], QString(), 0);
    form->edComment->setPlainText("x");
    acceptOrderDialog();
    form->Button2->click();
    QCOMPARE(dialogs.texts("error").size(), 1);
    const QString shown = dialogs.texts("error").first();
    if (opened) {
        // The message names the order that stays incomplete at the lab.
        const QString orderId = field(parts(requestsTo(lab, "rcvdesign.php").value(1).body), "orderid");
        QCOMPARE(shown, message + "\nВ лаборатории может остаться неполный заказ № " + orderId + ".");
    } else {
        QCOMPARE(shown, message);
    }
    QVERIFY(form->isVisible());
    // 0 is the result of a dialog that nobody has finished, so neither the accept (1) nor the
    // cancel (2) path has run.
    QCOMPARE(form->result(), 0);
    QCOMPARE(form->Images->Files().Count(), 2);
    QVERIFY(form->GroupBox1->isHidden());
    QVERIFY(!form->findChild<QWidget*>(BlurOverlayName));
    QVERIFY(form->Button2->isEnabled());
    QVERIFY(form->Button3->isEnabled());
    // The box keeps the customer's own text.
    QCOMPARE(form->edComment->toPlainText(), QString("x"));
    if (!opened)
        return;
    // Another try goes through, its description framed by the program's lines once.
    acceptOrderDialog();
    form->Button2->click();
    QCOMPARE(form->result(), 1);
    QCOMPARE(dialogs.texts("info").size(), 1);
    // The list holds the requests of both tries, so the confirmation of the successful one is the
    // last. Its text must contain the heading and the product lines once, although the first try
    // had already built them too.
    const QList<LabServer::Request> requests = requestsTo(lab, "rcvdesign.php");
    QCOMPARE(field(parts(requests.last().body), "comment"),
             QString("Комментарий клиента:\r\nx\r\n \r\nПродукт: Фотокниги :: Фотокнига 20x20, 20 страниц\r\n"
                     "Всего фотографий: 2\r\n"));
}

// Walks through the stops in the order the window applies them: no photos, a description of
// nothing but white space, a no to the question, and a cancelled order dialog. Each step repairs
// the previous cause, and none may send an order request.
void TestDesignWindow::checksBeforeSending() {
    ScriptedDialogs dialogs;
    LabServer lab;
    auto form = makeWindow(lab);
    form->Button2->click();
    QCOMPARE(dialogs.texts("error"), QStringList{"Нет фотографий для отправки!"});
    form->Images->InsertFile(m_files[0], QString(), 0);
    form->edComment->setPlainText("  \n ");
    form->Button2->click();
    QCOMPARE(dialogs.texts("error").last(), QString("Нет описания заказа для отправки!"));
    form->edComment->setPlainText("x");
    dialogs.confirmAnswers = {mrNo};
    form->Button2->click();
    QCOMPARE(dialogs.texts("confirm").size(), 1);
    dialogs.confirmAnswers = {mrYes};
    // This button cancels the order dialog, where acceptOrderDialog presses the one ending in 971.
    // The dialog follows the yes, so the question has been asked twice by now.
    DriveModal([](QWidget* order) { Child<QPushButton>(*order, "btnToolbarButton972").click(); });
    form->Button2->click();
    QCOMPARE(dialogs.texts("confirm").size(), 2);
    QVERIFY(requestsTo(lab, "rcvdesign.php").isEmpty());
    QVERIFY(form->isVisible());
    QCOMPARE(form->edComment->toPlainText(), QString("x"));
}

void TestDesignWindow::collidingNamesRefusedWhenChosen_data() {
    QTest::addColumn<QStringList>("chosen"); // from one folder
    QTest::addColumn<QStringList>("named");  // what the refusal names
    QTest::newRow("same name, another case")
        << QStringList{"IMG.jpg", "img.jpg"} << QStringList{"IMG.jpg", "img.jpg"};
    // One file is enough for a refusal here: its name clashes with that of the description file
    // whatever the case of the letters. The refusal names that file; a.jpg is there to make it a
    // choice of two.
    QTest::newRow("the description's name")
        << QStringList{"a.jpg", "COMMENTS.txt"} << QStringList{"COMMENTS.txt"};
}

void TestDesignWindow::collidingNamesRefusedWhenChosen() {
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, named);
    ScriptedDialogs dialogs;
    LabServer lab;
    QTemporaryDir dir;
    QStringList paths;
    QString selection;
    for (const QString& name : chosen) {
        writeNoise(dir.filePath(name), 100);
        paths << dir.filePath(name);
        // Builds the quoted list that QFileDialog takes as several names, for example "IMG.jpg"
        // "img.jpg". The space after the last one is trimmed off before use.
        selection += "\"" + name + "\" ";
    }
    auto form = makeWindow(lab);
    form->Images->InsertFile(m_files[0], QString(), 0);
    DriveModal([&](QWidget* window) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        QVERIFY(dialog);
        dialog->setDirectory(dir.path());
        dialog->selectFile(selection.trimmed());
        static_cast<QDialog*>(dialog)->accept();
    });
    form->Button1->click();
    // Refused when chosen: the strip keeps what it had.
    QCOMPARE(form->Images->Files().Paths(), QStringList{m_files[0]});
    QCOMPARE(dialogs.texts("error").size(), 1);
    for (const QString& name : named)
        QVERIFY2(dialogs.texts("error").first().contains(dir.filePath(name)),
                 qPrintable(dialogs.texts("error").first()));

    // Put in the strip by other means, they are refused before the lab sees a request.
    form->Images->Files().Clear();
    for (const QString& path : paths)
        form->Images->InsertFile(path, QString(), 0);
    form->edComment->setPlainText("x");
    form->Button2->click();
    QCOMPARE(dialogs.texts("error").size(), 2);
    for (const QString& name : named)
        QVERIFY2(dialogs.texts("error").last().contains(dir.filePath(name)),
                 qPrintable(dialogs.texts("error").last()));
    QVERIFY(dialogs.texts("confirm").isEmpty());
    // Counts requests to any address of the lab, which is stricter than looking for order requests
    // alone.
    QCOMPARE(lab.requests().size(), 0);
}

// Keys pressed during a send must not open a file dialog, change the selection or start a second
// send. The test checks this by its effects and also by looking for inputs that are still enabled.
void TestDesignWindow::keyboardDuringTheSend() {
    ScriptedDialogs dialogs;
    dialogs.confirmAnswers = {mrYes};
    LabServer lab({"--slow", "200"});
    auto form = makeWindow(lab);
    select(*form, 0, 0);
    form->Images->InsertFile(m_files[0], QString(), 0);
    form->edComment->setPlainText("x");
    const QList<QWidget*> inputs{form->Images,     form->Button1, form->lstHeader,
                                 form->lstProduct, form->edPrice, form->edQty,
                                 form->edComment,  form->Button2, form->Button3};
    // While the lab is slow to answer, the user presses keys: Space on what has the focus and on
    // "Выбрать фотографии", arrows in the lists.
    bool pressed = false;
    QStringList enabledInputs;
    QTimer keys;
    // A file dialog opened by a key is noted and closed by a timer of its own (a timer is not
    // called again while its own call waits in the dialog).
    bool dialogOpened = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* fileDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialogOpened = true;
            fileDialog->reject();
        }
    });
    closer.start(10);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        // Keys are sent only while the progress box is up and no modal dialog is open. Otherwise
        // they would land in the order dialog or a message and could answer it.
        if (!form->GroupBox1->isVisible() || QApplication::activeModalWidget())
            return;
        pressed = true;
        // Names are collected, not counted, so a failing comparison prints which inputs were left
        // enabled.
        for (QWidget* input : inputs)
            if (input->isEnabled() && !enabledInputs.contains(input->objectName()))
                enabledInputs << input->objectName();
        if (QWidget* focus = QApplication::focusWidget())
            QTest::keyClick(focus, Qt::Key_Space);
        QTest::keyClick(form->Button1, Qt::Key_Space);
        QTest::keyClick(form->lstProduct, Qt::Key_Down);
        QTest::keyClick(form->lstHeader, Qt::Key_Down);
    });
    keys.start(20);
    acceptOrderDialog();
    form->Button2->click();
    keys.stop();
    closer.stop();
    QVERIFY(pressed);
    QCOMPARE(enabledInputs, QStringList());
    QVERIFY(!dialogOpened);
    QCOMPARE(dialogs.texts("error"), QStringList());
    QCOMPARE(dialogs.texts("info").size(), 1);
    QCOMPARE(form->result(), 1);
    // The order went out for the product chosen before the send.
    QCOMPARE(field(parts(requestsTo(lab, "rcvdesign.php").last().body), "actionid"), QString("101"));
}

// The limits themselves are TZoraduRules' (tst_designorder): here the window heeds them.
void TestDesignWindow::zoraduPhotobookCountStopsTheSend() {
    ScriptedDialogs dialogs;
    LabServer lab;
    auto form = makeWindow(lab, false, true);
    select(*form, 3, 0);
    QVERIFY(form->lstProduct->currentItem()->text().contains("Фотокнига"));
    // Seven is one below the minimum of 8 named in the message. The eighth photo added further
    // down makes the same check pass.
    for (int i = 0; i < 7; ++i)
        form->Images->InsertFile(m_files[i], QString(), 0);
    QVERIFY(form->edQty->isEnabled());
    // No description is needed in this edition: the count is what stops the send.
    form->Button2->click();
    QCOMPARE(dialogs.texts("info"), QStringList{"Для фотокниги небходимо как минимум 8 фотографий!"});
    QVERIFY(dialogs.texts("confirm").isEmpty());
    QCOMPARE(form->Images->Files().Count(), 7);
    QCOMPARE(lab.requests().size(), 0);

    form->Images->InsertFile(m_files[7], QString(), 0);
    QVERIFY(form->UpdateZoraduControls(true));
    // Still the single message from the refused click, so a check that passes says nothing.
    QCOMPARE(dialogs.shown.size(), 1);
}

void TestDesignWindow::zoraduMetrikaAndMagnet() {
    ScriptedDialogs dialogs;
    LabServer lab;
    auto form = makeWindow(lab, false, true);
    // In this group, row 0 is the photobook, row 1 the metrika and row 2 the magnet. Each has its
    // own rule for photos, applied when the row is selected.
    select(*form, 3, 0);
    for (int i = 0; i < 3; ++i)
        form->Images->InsertFile(m_files[i], QString(), 0);
    // With each file inserted at position 0, the first in the strip is the last one added,
    // m_files[2]. It is the one that survives when the metrika cuts three photos down to one.
    const QString first = form->Images->Files().Strings(0);
    form->lstProduct->setCurrentRow(1);
    QVERIFY(form->lstProduct->currentItem()->text().contains("Метрика"));
    QCOMPARE(dialogs.texts("info"), QStringList{"Для метрики нужна ровно одна фотография!"});
    QCOMPARE(form->Images->Files().Paths(), QStringList{first});
    QCOMPARE(form->edPrice->value(), 350.0);

    // Only one file may be chosen for it.
    QFileDialog::FileMode mode = QFileDialog::Directory;
    DriveModal([&](QWidget* window) {
        mode = qobject_cast<QFileDialog*>(window)->fileMode();
        static_cast<QDialog*>(window)->reject();
    });
    form->Button1->click();
    QCOMPARE(mode, QFileDialog::ExistingFile);

    form->lstProduct->setCurrentRow(2);
    // The strip goes from 1 to 12 photos here. Passing through the metrika row cuts it to one
    // again, and returning to the magnet does not bring the others back.
    for (int i = 0; i < 11; ++i)
        form->Images->InsertFile(m_files[i], QString(), 0);
    form->lstProduct->setCurrentRow(1);
    form->lstProduct->setCurrentRow(2);
    QCOMPARE(form->Images->Files().Count(), 1);
    for (int i = 0; i < 11; ++i)
        form->Images->InsertFile(m_files[i], QString(), 0);
    QVERIFY(form->UpdateZoraduControls(false));
    // For the magnet the quantity follows the photos: 1 kept + 11 added = 12. The box is locked so
    // that the customer cannot make the two differ.
    QCOMPARE(form->edQty->value(), 12);
    QVERIFY(!form->edQty->isEnabled());
}

void TestDesignWindow::priceUnderACommaLocale_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("shown"); // in the window, as the customer's locale writes it
    QTest::addColumn<QString>("sent");  // to the lab, always with a point
    QTest::newRow("German, a fraction") << QLocale(QLocale::German, QLocale::Germany) << 3 << 2 << "12,50"
                                        << "12.50";
    // The expected text is 1500,00, with no separator between the thousands.
    QTest::newRow("German, thousands") << QLocale(QLocale::German, QLocale::Germany) << 0 << 0 << "1500,00"
                                       << "1500.00";
    QTest::newRow("Russian, thousands") << QLocale(QLocale::Russian, QLocale::Russia) << 0 << 0 << "1500,00"
                                        << "1500.00";
}

void TestDesignWindow::priceUnderACommaLocale() {
    QFETCH(QLocale, locale);
    QFETCH(int, group);
    QFETCH(int, product);
    QFETCH(QString, shown);
    QFETCH(QString, sent);
    ScriptedDialogs dialogs;
    dialogs.confirmAnswers = {mrYes};
    LabServer lab;
    // A default-constructed QLocale is a copy of the current default, so it must be taken before
    // setDefault. The guard puts it back even when a failed comparison returns early, which keeps
    // later tests out of this locale.
    const QLocale previous;
    QLocale::setDefault(locale);
    const auto restore = qScopeGuard([&previous] { QLocale::setDefault(previous); });
    // Widgets take their locale when they are created, so the window is made after the default has
    // been changed.
    auto form = makeWindow(lab);
    select(*form, group, product);
    QCOMPARE(form->edPrice->text(), shown);
    form->Images->InsertFile(m_files[0], QString(), 0);
    form->edComment->setPlainText("магнит");
    acceptOrderDialog();
    form->Button2->click();
    QCOMPARE(form->result(), 1);
    QCOMPARE(field(parts(requestsTo(lab, "rcvdesign.php").last().body), "price"), sent);
}

void TestDesignWindow::accountingOrderEndsTheProgram() {
    ScriptedDialogs dialogs;
    dialogs.confirmAnswers = {mrYes};
    LabServer lab;
    App::Order1C() = "1C-5";
    const QString file = m_files[0];
    // The handler works inside the order window's own modal loop and arms a second handler there
    // for the order dialog, which opens on top of that window.
    DriveModal([file](QWidget* window) {
        auto* form = qobject_cast<TDesignOrder*>(window);
        QVERIFY(form);
        form->Images->InsertFile(file, QString(), 0);
        form->edComment->setPlainText("x");
        acceptOrderDialog();
        form->Button2->click();
    });
    const bool end = ShowDesignOrder(nullptr, demoAccess(lab), false, false);
    // The number is global and would mark the orders of later tests as well. It is cleared before
    // the checks, since a failed check leaves the function at once.
    App::Order1C().clear();
    QVERIFY(end);
    QCOMPARE(field(parts(requestsTo(lab, "rcvdesign.php").first().body), "order1C"), QString("1C-5"));
    QCOMPARE(dialogs.texts("info").size(), 1);
}

// Both failures must be reported and return false, so the caller neither shows an order window nor
// ends the program. No DriveModal handler is armed, as no window is expected.
void TestDesignWindow::priceListFailuresOpenNoWindow() {
    ScriptedDialogs dialogs;
    LabServer refusing({"--refuse-version"});
    QVERIFY(!ShowDesignOrder(nullptr, demoAccess(refusing), false, false));
    QCOMPARE(dialogs.texts("error"),
             QStringList{
                 "Ошибка связи с сервером учета заказов: Пустой прайс лист! Сервер лаборатории не выдал "
                 "прайс лист: "
                 "вероятно, он не принял учетную запись. Проверьте e-mail и пароль в настройках программы."});

    const QString bad = m_dir.filePath("bad-price.txt");
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(AnsiText::toAnsi("Книги\tБольшая\t1500.00\t7\r\nКниги\tМалая\r\n"));
    // Closing writes out the buffered text, so the whole file is on disk before the lab is started
    // with it.
    file.close();
    LabServer broken({"--reply-file", "getfullprice.php=" + bad});
    QVERIFY(!ShowDesignOrder(nullptr, demoAccess(broken), false, false));
    QCOMPARE(dialogs.texts("error").size(), 2);
    QVERIFY2(dialogs.texts("error").last().startsWith("Неверная строка 2 прайс листа"),
             qPrintable(dialogs.texts("error").last()));
}

void TestDesignWindow::mainWindowOpensTheSpecialOrder() {
    ScriptedDialogs dialogs;
    LabServer lab;
    TStartupDecisions decisions;
    decisions.SERVER = lab.server();
    decisions.USER = demoUser();
    // The start-up decisions are applied before the main window is built, and the same ones are
    // passed to its constructor, so both point to this test's lab.
    ApplyStartup(decisions);
    TMainForm main(decisions);
    main.show();
    QString title;
    int groups = 0;
    DriveModal([&](QWidget* window) {
        // The handler only records what it saw. The comparisons come after the click, where a
        // failure ends the test and not just the handler.
        title = window->windowTitle();
        groups = Child<QListWidget>(*window, "lstHeader").count();
        Child<QPushButton>(*window, "Button3").click();
    });
    main.btnDesigner->click();
    QCOMPARE(title, QString("Спецзаказ"));
    QCOMPARE(groups, 4);
    QVERIFY(main.isVisible());
    QVERIFY(dialogs.texts("error").isEmpty());
}

void TestDesignWindow::mainWindowEndsAfterAnAccountingOrder() {
    ScriptedDialogs dialogs;
    dialogs.confirmAnswers = {mrYes};
    LabServer lab;
    TStartupDecisions decisions;
    decisions.SERVER = lab.server();
    decisions.USER = demoUser();
    // Here the number arrives through the start-up decisions, as it would in a real start, and is
    // not set directly as in accountingOrderEndsTheProgram.
    decisions.Order1C = "1C-9";
    ApplyStartup(decisions);
    TMainForm main(decisions);
    main.show();
    const QString file = m_files[0];
    DriveModal([file](QWidget* window) {
        auto* form = qobject_cast<TDesignOrder*>(window);
        QVERIFY(form);
        form->Images->InsertFile(file, QString(), 0);
        form->edComment->setPlainText("x");
        acceptOrderDialog();
        form->Button2->click();
    });
    main.btnDesigner->click();
    App::Order1C().clear();
    QCOMPARE(dialogs.texts("info").size(), 1);
    // The main window acts on the answer that the program should end by closing itself. After a
    // plain cancel it stays open, as mainWindowOpensTheSpecialOrder checks.
    QVERIFY(!main.isVisible());
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// here, after the definition. Without it the class does not link.
QTEST_MAIN(TestDesignWindow)
#include "tst_designwindow.moc"
