/*
 * Lets the user edit the company details and proxy settings, saves them and tries them out by
 * reloading the catalogue. The form only holds text and returns a result code; Options does the
 * saving and decides whether the form comes back. A refused reload reopens the same form with the
 * reason shown, until a reload succeeds or the user leaves. Values must be set before the form is
 * first run, and its result 1 is the only one that saves.
 */
#include "OptionU.h"

#include "common/AppValues.h"
#include "common/Dialogs.h"
#include "common/gui/FormUtils.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// Created without a parent: adding the field to a layout that belongs to a widget hands ownership
// to that widget.
QLineEdit* makeEdit(const QString& name, bool masked) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    SetMasked(edit, masked);
    return edit;
}

QPushButton* makeButton(const QString& name, const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    // Keeps Enter in a text field from pressing a button, which a QDialog would otherwise allow.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TOptionForm::TOptionForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OptionForm"));
    setWindowTitle(QStringLiteral("Настройки программы"));

    // Captions and object names are parallel arrays, and their order is also that of USER in
    // TOptionValues. Moving an entry in one place only would store a value under the wrong
    // caption.
    const QString userLabels[6] = {QStringLiteral("Наименование "), QStringLiteral("Адрес"),
                                   QStringLiteral("Телефоны"),      QStringLiteral("Менеджер"),
                                   QStringLiteral("Е-Mail"),        QStringLiteral("Пароль ")};
    const QString userNames[6] = {QStringLiteral("Edit971"), QStringLiteral("Edit972"),
                                  QStringLiteral("Edit973"), QStringLiteral("Edit974"),
                                  QStringLiteral("Edit975"), QStringLiteral("Edit978")};
    auto* company = new QGroupBox(QStringLiteral("Информация о предприятии"));
    auto* companyForm = new QFormLayout(company);
    for (int i = 0; i < 6; ++i) {
        // Only the last of the six fields, index 5, is the password and is masked.
        m_user[static_cast<size_t>(i)] = makeEdit(userNames[i], i == 5);
        companyForm->addRow(userLabels[i], m_user[static_cast<size_t>(i)]);
    }

    Edit979 = makeEdit(QStringLiteral("Edit979"), false);
    Edit9710 = makeEdit(QStringLiteral("Edit9710"), false);
    Edit9711 = makeEdit(QStringLiteral("Edit9711"), false);
    Edit9712 = makeEdit(QStringLiteral("Edit9712"), true);
    auto* importButton = makeButton(QStringLiteral("ToolbarButton973"), QStringLiteral("IE"));
    importButton->setToolTip(ProxyImportHint);
    // The import button stands beside the port but fills the server field as well.
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(Edit9710);
    portRow->addWidget(importButton);
    auto* connection = new QGroupBox(QStringLiteral("Информация о подключении к Internet"));
    auto* connectionForm = new QFormLayout(connection);
    connectionForm->addRow(QStringLiteral("Прокси сервер"), Edit979);
    connectionForm->addRow(QStringLiteral("Номер порта"), portRow);
    connectionForm->addRow(QStringLiteral("Имя пользователя"), Edit9711);
    connectionForm->addRow(QStringLiteral("Пароль прокси сервера"), Edit9712);

    auto* saveButton = makeButton(QStringLiteral("ToolbarButton971"), QStringLiteral("Сохранить настройки"));
    auto* cancelButton = makeButton(QStringLiteral("ToolbarButton972"), QStringLiteral("Отмена"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);

    // Filled and shown by ShowRefusal once a reload has been refused.
    AccountError = RefusalLabel(QStringLiteral("AccountError"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(company);
    layout->addWidget(connection);
    layout->addWidget(AccountError);
    layout->addLayout(buttons);

    connect(saveButton, &QPushButton::clicked, this, &TOptionForm::ToolbarButton971Click);
    connect(cancelButton, &QPushButton::clicked, this, &TOptionForm::ToolbarButton972Click);
    connect(importButton, &QPushButton::clicked, this, &TOptionForm::ToolbarButton973Click);
    KeepTitleWhole(this);
}

// The mirror of values(): a field added to one must be added to the other, or it is lost between
// opening and saving.
void TOptionForm::setValues(const TOptionValues& values) {
    for (size_t i = 0; i < 6; ++i)
        m_user[i]->setText(values.USER[i]);
    Edit979->setText(values.proxy.Proxy);
    Edit9710->setText(values.proxy.ProxyPort);
    Edit9711->setText(values.proxy.ProxyUsername);
    Edit9712->setText(values.proxy.ProxyPassword);
}

// The texts are returned exactly as typed, without trimming or checking; the port stays a string
// too.
TOptionValues TOptionForm::values() const {
    TOptionValues values;
    for (size_t i = 0; i < 6; ++i)
        values.USER[i] = m_user[i]->text();
    values.proxy.Proxy = Edit979->text();
    values.proxy.ProxyPort = Edit9710->text();
    values.proxy.ProxyUsername = Edit9711->text();
    values.proxy.ProxyPassword = Edit9712->text();
    return values;
}

// Saves nothing itself: the loop in Options takes 1 as the order to save.
void TOptionForm::ToolbarButton971Click() {
    done(1);
}

// Any result other than 1 ends that loop, so Escape, which gives 0, has the same effect as this
// button.
void TOptionForm::ToolbarButton972Click() {
    done(2);
}

// If no proxy is found, the fields keep what they had. The proxy's user name and password are not
// touched in either case.
void TOptionForm::ToolbarButton973Click() {
    QString host, port;
    if (!BrowserProxy(host, port))
        return;
    Edit979->setText(host);
    Edit9710->setText(port);
}

void TOptionForm::ShowRefusal(const QString& reason) {
    AccountError->setText(reason);
    AccountError->show();
}

// currentProxy supplies the values first shown and is passed on to SaveOptions with the new ones.
// reloadCatalog may be empty; then the first save closes the form.
void Options(QWidget* parent, SettingsStore& store, TProxySettings& currentProxy,
             const std::function<QString()>& reloadCatalog) {
    if (store.hasLock()) {
        const QString code =
            GetInputString(QStringLiteral("Введите пароль"), QStringLiteral("Пароль"), QString(), true);
        // A code that does not match ends the command without a message, before the form is
        // created.
        if (!store.checkLock(code))
            return;
    }
    // Declared outside the block because the last refusal is still needed after the form is gone.
    QString told;
    {
        auto form = std::make_unique<TOptionForm>(parent);
        // Filled once, before the loop, so a refused attempt comes back with the user's own
        // entries and not the old settings.
        form->setValues({App::USER(), currentProxy});
        while (form->exec() == 1) {
            // Saved before the reload, so the settings stay stored even when the reload is refused
            // and the user then cancels.
            SaveOptions(store, form->values(), currentProxy);
            // Closing now would leave the customer before a disabled window, to find out later.
            told = reloadCatalog ? reloadCatalog() : QString();
            if (told.isEmpty())
                return;
            form->ShowRefusal(told);
        }
    }
    if (!reloadCatalog)
        return;
    // Reached only when the user leaves without a successful save. The catalogue is loaded once
    // more, and a problem is shown only if it differs from the one the form already displayed: the
    // same text twice stays silent, a new one is told.
    const QString problem = reloadCatalog();
    if (!problem.isEmpty() && problem != told)
        ShowError(problem);
}
