#pragma once

#include <QDialog>
#include <QString>
#include <array>

class QLabel;
class QPushButton;

// The grid's hint for an empty order where photos cannot be added yet: no account is set.
inline const QString NoAccountHint = QStringLiteral(
    "Чтобы начать заказ, укажите e-mail и пароль учетной записи лаборатории: кнопка «Настройка»");
// The same where the lab's print formats could not be loaded.
inline const QString NoCatalogHint = QStringLiteral(
    "Список форматов печати не загружен. Проверьте связь с Интернетом и учетную запись: кнопка «Настройка»");

// Whether the account's e-mail or password is missing, so the lab cannot be asked anything.
bool AccountMissing(const std::array<QString, 6>& user);

// What the grid of an empty order tells the customer: orderingHint where photos can be added,
// otherwise where to go first.
QString EmptyGridHint(bool canAdd, bool accountMissing, const QString& orderingHint);

// The first start's welcome: what the program needs before an order, and the way to the
// settings. Accepted by "Открыть настройки", rejected by "Позже".
class TWelcomeForm : public QDialog {
    Q_OBJECT
public:
    explicit TWelcomeForm(QWidget* parent = nullptr);

    QLabel* WelcomeText;
    QPushButton* OpenSettingsBtn;
    QPushButton* LaterBtn;
};
