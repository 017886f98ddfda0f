#pragma once

#include "lab/Upload.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class UploadPanel;

// The order dialog: colour correction, pickup place and comment. The places are loaded while
// the dialog is created; a failed request is told and leaves the list empty.
class TOrderForm : public QDialog {
    Q_OBJECT
public:
    TOrderForm(const TLabAccess& access, QWidget* parent = nullptr);

    // The comment's limit in characters.
    static constexpr int MaxComment = 1024;

    // Loads the pickup places and selects the one confirmed last time, or else the first.
    void FormCreate();
    // "Отправить в заказ": remembers the place; modal result 1.
    void btnToolbarButton971Click();
    // "Отмена": modal result 2.
    void btnToolbarButton972Click();
    void reject() override;

    // The answers as the upload takes them (comment lines joined by CR LF).
    TOrderChoices choices() const;

    QCheckBox* CheckBox1 = nullptr;
    QComboBox* ComboBox971 = nullptr;
    QPlainTextEdit* mmoComment = nullptr;

private:
    void limitComment();

    TLabAccess m_access;
};

// The upload as the main window runs it: the bill in TOrderCalc, the order in TOrderForm, the
// progress on an UploadPanel, whose StopBtn stops the flow while it runs; rescan re-lists the grid
// after a broken transfer.
class TWindowSendUi : public SendOrderUi {
public:
    TWindowSendUi(QWidget* parent, const TLabAccess& access, UploadPanel* panel,
                  std::function<void()> rescan = {});

    int showBill(const QByteArray& html, bool confirm) override;
    bool askOrder(TOrderChoices& choices) override;
    void uploadStarted(const QString& status) override;
    void setLabels(const QString& file, const QString& status) override;
    void progress(const TUploadProgress& progress) override;
    void uploadFinished() override;
    void rescanOrder() override;

private:
    QWidget* m_parent;
    TLabAccess m_access;
    UploadPanel* m_panel;
    std::function<void()> m_rescan;
};
