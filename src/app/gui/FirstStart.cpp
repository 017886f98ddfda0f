/*
 * Decides what to tell a customer who cannot add photos yet, and builds the welcome dialog. The
 * dialog's buttons do no more than accept or reject it, so opening the settings is up to whoever
 * reads its result.
 */
#include "FirstStart.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

bool AccountMissing(const std::array<QString, 6>& user) {
    // Spaces alone count as missing in entry 4 but as a value in entry 5, which is compared
    // untrimmed.
    return user[4].trimmed().isEmpty() || user[5].isEmpty();
}

QString EmptyGridHint(bool canAdd, bool accountMissing, const QString& orderingHint) {
    if (canAdd)
        return orderingHint;
    // The account is looked at only when nothing can be added, and a missing one takes precedence
    // over the catalog hint.
    return accountMissing ? NoAccountHint : NoCatalogHint;
}

TWelcomeForm::TWelcomeForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("WelcomeForm"));
    setWindowTitle(QStringLiteral("Оптовая печать через Internet"));
    auto* title = new QLabel(QStringLiteral("Добро пожаловать!"), this);
    title->setObjectName(QStringLiteral("WelcomeTitle"));
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    title->setFont(big);
    WelcomeText = new QLabel(
        QStringLiteral("Чтобы заказывать печать, укажите в настройках данные вашей организации, e-mail и "
                       "пароль учетной записи, которые вам выдала лаборатория. После этого программа "
                       "загрузит форматы печати и виды бумаги, и можно будет добавлять фотографии."),
        this);
    WelcomeText->setObjectName(QStringLiteral("WelcomeText"));
    WelcomeText->setWordWrap(true);
    // A wrapping label can shrink to a narrow, tall column; the minimum keeps its lines readable.
    WelcomeText->setMinimumWidth(380);
    OpenSettingsBtn = new QPushButton(QStringLiteral("Открыть настройки"), this);
    OpenSettingsBtn->setObjectName(QStringLiteral("OpenSettingsBtn"));
    OpenSettingsBtn->setDefault(true);
    LaterBtn = new QPushButton(QStringLiteral("Позже"), this);
    LaterBtn->setObjectName(QStringLiteral("LaterBtn"));
    connect(OpenSettingsBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(LaterBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Created without a parent; addLayout below hands it to the dialog's layout, which then owns
    // it.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OpenSettingsBtn);
    buttons->addWidget(LaterBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(WelcomeText);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // Ties the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
