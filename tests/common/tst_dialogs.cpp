/*
 * Opens the real windows behind GetInputString, Confirm, ShowError and ShowInfo and answers them
 * with keys and clicks as a customer would. These calls block until the window closes, so each
 * test first gives DriveModal a callback and only then makes the call. The callback inspects the
 * window, stores what it saw in the test's locals and closes it; the test compares the results
 * afterwards. initTestCase installs the widget dialogs and the Russian texts that the tests rely
 * on, while the last test takes its answers from a script and shows no window.
 */
#include "Child.h"
#include "ScriptedDialogs.h"
#include "common/Dialogs.h"
#include "common/gui/ModalDriver.h"
#include "common/gui/Translations.h"
#include "common/gui/WidgetDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

// Types into the input dialog's field and finishes it with the given key.
void answerInput(const QString& typed, Qt::Key finish) {
    // Captured by value, because the callback runs after answerInput has returned and its
    // parameters are gone.
    DriveModal([=](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>("Edit1");
        QVERIFY(edit);
        // keyClicks knows ASCII only; the typed names are Cyrillic.
        edit->setText(typed);
        // The key goes to the field, as when a customer presses it after typing, and has to travel
        // on from there to the dialog.
        QTest::keyClick(edit, finish);
    });
}

// One line per photo, as the send lists its repeats.
QString numberedLines(int count) {
    // For i = 1 the line is "N016.jpg — N2.jpg", for i = 15 it is "N030.jpg — N1.jpg", since 15 %
    // 15 + 1 is 1. The question comes last with no line break after it, so it is lost from sight
    // if the box cuts its text short.
    QString text = QStringLiteral("Эти снимки заказаны дважды:\n");
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("N%1.jpg — N%2.jpg\n").arg(i + 15, 3, 10, QLatin1Char('0')).arg(i % 15 + 1);
    return text + QStringLiteral("Отправить заказ как есть?");
}

// Whether the customer can bring Point of Widget into sight: scrolled into view inside every
// scroll area around it, and inside every widget up to the window.
bool canBeSeen(QWidget* widget, QPoint point) {
    // Scrolling comes first, since the positions checked below change with it. ensureVisible wants
    // coordinates of the scrolled widget, hence the mapping to area->widget() and not to the area.
    for (QWidget* w = widget; !w->isWindow(); w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w))
            area->ensureVisible(widget->mapTo(area->widget(), point).x(),
                                widget->mapTo(area->widget(), point).y());
    }
    // Every ancestor clips what lies outside it, so the point must fall inside each one, the
    // window included.
    for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (!w->rect().contains(widget->mapTo(w, point)))
            return false;
    }
    return true;
}

// The label that shows Text, whole: as tall as its text needs, and its first and last lines can be
// brought into sight.
bool showsWholeText(QWidget& box, const QString& text) {
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() != text || !label->isVisible())
            continue;
        // A wrapped label's height depends on its width, so the size hint alone would not tell how
        // much room the text needs at the present width.
        const int needs =
            label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        // The two corners are brought into sight one after the other and need not be visible
        // together. A label squeezed below its needed height fails first, because scrolling could
        // not reveal the text cut from it.
        return label->height() >= needs &&
               canBeSeen(label, QPoint(label->width() - 2, label->height() - 2)) &&
               canBeSeen(label, QPoint(1, 1));
    }
    return false;
}

// A button the customer can click with the mouse: shown whole inside its window, and the window's
// frame on the screen.
bool canBeClicked(QAbstractButton* button) {
    QWidget* box = button->window();
    const QRect screen = box->screen()->availableGeometry();
    // In window coordinates, to compare with box->rect(); the screen test needs the same button in
    // global coordinates.
    const QRect onBox(button->mapTo(box, QPoint()), button->size());
    return button->isVisible() && box->rect().contains(onBox) &&
           screen.contains(QRect(button->mapToGlobal(QPoint()), button->size()));
}

enum class Kind { Question, Error, Info };
// AsNeeded accepts either outcome, for a text whose need of a scroll bar depends on the screen.
enum class Bar { Hidden, Shown, AsNeeded };

} // namespace

