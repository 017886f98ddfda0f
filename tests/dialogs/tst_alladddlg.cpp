/*
 * Drives the dialog with simulated clicks, keys and wheel turns and checks what it leaves in
 * PaperFormat, PaperTexture and Qty. A test builds a dialog, fills it through prepare, hands
 * DriveModal a script and only then calls exec, which blocks until the script has closed the
 * dialog; the result fields are read after that. The _data functions supply rows that their
 * namesakes fetch by column name, so the two must change together. The last test runs no script:
 * it shows the dialog and examines its texts, layout and pixels.
 */
#include "Child.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "common/gui/ModalDriver.h"
#include "common/gui/RadioGroup.h"
#include "common/gui/UpDown.h"
#include "imaging/gui/AllAddDlgU.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

namespace {

// The order matters: test rows name a size by its index here, so 4 means 20x30, and the layout
// check counts on five entries.
const QStringList Sizes = {"9x13", "10x15", "13x18", "15x21", "20x30"};
const QStringList Papers = {"Глянец", "Матовая"};

// As the main window prepares the dialog.
void prepare(TAllAddDlg& dlg) {
    dlg.RadioGroup1->SetItems(Papers);
    dlg.RadioGroup2->SetItems(Sizes);
    // Set after the items, because an index needs an item to point at. These two zeros give the
    // 9x13 and Глянец that defaultsOnConfirm expects.
    dlg.RadioGroup1->SetItemIndex(0);
    dlg.RadioGroup2->SetItemIndex(0);
}

// Near the left edge: a radio button takes clicks on its indicator and text only.
void click(QAbstractButton* button) {
    // A missing button is recorded as a failure and left unclicked. QVERIFY returns from this
    // helper only, so the calling script carries on.
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Channels from 246 up count as white, which leaves room for slight shading from scaling; one
// channel at 245 is enough to fail.
bool isWhite(QRgb p) {
    return qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245;
}

} // namespace

class TestAllAddDlg : public QObject {
    Q_OBJECT

private slots:
    void defaultsOnConfirm();
    void choices_data();
    void choices();
    void quantityIsSteppedOrTyped();
    void cancelAddsNothing_data();
    void cancelAddsNothing();
    void noChoiceShowsErrorAndStaysOpen_data();
    void noChoiceShowsErrorAndStaysOpen();
    void textsAndPlacementPictures();

private:
    // A member, so it is built with the test object before the first test runs and lives until the
    // last one is done.
    TestEnv m_env;
};

void TestAllAddDlg::defaultsOnConfirm() {
    TAllAddDlg dlg;
    prepare(dlg);
    DriveModal([](QWidget* w) { click(w->findChild<QPushButton*>("ToolbarButton971")); });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QCOMPARE(dlg.PaperFormat, QStringLiteral("9x13"));
    QCOMPARE(dlg.PaperTexture, QStringLiteral("Глянец"));
    QCOMPARE(dlg.Qty, 1);
    // Nothing touched the placement, so this is the preset: fill the sheet and crop.
    QVERIFY(dlg.RadioButton1->isChecked());
}

void TestAllAddDlg::choices_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("paper");
    QTest::addColumn<int>("ups");
    QTest::addColumn<int>("downs");
    QTest::addColumn<bool>("fit");
    // The count starts at 1 and is held within 1 to 100: 1 + 3 gives 4, 1 + 5 - 2 gives 4, three
    // downs from 1 stay at 1, and 120 ups stop at 100.
    QTest::addColumn<int>("qty");
    QTest::newRow("last size, second paper, 4 copies, fit") << 4 << 1 << 3 << 0 << true << 4;
    QTest::newRow("second column, fill") << 3 << 0 << 5 << 2 << false << 4;
    QTest::newRow("no lower than 1") << 1 << 1 << 0 << 3 << false << 1;
    QTest::newRow("no higher than 100") << 2 << 0 << 120 << 0 << true << 100;
}

