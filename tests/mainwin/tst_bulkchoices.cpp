/*
 * Adds photos to an order through the bulk dialog and checks what that dialog shows, remembers,
 * refuses and saves. A test opens a main window on the LabServer's address, hands DriveModal a
 * callback and then calls AddFiles; the dialog opens inside that call and the callback works its
 * controls. DriveModal therefore has to come before AddFiles, and results can be read as soon as
 * AddFiles returns. The tests share one TestEnv and one LabServer, and init() clears the order
 * folder and the settings file so that no remembered choice passes from one test to the next.
 */
#include "Child.h"
#include "LabServer.h"
#include "OrderWindow.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "app/gui/MainU.h"
#include "common/gui/ModalDriver.h"
#include "common/gui/RadioGroup.h"
#include "common/gui/UpDown.h"
#include "imaging/gui/AllAddDlgU.h"
#include "lab/SettingsStore.h"
#include "order/DPOFU.h"
#include "order/OrderFolder.h"
#include "order/OrderOps.h"
#include "order/PrepareEvents.h"
#include "views/Thumbnail.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QtTest>

namespace {

QStringList writePhotos(const QString& folder, int count) {
    // QImage::save does not create folders, so the path is made first; an existing folder is fine.
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 1; i <= count; ++i) {
        QImage image(120, 80, QImage::Format_RGB32);
        // Hues go 50, 100, 150 and so on, so the photos of a small batch differ in their pixels.
        // The hue first comes round again 36 photos later.
        image.fill(QColor::fromHsv(i * 50 % 360, 200, 200));
        const QString path = QStringLiteral("%1/photo_%2.jpg").arg(folder).arg(i);
        if (!image.save(path, "JPG", 90))
            qFatal("cannot write %s", qPrintable(path));
        paths << path;
    }
    return paths;
}

// What the bulk dialog shows when it opens.
struct Shown {
    // format and paper stay empty when no button of their group is chosen.
    QString format;
    QString paper;
    bool fit = false;
    QString qty;
};

Shown shownBy(QWidget* w) {
    Shown shown;
    auto& sizes = Child<TRadioGroup>(*w, "RadioGroup2");
    auto& papers = Child<TRadioGroup>(*w, "RadioGroup1");
    // A negative index means no choice and must not reach at(), which accepts only valid
    // positions.
    shown.format = sizes.ItemIndex() < 0 ? QString() : sizes.Items().at(sizes.ItemIndex());
    shown.paper = papers.ItemIndex() < 0 ? QString() : papers.Items().at(papers.ItemIndex());
    shown.fit = Child<QRadioButton>(*w, "RadioButton2").isChecked();
    shown.qty = Child<QLineEdit>(*w, "Edit1").text();
    return shown;
}

// Opens the bulk dialog of a fresh window for photos, notes what it shows and cancels it.
Shown bulkDialogOfANewWindow(const QString& server, const QStringList& photos) {
    // The answer No leads to the bulk dialog that the callback below expects.
    ScriptedDialogs dialogs; // "one by one?" is answered No
    const auto form = OpenMainWindow(server);
    Shown shown;
    DriveModal([&shown](QWidget* w) {
        shown = shownBy(w);
        // The controls are read before this click, since it closes the dialog. Cancelling also
        // keeps the order folder empty, which choicesTheCatalogLostFallBack checks.
        Child<QPushButton>(*w, "ToolbarButton972").click();
    });
    form->AddFiles(photos);
    return shown;
}

// Notes the grid's hint each time a photo of the batch is prepared, with the progress box up.
class HintWhilePreparing : public QObject {
public:
    // The filter sits on the form itself because WM_IMAGE_PREPARED is delivered there.
    explicit HintWhilePreparing(TMainForm* form) : m_form(form) { form->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        // Events that arrive while Panel5 is hidden are not counted, so looks and the length of
        // hints always agree.
        if (e->type() == WM_IMAGE_PREPARED && m_form->Panel5->isVisible()) {
            ++looks;
            hints << m_form->OrderView->EmptyHint();
        }
        // Returning false lets the form go on to handle the event; the filter only watches.
        return false;
    }
    int looks = 0;
    QStringList hints;

private:
    TMainForm* m_form;
};

} // namespace

class TestBulkChoices : public QObject {
    Q_OBJECT

private slots:
    void init();
    void choicesComeBackAfterARestart();
    void choicesTheCatalogLostFallBack();
    void quantityAbove100IsRefusedInWords();
    void progressBoxHidesTheHint();

private:
    TestEnv m_env;
    LabServer m_lab;
};

void TestBulkChoices::init() {
    // A failed check in init() makes Qt Test skip the test function, so nothing runs against a
    // server that did not start.
    QVERIFY2(m_lab.isRunning(), qPrintable(m_lab.error()));
    QDir(OrderFolder()).removeRecursively();
    // Without the file the dialog opens with its defaults, which the first part of
    // choicesComeBackAfterARestart relies on.
    QFile::remove(SettingsStore().fileName());
}