// Needed to use the enums as test data columns. The macro has to stand at global scope, so it
// comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Bar)

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        InstallWidgetDialogs();
        QVERIFY(InstallRussianTranslations(*qApp));
    }
    void inputDialog_data();
    void inputDialog();
    void inputDialogLayout();
    void confirmButtons_data();
    void confirmButtons();
    void messageBoxesShowTitleAndWholeText();
    void messageBoxFitsTheScreen_data();
    void messageBoxFitsTheScreen();
    void scriptedHandlerRecords();
};

// Esc must give the caller's default and not the typed name, while an empty answer that was
// confirmed stays empty and is not replaced by the default. Both the main Return key and the
// keypad's Enter have to confirm.
void TestDialogs::inputDialog_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("enter confirms") << "Иванов" << int(Qt::Key_Return) << "Иванов";
    QTest::newRow("esc keeps default") << "Иванов" << int(Qt::Key_Escape) << "default";
    QTest::newRow("empty confirmed") << "" << int(Qt::Key_Enter) << "";
}

void TestDialogs::inputDialog() {
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, expected);
    answerInput(typed, Qt::Key(key));
    QCOMPARE(GetInputString("Укажите фамилию заказчика", "Фамилия", "default"), expected);
}

void TestDialogs::inputDialogLayout() {
    QString title, prompt;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString shown;
    QSize size;
    // Capturing by reference works here because GetInputString below does not return before the
    // callback has finished.
    DriveModal([&](QWidget* w) {
        size = w->size();
        QCOMPARE(Child<QPushButton>(*w, "btnButton1").text(), QStringLiteral("OK"));
        QCOMPARE(Child<QPushButton>(*w, "btnButton2").text(), QStringLiteral("Отмена"));
        // The field ends at 8 + 273 = 281, which leaves 8 pixels on the right in the 289 wide
        // window, the same as on the left.
        QCOMPARE(Child<QLineEdit>(*w, "Edit1").geometry(), QRect(8, 20, 273, 21));
        title = w->windowTitle();
        prompt = Child<QLabel>(*w, "Prompt").text();
        echo = Child<QLineEdit>(*w, "Edit1").echoMode();
        QTest::keyClicks(w->findChild<QLineEdit*>("Edit1"), "s3cr");
        // displayText gives what is drawn, not what was typed: four characters have to show as
        // four asterisks, whatever mask character the style would choose.
        shown = Child<QLineEdit>(*w, "Edit1").displayText();
        QTest::mouseClick(w->findChild<QPushButton*>("btnButton2"), Qt::LeftButton);
    });
    // Cancelling drops the typed text and gives the default, here empty; QString counts a null and
    // an empty string as equal.
    QCOMPARE(GetInputString("Введите пароль", "Пароль", "", true), QString());
    QCOMPARE(size, QSize(289, 81));
    QCOMPARE(title, QStringLiteral("Введите пароль"));
    QCOMPARE(prompt, QStringLiteral("Пароль"));
    QCOMPARE(echo, QLineEdit::Password);
    QCOMPARE(shown, QStringLiteral("****"));
}

void TestDialogs::confirmButtons_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("expected");
    // Non-negative values are buttons to click. The codes -1 and -2 stand for Esc and for closing
    // the window, and cannot be mistaken for a standard button.
    QTest::newRow("yes") << int(QMessageBox::Yes) << mrYes;
    QTest::newRow("no") << int(QMessageBox::No) << mrNo;
    // Dismissed without an answer: the command is dropped, not taken as "Нет".
    QTest::newRow("esc") << -1 << mrCancel;
    QTest::newRow("close box") << -2 << mrCancel;
}