void TestAllAddDlg::choices() {
    QFETCH(int, size);
    QFETCH(int, paper);
    QFETCH(int, ups);
    QFETCH(int, downs);
    QFETCH(bool, fit);
    QFETCH(int, qty);
    TAllAddDlg dlg;
    prepare(dlg);
    // Capturing by reference works because the script runs inside exec, while the fetched values
    // are still in scope.
    DriveModal([&](QWidget* w) {
        auto* sizes = w->findChild<TRadioGroup*>("RadioGroup2");
        auto* papers = w->findChild<TRadioGroup*>("RadioGroup1");
        click(sizes->Button(size));
        click(papers->Button(paper));
        auto* upDown = w->findChild<TUpDown*>("UpDown1");
        // Ups come before downs, and the expected counts rely on it: with 5 ups and 2 downs the
        // other order would stick at 1 first and end at 6, not 4.
        for (int i = 0; i < ups; ++i)
            click(upDown->UpButton());
        for (int i = 0; i < downs; ++i)
            click(upDown->DownButton());
        QCOMPARE(Child<QLineEdit>(*w, "Edit1").text(), QString::number(qty));
        if (fit)
            click(w->findChild<QRadioButton*>("RadioButton2"));
        click(w->findChild<QPushButton*>("ToolbarButton971"));
    });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QCOMPARE(dlg.PaperFormat, Sizes[size]);
    QCOMPARE(dlg.PaperTexture, Papers[paper]);
    QCOMPARE(dlg.Qty, qty);
    // Both buttons are checked, so a placement that left the two selected together would fail.
    QCOMPARE(dlg.RadioButton1->isChecked(), !fit);
    QCOMPARE(dlg.RadioButton2->isChecked(), fit);
}

// One long session with a single dialog: each block starts from the number the block before it
// left, so steps cannot be moved or dropped freely.
void TestAllAddDlg::quantityIsSteppedOrTyped() {
    TAllAddDlg dlg;
    prepare(dlg);
    DriveModal([](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>("Edit1");
        auto* upDown = w->findChild<TUpDown*>("UpDown1");
        QVERIFY(!edit->isReadOnly());
        QVERIFY(edit->font().bold());
        edit->setFocus();
        // Typed: a number from 1 to 100 counts at once.
        edit->selectAll();
        QTest::keyClicks(edit, "57");
        QCOMPARE(upDown->Position(), 57);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(upDown->Position(), 5);
        // Above 100 is not cut down to 100: it stays as typed and does not count. Below 1 it
        // is 1 as stepping makes it; letters are not taken, and an emptied edit shows the number
        // that counts again when it is left.
        edit->selectAll();
        QTest::keyClicks(edit, "150");
        // The keys arrive one at a time: 1 and 15 count, 150 does not, so the position stays at 15
        // while the text reads 150.
        QCOMPARE(upDown->Position(), 15);
        QVERIFY(upDown->OverMax());
        // Raises the signal directly, which stands for leaving the edit without having to move the
        // focus.
        emit edit->editingFinished();
        QCOMPARE(edit->text(), QStringLiteral("150"));
        edit->selectAll();
        QTest::keyClicks(edit, "0");
        QCOMPARE(upDown->Position(), 1);
        edit->selectAll();
        QTest::keyClicks(edit, "x7");
        QCOMPARE(edit->text(), QStringLiteral("7"));
        QCOMPARE(upDown->Position(), 7);
        QTest::keyClick(edit, Qt::Key_Backspace);
        // The edit is empty now, but the last number that counted is kept, and the next signal
        // writes it back.
        QCOMPARE(upDown->Position(), 7);
        emit edit->editingFinished();
        QCOMPARE(edit->text(), QStringLiteral("7"));
        edit->selectAll();
        QTest::keyClicks(edit, "1");
        QCOMPARE(edit->text(), QStringLiteral("1"));
        // Stepped.
        QTest::keyClick(edit, Qt::Key_Up);
        // From the 1 typed above, the three keys go 2, 3, 2.
        QTest::keyClick(edit, Qt::Key_Up);
        QTest::keyClick(edit, Qt::Key_Down);
        QCOMPARE(edit->text(), QStringLiteral("2"));
        QTest::keyClick(edit, Qt::Key_PageUp);
        QCOMPARE(edit->text(), QStringLiteral("12"));
        // Ten more pages of ten from 12 would reach 112, so this also tests the stop at 100.
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(edit, Qt::Key_PageUp);
        QCOMPARE(edit->text(), QStringLiteral("100"));
        QTest::keyClick(edit, Qt::Key_PageDown);
        QCOMPARE(edit->text(), QStringLiteral("90"));
        // The wheel: three notches down over the edit, a notch in two halves up over the arrows.
        const auto turn = [](QWidget* target, int angle) {
            // Qt gives wheel angles in eighths of a degree, 120 to a usual notch, so -360 is three
            // notches down and takes 90 to 87.
            QWheelEvent wheel(QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)), QPoint(), QPoint(0, angle),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
        };
        turn(edit, -360);
        QCOMPARE(edit->text(), QStringLiteral("87"));
        turn(upDown, 60);
        QCOMPARE(edit->text(), QStringLiteral("87"));
        // The second half lands on the arrow button, not on the control itself, so both must add
        // to the same remainder: 60 + 60 makes one step.
        turn(upDown->UpButton(), 60);
        QCOMPARE(edit->text(), QStringLiteral("88"));
        // An arrow held down goes on stepping until it is let go.
        QTest::mousePress(upDown->DownButton(), Qt::LeftButton);
        // Holding must make at least four steps from 88. The test is for 84 or less, because
        // repeats may run past 84 between two looks; 20 seconds is only the upper limit.
        QTRY_VERIFY_WITH_TIMEOUT(edit->text().toInt() <= 84, 20000);
        QTest::mouseRelease(upDown->DownButton(), Qt::LeftButton);
        const QString held = edit->text();
        // qWait keeps the event loop running, so a repeat timer still active after the release
        // would change the text.
        QTest::qWait(300);
        QCOMPARE(edit->text(), held);
        click(w->findChild<QPushButton*>("ToolbarButton971"));
    });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    // How far the held arrow got depends on timing, so the result is compared with the control and
    // an upper bound, not a fixed number.
    QCOMPARE(dlg.Qty, dlg.UpDown1->Position());
    QVERIFY(dlg.Qty <= 84);
}

