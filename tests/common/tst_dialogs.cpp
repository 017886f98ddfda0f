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
#include <QtTest>

namespace {

// Types into the input dialog's field and finishes it with the given key.
void answerInput(const QString& typed, Qt::Key finish) {
    DriveModal([=](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>("Edit1");
        QVERIFY(edit);
        // keyClicks knows ASCII only; the typed names are Cyrillic.
        edit->setText(typed);
        QTest::keyClick(edit, finish);
    });
}

} // namespace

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
    void scriptedHandlerRecords();
};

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
    DriveModal([&](QWidget* w) {
        size = w->size();
        QCOMPARE(Child<QPushButton>(*w, "btnButton1").text(), QStringLiteral("OK"));
        QCOMPARE(Child<QPushButton>(*w, "btnButton2").text(), QStringLiteral("Отмена"));
        QCOMPARE(Child<QLineEdit>(*w, "Edit1").geometry(), QRect(8, 20, 273, 21));
        title = w->windowTitle();
        prompt = Child<QLabel>(*w, "Prompt").text();
        echo = Child<QLineEdit>(*w, "Edit1").echoMode();
        QTest::keyClicks(w->findChild<QLineEdit*>("Edit1"), "s3cr");
        shown = Child<QLineEdit>(*w, "Edit1").displayText();
        QTest::mouseClick(w->findChild<QPushButton*>("btnButton2"), Qt::LeftButton);
    });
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
        yes = box->button(QMessageBox::Yes)->text().remove('&');
        no = box->button(QMessageBox::No)->text().remove('&');
        // Yes and No are the only buttons the customer sees.
        int visible = 0;
        for (QAbstractButton* b : box->buttons())
            visible += b->isVisible();
        QCOMPARE(visible, 2);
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
    auto record = [](Seen* seen) {
        DriveModal([seen](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            *seen = {box->windowTitle(), box->text(), box->icon()};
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

void TestDialogs::scriptedHandlerRecords() {
    ScriptedDialogs script;
    script.confirmAnswers = {mrYes};
    script.inputAnswers = {"Петров"};
    QCOMPARE(Confirm("Продолжить?"), mrYes);
    QCOMPARE(Confirm("Ещё раз?"), mrNo);
    QCOMPARE(GetInputString("Укажите фамилию заказчика", "Фамилия", ""), QStringLiteral("Петров"));
    ShowError("Ошибка связи");
    QCOMPARE(script.texts("confirm"), QStringList({"Продолжить?", "Ещё раз?"}));
    QCOMPARE(script.texts("error"), QStringList{"Ошибка связи"});
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