void TestDialogs::confirmButtons() {
    QFETCH(int, button);
    QFETCH(int, expected);
    QString title, yes, no;
    DriveModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        title = box->windowTitle();
        // The ampersand only marks the shortcut letter and may be put in by the translation, so it
        // is removed before comparing.
        yes = box->button(QMessageBox::Yes)->text().remove('&');
        no = box->button(QMessageBox::No)->text().remove('&');
        // Yes and No are the only buttons the customer sees.
        int visible = 0;
        // Counted by visibility, because buttons() lists hidden ones as well.
        for (QAbstractButton* b : box->buttons())
            visible += b->isVisible();
        QCOMPARE(visible, 2);
        // With only Yes and No, QMessageBox takes the single No button as the answer to Esc and to
        // closing, which would give mrNo; the rows for both demand mrCancel.
        if (button == -1)
            QTest::keyClick(box, Qt::Key_Escape);
        else if (button == -2)
            box->close();
        else
            QTest::mouseClick(box->button(QMessageBox::StandardButton(button)), Qt::LeftButton);
    });
    QCOMPARE(Confirm("Удалить выбранные фотографии?"), expected);
    QCOMPARE(title, QStringLiteral("Подтверждение операции"));
    QCOMPARE(yes, QStringLiteral("Да"));
    QCOMPARE(no, QStringLiteral("Нет"));
}

void TestDialogs::messageBoxesShowTitleAndWholeText() {
    QString longText;
    for (int i = 0; i < 200; ++i)
        longText += QStringLiteral("Строка %1 сообщения об ошибке\n").arg(i);
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon;
    } error, info;
    // The inner lambda copies the pointer, since it runs after record has returned; the Seen it
    // points to lives until the end of the test. Each call serves one box, so it is repeated
    // before ShowInfo.
    auto record = [](Seen* seen) {
        DriveModal([seen](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            *seen = {box->windowTitle(), box->text(), box->icon()};
            // click() works wherever the button lies, even off the screen; whether the mouse can
            // reach it is left to messageBoxFitsTheScreen.
            box->button(QMessageBox::Ok)->click();
        });
    };
    record(&error);
    ShowError(longText);
    record(&info);
    ShowInfo("Заказ отправлен");
    QCOMPARE(error.title, QStringLiteral("Ошибка"));
    QCOMPARE(error.text, longText);
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(info.title, QStringLiteral("Информация"));
    QCOMPARE(info.icon, QMessageBox::Information);
}

void TestDialogs::messageBoxFitsTheScreen_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("button"); // a standard button to click, or a key to press
    QTest::addColumn<int>("expected");
    QTest::addColumn<Bar>("bar");
    const QString repeats = numberedLines(300);
    QString files = QStringLiteral("Не удалось удалить файлы:\n");
    for (int i = 0; i < 300; ++i)
        files += QStringLiteral("/home/user/Заказ/N%1.pic\n").arg(i);
    // Each of the 60 lines repeats the sentence eight times, so the text must wrap in width and
    // still scroll in height.
    const QString wrapped = QStringLiteral("Длинная строка сообщения, которая не помещается в ширину окна. ")
                                .repeated(8)
                                .append('\n')
                                .repeated(60);
    // The 600 letters after the folder hold no space, so wrapping at words alone cannot keep this
    // text within the screen.
    const QString path =
        QStringLiteral("Не удалось открыть файл /home/user/") + QString("Фото").repeated(150);
    const int yes = QMessageBox::Yes, no = QMessageBox::No, ok = QMessageBox::Ok;
    // Keys share the column with buttons; the test recognises them by comparing with exactly these
    // two values and treats anything else as a button.
    const int enter = Qt::Key_Return, esc = Qt::Key_Escape;
    QTest::newRow("question, 300 repeats, Да") << Kind::Question << repeats << yes << mrYes << Bar::Shown;
    QTest::newRow("question, 300 repeats, Нет") << Kind::Question << repeats << no << mrNo << Bar::Shown;
    QTest::newRow("question, 300 repeats, Enter")
        << Kind::Question << repeats << enter << mrYes << Bar::Shown;
    QTest::newRow("question, 300 repeats, Esc") << Kind::Question << repeats << esc << mrCancel << Bar::Shown;
    // Errors and information return no answer, so their expected value of 0 is never compared.
    QTest::newRow("error, 300 files") << Kind::Error << files << ok << 0 << Bar::Shown;
    QTest::newRow("error, long lines") << Kind::Error << wrapped << ok << 0 << Bar::Shown;
    QTest::newRow("error, a path wider than the screen") << Kind::Error << path << ok << 0 << Bar::AsNeeded;
    QTest::newRow("information, 300 lines") << Kind::Info << repeats << ok << 0 << Bar::Shown;
    QTest::newRow("question, short, Нет")
        << Kind::Question << "Удалить выбранные фотографии?" << no << mrNo << Bar::Hidden;
    QTest::newRow("error, short") << Kind::Error << "Ошибка связи" << ok << 0 << Bar::Hidden;
    QTest::newRow("information, short") << Kind::Info << "Заказ сохранен!" << ok << 0 << Bar::Hidden;
}

