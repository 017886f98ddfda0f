#include "Child.h"
#include "LabServer.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "app/Startup.h"
#include "app/gui/FirstStart.h"
#include "app/gui/MainU.h"
#include "common/AppValues.h"
#include "common/gui/ModalDriver.h"
#include "lab/Catalog.h"
#include "views/Thumbnail.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// The settings dialog as the customer meets it, step by step: each step is taken once the dialog
// stands open and ready for it. Whatever is left open at the end is closed.
class SettingsScript : public QObject {
public:
    // ready: whether the open dialog is ready for the step; act: what the customer does then.
    struct Step {
        std::function<bool(QWidget*)> ready;
        std::function<void(QWidget*)> act;
    };

    explicit SettingsScript(QList<Step> steps) : m_steps(std::move(steps)) {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, &SettingsScript::poll);
        m_timer.start(20);
    }
    ~SettingsScript() override {
        if (QWidget* open = QApplication::activeModalWidget())
            open->close();
    }
    bool done() const { return m_steps.isEmpty(); }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (m_clock.elapsed() > 30000) {
            if (modal)
                qobject_cast<QDialog*>(modal)->reject();
            return;
        }
        if (!modal || modal->objectName() != QLatin1String("OptionForm") || m_steps.isEmpty() ||
            !m_steps.first().ready(modal))
            return;
        const Step step = m_steps.takeFirst();
        try {
            step.act(modal);
        } catch (...) {
            qobject_cast<QDialog*>(modal)->reject();
        }
    }

    QList<Step> m_steps;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

bool refusalHidden(QWidget* w) {
    return Child<QLabel>(*w, "AccountError").isHidden();
}

bool refusalShown(QWidget* w) {
    return Child<QLabel>(*w, "AccountError").isVisible();
}

std::function<void(QWidget*)> saveAccount(const QString& email, const QString& password) {
    return [=](QWidget* w) {
        Child<QLineEdit>(*w, "Edit971").setText(QStringLiteral("Фотостудия"));
        Child<QLineEdit>(*w, "Edit975").setText(email);
        Child<QLineEdit>(*w, "Edit978").setText(password);
        Child<QPushButton>(*w, "ToolbarButton971").click();
    };
}

// The welcome's way to the settings, taken as soon as it opens.
void takeWelcome(QString& shownText) {
    DriveModal([&shownText](QWidget* w) {
        QCOMPARE(w->objectName(), QStringLiteral("WelcomeForm"));
        shownText = Child<QLabel>(*w, "WelcomeText").text();
        auto& open = Child<QPushButton>(*w, "OpenSettingsBtn");
        QCOMPARE(open.text(), QStringLiteral("Открыть настройки"));
        QCOMPARE(Child<QPushButton>(*w, "LaterBtn").text(), QStringLiteral("Позже"));
        open.click();
    });
}

} // namespace

class TestFirstStart : public QObject {
    Q_OBJECT

private slots:
    void init();
    void noAccountOpensOnTheWelcome();
    void refusedAccountKeepsTheSettingsOpen();
    void refusalCancelledIsNotToldTwice();

private:
    std::unique_ptr<TMainForm> openWithoutAccount(const QString& server);

    TestEnv m_env;
    LabServer m_lab;
};

void TestFirstStart::init() {
    QVERIFY2(m_lab.isRunning(), qPrintable(m_lab.error()));
}

std::unique_ptr<TMainForm> TestFirstStart::openWithoutAccount(const QString& server) {
    TStartupDecisions decisions;
    decisions.SERVER = server;
    decisions.caption = App::MainCaption();
    ApplyStartup(decisions);
    auto form = std::make_unique<TMainForm>(decisions);
    form->show();
    return form;
}

void TestFirstStart::noAccountOpensOnTheWelcome() {
    ScriptedDialogs dialogs;
    const auto form = openWithoutAccount(m_lab.server());
    // No error box over an empty window, and the grid does not point at the disabled button.
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY(!form->SelectPhotos->isEnabled());
    QCOMPARE(form->OrderView->EmptyHint(), NoAccountHint);
    QVERIFY(form->SettingsBtn->isEnabled());

    // "Позже": the window stays as it was.
    DriveModal([](QWidget* w) { Child<QPushButton>(*w, "LaterBtn").click(); });
    form->FirstStart();
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY(!form->SelectPhotos->isEnabled());

    QString welcome;
    takeWelcome(welcome);
    SettingsScript settings({{refusalHidden, saveAccount(LabServer::DemoEmail, LabServer::DemoPassword)}});
    form->FirstStart();
    QVERIFY(welcome.contains(QStringLiteral("e-mail и пароль учетной записи")));
    QVERIFY(settings.done());
    QVERIFY(dialogs.shown.isEmpty());
    QCOMPARE(App::USER()[4], LabServer::DemoEmail);
    QVERIFY(form->SelectPhotos->isEnabled());
    QCOMPARE(form->PrintFormat.first(), QStringLiteral("9x13"));
    QCOMPARE(form->OrderView->EmptyHint(), EmptyOrderHint);
    // Once an account is set there is no welcome.
    QString opened;
    {
        // Looks once, from inside a window FirstStart would open; dropped with scope otherwise.
        QObject scope;
        QTimer::singleShot(0, &scope, [&opened] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                opened = w->objectName();
                w->close();
            }
        });
        form->FirstStart();
    }
    QCOMPARE(opened, QString());
}

void TestFirstStart::refusedAccountKeepsTheSettingsOpen() {
    ScriptedDialogs dialogs;
    const auto form = openWithoutAccount(m_lab.server());
    QString welcome;
    takeWelcome(welcome);
    QString reason;
    SettingsScript settings({
        {refusalHidden, saveAccount(LabServer::DemoEmail, QStringLiteral("wrong-password"))},
        {refusalShown,
         [&](QWidget* w) {
             reason = Child<QLabel>(*w, "AccountError").text();
             // What was typed is still there to be corrected.
             QCOMPARE(Child<QLineEdit>(*w, "Edit975").text(), LabServer::DemoEmail);
             saveAccount(LabServer::DemoEmail, LabServer::DemoPassword)(w);
         }},
    });
    form->FirstStart();
    QVERIFY(settings.done());
    QCOMPARE(reason,
             QStringLiteral("Сервер лаборатории не принял учетную запись. Проверьте e-mail и пароль в "
                            "настройках программы."));
    // Told in the settings, not again in a box behind them.
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY(form->SelectPhotos->isEnabled());
    QCOMPARE(App::USER()[5], LabServer::DemoPassword);
}

void TestFirstStart::refusalCancelledIsNotToldTwice() {
    ScriptedDialogs dialogs;
    const auto form = openWithoutAccount(m_lab.server());
    QString welcome;
    takeWelcome(welcome);
    SettingsScript settings({
        {refusalHidden, saveAccount(QStringLiteral("nobody@example.com"), QStringLiteral("x"))},
        {refusalShown, [](QWidget* w) { Child<QPushButton>(*w, "ToolbarButton972").click(); }},
    });
    form->FirstStart();
    QVERIFY(settings.done());
    QVERIFY(dialogs.shown.isEmpty());
    QVERIFY(!form->SelectPhotos->isEnabled());
    // The lab refused what was saved: the grid says where to go, not to press a disabled button.
    QCOMPARE(form->OrderView->EmptyHint(), NoCatalogHint);
    QCOMPARE(App::USER()[4], QStringLiteral("nobody@example.com"));
}

QTEST_MAIN(TestFirstStart)
#include "tst_firststart.moc"