void TestAllAddDlg::cancelAddsNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Отмена") << "button";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
}

void TestAllAddDlg::cancelAddsNothing() {
    QFETCH(QString, how);
    TAllAddDlg dlg;
    prepare(dlg);
    DriveModal([&](QWidget* w) {
        // Changes the quantity first, so that there is an edit to discard.
        click(Child<TUpDown>(*w, "UpDown1").UpButton());
        if (how == "button")
            click(w->findChild<QPushButton*>("ToolbarButton972"));
        else if (how == "esc")
            QTest::keyClick(w, Qt::Key_Escape);
        else
            w->close();
    });
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    // prepare had already selected a size and a paper, so empty fields show that a selection alone
    // does not fill them.
    QVERIFY(dlg.PaperFormat.isEmpty());
    QVERIFY(dlg.PaperTexture.isEmpty());
}

void TestAllAddDlg::noChoiceShowsErrorAndStaysOpen_data() {
    QTest::addColumn<bool>("noSize");
    QTest::addColumn<bool>("noPaper");
    QTest::addColumn<QString>("error");
    QTest::newRow("no print size") << true << false << "Не выбран размер отпечатка.";
    QTest::newRow("no paper") << false << true << "Не выбран тип бумаги.";
    // With both missing only the size is reported, which fixes the order of the checks: size
    // first, then paper.
    QTest::newRow("empty catalog") << true << true << "Не выбран размер отпечатка.";
}

void TestAllAddDlg::noChoiceShowsErrorAndStaysOpen() {
    QFETCH(bool, noSize);
    QFETCH(bool, noPaper);
    QFETCH(QString, error);
    ScriptedDialogs dialogs;
    TAllAddDlg dlg;
    prepare(dlg);
    // The two cases differ: here the sizes stay listed with none selected, while the papers below
    // are removed altogether.
    if (noSize)
        dlg.RadioGroup2->SetItemIndex(-1);
    if (noPaper)
        dlg.RadioGroup1->SetItems({});
    bool stayedOpen = false;
    DriveModal([&](QWidget* w) {
        click(w->findChild<QPushButton*>("ToolbarButton971"));
        // Noted inside the script and verified after exec, because by then the cancel click has
        // closed the dialog.
        stayedOpen = w->isVisible();
        // The silent extra button changes nothing either.
        click(w->findChild<QPushButton*>("ToolbarButton973"));
        QVERIFY(w->isVisible());
        click(w->findChild<QPushButton*>("ToolbarButton972"));
    });
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    QVERIFY(stayedOpen);
    // Comparing the whole list proves there was exactly one message: neither the silent button nor
    // the cancel added another.
    QCOMPARE(dialogs.texts("error"), QStringList{error});
    QVERIFY(dlg.PaperFormat.isEmpty());
}

