#pragma once

#include "lab/DesignOrder.h"

#include <QDialog>
#include <QPointer>

class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class TThumbLine;
class UpdateThrottle;

// The special-order window ("Спецзаказ"): a product of the full price list, the files for it in
// a thumbnail strip, a description, price and quantity, sent with the shared exchange.
class TDesignOrder : public QDialog, private DesignSendUi {
    Q_OBJECT
public:
    // isMorvik: the price is shown but not editable; isZoradu: the price is hidden, the
    // description is optional and the product rules of "Дочки и сыночки" apply.
    TDesignOrder(const TLabAccess& access, bool isMorvik, bool isZoradu, QWidget* parent = nullptr);

    // Applies the edition to the price field.
    void FormCreate();
    // Lists the groups of PriceList and selects the first.
    void InitPrice();
    // The products of the selected group; the first is selected.
    void LstHeaderClick();
    // The price of the selected product (and the product rules).
    void lstProductClick();
    // "Выбрать фотографии": the chosen files fill the strip, the last chosen first.
    void Button1Click();
    // The product rules of the zoradu edition; with isFinal a photobook with a wrong number of
    // files is refused. True when the order may be sent.
    bool UpdateZoraduControls(bool isFinal);
    // "Отправить заказ": checks, confirmation, order dialog, then the exchange. The window stays
    // open after a failure; after success it closes with result 1.
    void Button2Click();
    // "Отмена": result 2.
    void Button3Click();
    // Len more bytes of the current upload went out: the file's bar follows (full for an empty
    // file, never past its end).
    void ProgressEvent(QObject* Sender, const char* Buffer, qint64 Len);

    // The order was confirmed while an accounting order number was set: the program is to end.
    bool EndProgram() const { return FEndProgram; }

    TPriceList PriceList;

    TThumbLine* Images = nullptr;
    QPushButton* Button1 = nullptr;
    QListWidget* lstHeader = nullptr;
    QListWidget* lstProduct = nullptr;
    QDoubleSpinBox* edPrice = nullptr;
    QSpinBox* edQty = nullptr;
    QPlainTextEdit* edComment = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* StatusLabel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* lblTotal = nullptr;
    QProgressBar* pbtotal = nullptr;
    QLabel* lblFileBytes = nullptr;
    QLabel* lblOrderBytes = nullptr;
    QLabel* lblRate = nullptr;
    QLabel* lblTimeLeft = nullptr;
    // "Прервать": stops the exchange, as on the main window's upload panel; grey once pressed.
    QPushButton* StopBtn = nullptr;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;

private:
    const TPriceGroup* selectedGroup() const;
    const TPriceProduct* selectedProduct() const;
    QStringList descriptionLines() const;
    void showFigures(const TUploadProgress& progress);
    void showFileBar();

    void exchangeStarted(const TDesignOrderData& data) override;
    void status(const QString& text) override;
    void orderOpened(const QString& orderId) override;
    void fileStarted(const QString& name, qint64 size) override;
    void blockSent(qint64 Len, const TUploadProgress& progress) override;
    void fileDone(const TUploadProgress& progress) override;
    void exchangeFinished(const TDesignResult& result) override;

    TLabAccess m_access;
    bool IsMorvik;
    bool IsZoradu;
    bool FSending = false;
    bool FEndProgram = false;
    QList<QPointer<QWidget>> FDisabled; // the inputs the exchange disabled
    qint64 UploadTotal = 0;
    qint64 UploadCurrent = 0;
    // The figures of the latest block, drawn at most about ten times a second.
    TUploadProgress m_blockProgress;
    UpdateThrottle* m_blockFigures;
    SendDesignOrder* m_flow = nullptr; // while an exchange runs
};

// The main window's "Спец. заказ": loads the full price list and shows the special-order window.
// A failed load is told and opens nothing. True when the program is to end (an order confirmed
// for an accounting order number).
bool ShowDesignOrder(QWidget* parent, const TLabAccess& access, bool isMorvik, bool isZoradu);
