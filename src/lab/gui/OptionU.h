#pragma once

#include "lab/SettingsStore.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The hint of the proxy import button: where the proxy is taken from on this desktop.
inline const QString ProxyImportHint =
    QStringLiteral("Взять настройки прокси из системы (переменная http_proxy или настройки GNOME)");

// The settings dialog: contact and account data, and the proxy.
class TOptionForm : public QDialog {
    Q_OBJECT
public:
    explicit TOptionForm(QWidget* parent = nullptr);

    // Fills the ten fields.
    void setValues(const TOptionValues& values);
    // The ten fields as typed; no validation, as the values are checked where they are used.
    TOptionValues values() const;

    // "Сохранить настройки": modal result 1.
    void ToolbarButton971Click();
    // "Отмена": modal result 2.
    void ToolbarButton972Click();
    // Takes the proxy host and port from the desktop's setting (BrowserProxy); saves nothing.
    void ToolbarButton973Click();
    // Says over the buttons why the lab could not be used with the saved values.
    void ShowRefusal(const QString& reason);

private:
    QLabel* AccountError = nullptr;
    std::array<QLineEdit*, 6> m_user{};
    QLineEdit* Edit979 = nullptr;
    QLineEdit* Edit9710 = nullptr;
    QLineEdit* Edit9711 = nullptr;
    QLineEdit* Edit9712 = nullptr;
};

// The settings command: asks the lock's code (only when a lock is configured), shows the
// dialog, saves on "Сохранить настройки" (proxy into currentProxy, USER, then the file), and
// reloads the catalog whatever the dialog's result; reloadCatalog returns why the lab could not
// be used, empty when it could. Saved values the lab cannot be used with keep the dialog open
// with that reason, to be corrected there; once it is cancelled the reason is shown as an error
// unless the dialog has just said it. A wrong code ends it silently.
void Options(QWidget* parent, SettingsStore& store, TProxySettings& currentProxy,
             const std::function<QString()>& reloadCatalog);