void TestAllAddDlg::textsAndPlacementPictures() {
    TAllAddDlg dlg;
    prepare(dlg);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Добавить все снимки"));
    QCOMPARE(dlg.GroupBox2->title(), QStringLiteral(" Кадрирование (размещение на бумаге) "));
    QCOMPARE(dlg.RadioButton1->text(),
             QStringLiteral("Заполнить весь лист бумаги с автообрезкой изображения"));
    QCOMPARE(dlg.RadioButton2->text(), QStringLiteral("Вместить снимок без потерь частей изображения"));
    QCOMPARE(dlg.RadioGroup2->title(), QStringLiteral(" Размер отпечатка "));
    QCOMPARE(dlg.RadioGroup2->Columns(), 2);
    QCOMPARE(dlg.RadioGroup1->title(), QStringLiteral(" Тип бумаги "));
    QCOMPARE(dlg.GroupBox1->title(), QStringLiteral(" Количество отпечатков "));
    QCOMPARE(dlg.ToolbarButton971->text(), QStringLiteral("Добавить в заказ"));
    QCOMPARE(dlg.ToolbarButton972->text(), QStringLiteral("Отмена"));
    QVERIFY(dlg.ToolbarButton973->text().isEmpty());
    // The buttons that act look like buttons: raised, not flat on the dialog's face.
    for (QPushButton* button : {dlg.ToolbarButton971, dlg.ToolbarButton972})
        QVERIFY2(!button->isFlat(), qPrintable(button->objectName()));
    QCOMPARE(dlg.UpDown1->Min(), 1);
    QCOMPARE(dlg.UpDown1->Max(), 100);
    // Five sizes in two columns: three in the first, two in the second.
    dlg.show();
    // Positions are compared after show, once the layout has placed the buttons.
    QCOMPARE(dlg.RadioGroup2->Button(2)->x(), dlg.RadioGroup2->Button(0)->x());
    QVERIFY(dlg.RadioGroup2->Button(3)->x() > dlg.RadioGroup2->Button(2)->x());
    // The one that does nothing is not seen: where it sits the dialog shows its bare face.
    const QImage face = dlg.grab().toImage();
    // The grabbed picture starts at the dialog's corner, so the button's rectangle is converted to
    // dialog coordinates.
    const QRect unseen(dlg.ToolbarButton973->mapTo(&dlg, QPoint(0, 0)), dlg.ToolbarButton973->size());
    QVERIFY(face.rect().contains(unseen));
    // The button's own corner pixel is the reference, so a border, text or shading that differs
    // from it is reported with its position.
    const QRgb bare = face.pixel(unseen.topLeft());
    for (int y = unseen.top(); y <= unseen.bottom(); ++y)
        for (int x = unseen.left(); x <= unseen.right(); ++x)
            if (face.pixel(x, y) != bare)
                QFAIL(qPrintable(QStringLiteral("ToolbarButton973 shows at %1,%2").arg(x).arg(y)));
    QVERIFY(dlg.ToolbarButton973->focusPolicy() == Qt::NoFocus);

    // The sample photo fills the sheet for the crop placement and leaves white bands above and
    // below for the fit placement.
    for (QLabel* image : {dlg.Image1, dlg.Image2, dlg.Image3, dlg.Image5})
        QVERIFY(!image->pixmap().isNull());
    const QImage fill = dlg.Image1->pixmap().toImage();
    const QImage fit = dlg.Image2->pixmap().toImage();
    // Equal sizes let both pictures be probed at the same points, three pixels in from the edges.
    QCOMPARE(fill.size(), fit.size());
    const int mid = fill.width() / 2;
    QVERIFY(!isWhite(fill.pixel(mid, 2)));
    QVERIFY(!isWhite(fill.pixel(mid, fill.height() - 3)));
    QVERIFY(isWhite(fit.pixel(mid, 2)));
    QVERIFY(isWhite(fit.pixel(mid, fit.height() - 3)));
    QVERIFY(!isWhite(fit.pixel(mid, fit.height() / 2)));
    // Colour near the left edge at half height shows that the fitted photo spans the full width.
    QVERIFY(!isWhite(fit.pixel(2, fit.height() / 2)));
}

QTEST_MAIN(TestAllAddDlg)
#include "tst_alladddlg.moc"