// However long the text, the box stays on the screen with its buttons in reach of the mouse, and
// the whole text can be read in it; a short text needs no scrolling.
void TestDialogs::messageBoxFitsTheScreen() {
    QFETCH(Kind, kind);
    QFETCH(QString, text);
    QFETCH(int, button);
    QFETCH(int, expected);
    QFETCH(Bar, bar);
    // Without these flags, a call that returned without showing a box would pass, as none of the
    // checks in the callback would have run.
    bool seen = false, closed = false;
    DriveModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        seen = true;
        const QRect screen = box->screen()->availableGeometry();
        // frameGeometry includes the title bar and borders, which must fit on the screen too.
        QVERIFY2(screen.contains(box->frameGeometry()),
                 qPrintable(QStringLiteral("%1 on %2")
                                .arg(QDebug::toString(box->frameGeometry()), QDebug::toString(screen))));
        QCOMPARE(box->text(), text);
        QVERIFY(showsWholeText(*box, text));
        bool scrollBar = false;
        for (QScrollBar* shown : box->findChildren<QScrollBar*>())
            scrollBar |= shown->isVisible();
        if (bar != Bar::AsNeeded)
            QCOMPARE(scrollBar, bar == Bar::Shown);
        // A short text must not get a box sized for long ones.
        if (bar == Bar::Hidden)
            QVERIFY(box->height() < screen.height() / 2);
        int clickable = 0;
        for (QAbstractButton* b : box->buttons())
            clickable += canBeClicked(b);
        // Each visible answer has to be reachable, not just the one this row uses: two for a
        // question, one otherwise.
        QCOMPARE(clickable, kind == Kind::Question ? 2 : 1);
        if (button == Qt::Key_Return || button == Qt::Key_Escape) {
            QTest::keyClick(box, Qt::Key(button));
        } else {
            QAbstractButton* target = box->button(QMessageBox::StandardButton(button));
            QVERIFY(canBeClicked(target));
            QTest::mouseClick(target, Qt::LeftButton);
        }
        // Read straight after the answer, while still in the callback: the click or key must have
        // hidden the box by then.
        closed = !box->isVisible();
    });
    if (kind == Kind::Question)
        QCOMPARE(Confirm(text), expected);
    else if (kind == Kind::Error)
        ShowError(text);
    else
        ShowInfo(text);
    QVERIFY(seen);
    QVERIFY(closed);
}

void TestDialogs::scriptedHandlerRecords() {
    ScriptedDialogs script;
    script.confirmAnswers = {mrYes};
    script.inputAnswers = {"Петров"};
    // No DriveModal here: the script answers at once and nothing blocks.
    QCOMPARE(Confirm("Продолжить?"), mrYes);
    // The only scripted answer is used up by the first question, so this one falls back to mrNo.
    QCOMPARE(Confirm("Ещё раз?"), mrNo);
    QCOMPARE(GetInputString("Укажите фамилию заказчика", "Фамилия", ""), QStringLiteral("Петров"));
    ShowError("Ошибка связи");
    // Texts are kept by kind and in the order of the calls, including the question that had no
    // scripted answer.
    QCOMPARE(script.texts("confirm"), QStringList({"Продолжить?", "Ещё раз?"}));
    QCOMPARE(script.texts("error"), QStringList{"Ошибка связи"});
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