void TestBulkChoices::choicesComeBackAfterARestart() {
    const QStringList photos = writePhotos(m_env.root() + "/photos", 2);
    // The first use: the defaults, the first format and paper, fill, one print.
    {
        // The block destroys this window and its dialog script before the second window opens,
        // which is what stands for a restart.
        ScriptedDialogs dialogs;
        const auto form = OpenMainWindow(m_lab.server());
        DriveModal([](QWidget* w) {
            const Shown first = shownBy(w);
            QCOMPARE(first.format, QStringLiteral("9x13"));
            QCOMPARE(first.paper, QStringLiteral("Глянец"));
            QVERIFY(!first.fit);
            QCOMPARE(first.qty, QStringLiteral("1"));
            Child<TRadioGroup>(*w, "RadioGroup2").Button(3)->click();
            Child<TRadioGroup>(*w, "RadioGroup1").Button(2)->click();
            Child<QRadioButton>(*w, "RadioButton2").click();
            auto& edit = Child<QLineEdit>(*w, "Edit1");
            edit.setFocus();
            // Typing replaces the selected text. Without the selection the preset 1 would stay in
            // the field beside the typed 12.
            edit.selectAll();
            QTest::keyClicks(&edit, "12");
            Child<QPushButton>(*w, "ToolbarButton971").click();
        });
        form->AddFiles(photos);
        QCOMPARE(ListOrder(OrderFolder()).size(), 2);
        // The record is read back from disk, so the checks see what was saved and not what the
        // dialog held.
        const TDPOF record = TDPOF::LoadFromFile(ListOrder(OrderFolder()).first() + ".dpof");
        QCOMPARE(record.PaperFormat(), QStringLiteral("15x21"));
        QCOMPARE(record.PaperTexture(), QStringLiteral("Шелк"));
        QCOMPARE(record.Qty(), 12);
    }
    // The program started again: the dialog opens as it was confirmed.
    const Shown again = bulkDialogOfANewWindow(m_lab.server(), photos);
    QCOMPARE(again.format, QStringLiteral("15x21"));
    QCOMPARE(again.paper, QStringLiteral("Шелк"));
    QVERIFY(again.fit);
    QCOMPARE(again.qty, QStringLiteral("12"));
}

void TestBulkChoices::choicesTheCatalogLostFallBack() {
    const QStringList photos = writePhotos(m_env.root() + "/photos", 1);
    // Remembered from a catalog the lab has since changed: no such format, no such paper.
    {
        // QSettings writes its pending values when it is destroyed, so the block has to end before
        // the window reads the file.
        QSettings settings(SettingsStore().fileName(), QSettings::IniFormat);
        settings.setValue("AllAdd/PaperFormat", "30x45");
        settings.setValue("AllAdd/PaperTexture", "Металлик");
        settings.setValue("AllAdd/Fit", "1");
        settings.setValue("AllAdd/Qty", "5");
    }
    const Shown shown = bulkDialogOfANewWindow(m_lab.server(), photos);
    QCOMPARE(shown.format, QStringLiteral("9x13"));
    QCOMPARE(shown.paper, QStringLiteral("Глянец"));
    // What the catalog does not decide is still as remembered.
    QVERIFY(shown.fit);
    QCOMPARE(shown.qty, QStringLiteral("5"));
    QVERIFY(ListOrder(OrderFolder()).isEmpty());
}

void TestBulkChoices::quantityAbove100IsRefusedInWords() {
    const QStringList photos = writePhotos(m_env.root() + "/photos", 1);
    ScriptedDialogs dialogs;
    const auto form = OpenMainWindow(m_lab.server());
    DriveModal([](QWidget* w) {
        auto& edit = Child<QLineEdit>(*w, "Edit1");
        auto& error = Child<QLabel>(*w, "QtyError");
        // isHidden() looks at the label's own flag, while isVisible() also needs the dialog around
        // it to be on screen.
        QVERIFY(error.isHidden());
        edit.setFocus();
        edit.selectAll();
        QTest::keyClicks(&edit, "150");
        QVERIFY(error.isVisible());
        QCOMPARE(error.text(), QStringLiteral("Не больше 100 отпечатков каждого снимка"));
        auto& add = Child<QPushButton>(*w, "ToolbarButton971");
        add.setFocus();
        // Leaving the field does not make it 100 behind the customer's back.
        QCOMPARE(edit.text(), QStringLiteral("150"));
        add.click();
        // With 150 in the field the confirming click must leave the dialog open, the message shown
        // and the text unchanged.
        QVERIFY(w->isVisible());
        QVERIFY(error.isVisible());
        QCOMPARE(edit.text(), QStringLiteral("150"));
        // Corrected, it goes through.
        edit.setFocus();
        edit.selectAll();
        QTest::keyClicks(&edit, "40");
        // The message goes as soon as the number is acceptable, before the button is pressed
        // again.
        QVERIFY(error.isHidden());
        add.click();
    });
    form->AddFiles(photos);
    QCOMPARE(ListOrder(OrderFolder()).size(), 1);
    QCOMPARE(TDPOF::LoadFromFile(ListOrder(OrderFolder()).first() + ".dpof").Qty(), 40);
}

void TestBulkChoices::progressBoxHidesTheHint() {
    const QStringList photos = writePhotos(m_env.root() + "/photos", 3);
    ScriptedDialogs dialogs;
    const auto form = OpenMainWindow(m_lab.server());
    QCOMPARE(form->OrderView->EmptyHint(), EmptyOrderHint);
    // What the grid would draw beside the progress box, looked at with each photo prepared.
    HintWhilePreparing watch(form.get());
    DriveModal([](QWidget* w) { Child<QPushButton>(*w, "ToolbarButton971").click(); });
    form->AddFiles(photos);
    // With no looks both lists below would be empty and the comparison would prove nothing.
    QVERIFY(watch.looks > 0);
    // Expects one empty hint for each look: three looks must give three empty strings.
    QCOMPARE(watch.hints, QStringList(watch.looks, QString()));
    QCOMPARE(form->OrderView->EmptyHint(), EmptyOrderHint);
}

QTEST_MAIN(TestBulkChoices)
#include "tst_bulkchoices.moc"
