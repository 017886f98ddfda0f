#pragma once

#include "common/Errors.h"
#include "lab/Bill.h"
#include "lab/Upload.h"
#include "net/keylist.h"
#include "order/HistoryAttempt.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class SendWatch;

// Special ("design") orders: products of the lab's full price list made by its designers from
// the customer's files, sent as one order to rcvdesign.php.

// One orderable product of the full price list.
struct TPriceItem {
    TPriceItem() = default;
    TPriceItem(int AID, double P) : ActionID(AID), Price(P) {}
    int ActionID = 0;
    double Price = 0;
};

// A product name with its item; names may repeat within a group.
struct TPriceProduct {
    QString Name;
    TPriceItem Item;
};

// A group of the price list with its products in the server's order.
struct TPriceGroup {
    QString Name;
    QList<TPriceProduct> Products;
};

// The full price list: groups in the order of their first line.
using TPriceList = QList<TPriceGroup>;

// A reply line of getfullprice.php that is not group TAB product TAB price TAB action id.
class TPriceListFormatError : public PravixError {
public:
    using PravixError::PravixError;
};

// Texts of special orders.
namespace DesignText {
// The lab answers an account (or a version) it does not accept with an empty list.
inline const QString EmptyPriceList =
    QStringLiteral("Пустой прайс лист! Сервер лаборатории не выдал прайс лист: вероятно, он не принял "
                   "учетную запись. Проверьте e-mail и пароль в настройках программы.");
inline const QString ConnectionError = QStringLiteral("Ошибка связи с сервером учета заказов: ");
inline const QString NoPhotos = QStringLiteral("Нет фотографий для отправки!");
inline const QString NoDescription = QStringLiteral("Нет описания заказа для отправки!");
inline const QString VersionRefused = QStringLiteral("Отправка заказа невозможна! Обновите программу!");
inline const QString LoginRefused = QStringLiteral("Ошибка авторизации! Проверьте email и пароль!");
inline const QString SizeMismatch = QStringLiteral("Ошибка передачи файла! Несовпадение контрольной суммы!");
inline const QString Authorising = QStringLiteral("Авторизация....");
inline const QString SendingDescription = QStringLiteral("Передача описания....");
inline const QString SendingFile = QStringLiteral("Передача изображений:  ");
inline const QString Confirming = QStringLiteral("Подтверждаем заказ...");
inline const QString DescriptionFile = QStringLiteral("comments.txt");
// The product group with per-product rules in the zoradu edition, and the rules' messages.
inline const QString ZoraduGroup = QStringLiteral("Дочки и сыночки");
inline const QString PhotobookTooFew = QStringLiteral("Для фотокниги небходимо как минимум 8 фотографий!");
inline const QString PhotobookTooMany = QStringLiteral("Максимум 78 фотографий в фотокниге!");
inline const QString MetrikaOneFile = QStringLiteral("Для метрики нужна ровно одна фотография!");
inline const QString MagnetTooMany = QStringLiteral("Для магнитов можно выбрать не более 100 фотографий!");
// The lines the exchange adds to the customer's description.
inline const QString ClientComment = QStringLiteral("Комментарий клиента:");
inline const QString ProductLine = QStringLiteral("Продукт: ");
inline const QString TotalLine = QStringLiteral("Всего фотографий: ");
// Files that cannot go in one special order; %1: the files, one a line.
inline const QString SameName = QStringLiteral(
    "Эти файлы попадут в лабораторию под одним именем, и лаборатория сохранит только один из них:\n%1\n"
    "Переименуйте их или выберите только один.");
inline const QString ReservedName =
    QStringLiteral("Имя «comments.txt» занято описанием заказа. Переименуйте файл:\n%1");
// %1: the file, %2: why.
inline const QString FileRefused = QStringLiteral("Файл «%1» отправить нельзя: %2.");
inline const QString FileUnreadable = QStringLiteral("он не читается");
} // namespace DesignText

// Posts the account to getfullprice.php and returns the reply, trimmed. Throws THttpError when
// the request fails and PravixError EmptyPriceList when the reply holds nothing.
QString RequestFullPrice(const TLabAccess& access);

// Reads the reply of getfullprice.php: CR LF between lines, four TAB-separated fields a line.
// Groups that differ only in letter case are one group (named as first seen). The price has "."
// as decimal point whatever the locale. Throws TPriceListFormatError naming the first bad line.
TPriceList ParseFullPrice(const QString& reply);

// RequestFullPrice and ParseFullPrice.
TPriceList LoadFullPrice(const TLabAccess& access);

// The rules the zoradu edition applies to a product of the group "Дочки и сыночки" (none to
// other groups or in other editions). A product name may match more than one rule.
struct TZoraduRules {
    bool photobook = false; // "Фотокнига": 8 to 78 files
    bool metrika = false;   // "Метрика": exactly one file
    bool magnet = false;    // "Магнит": the quantity is the number of files, not editable

    static TZoraduRules For(const QString& group, const QString& product);
    // The message refusing a photobook of files files; empty when the count is allowed.
    QString photobookRefusal(int files) const;
    // The message refusing a magnet of files files (more than DesignMaxQty); empty when allowed.
    QString magnetRefusal(int files) const;
};

// The largest quantity of one special order.
constexpr int DesignMaxQty = 100;

// The largest price the special order's price field takes.
constexpr double DesignMaxPrice = 99999999.99;

// "Отправить Ваш заказ: " CR LF group " - " product CR LF qty " шт. ?".
QString DesignConfirmation(const QString& group, const QString& product, int qty);

// The price as the lab reads it: two decimals and a point, whatever the locale.
QString DesignPriceText(double price);

// The name a file of a special order has at the lab: its own name made fit for the lab.
QString DesignLabName(const QString& path);

// Why the files cannot go in one special order, before anything is sent: names that the lab
// would store as one file (ignoring case, after LabFileName) and the name of the description,
// "comments.txt", each refusal naming its files. Empty when the names can go.
QString DesignNamesRefusal(const QStringList& files);

// DesignNamesRefusal, then every file a readable file: the first refusal, or empty.
QString DesignFilesRefusal(const QStringList& files);

// The description as sent: the customer's lines framed by the lines the exchange adds
// (client comment heading, product, number of files), each line ended by CR LF.
QString DesignDescription(const QStringList& customerLines, const QString& group, const QString& product,
                          qsizetype files);

// What the special order holds when it is sent.
struct TDesignOrderData {
    QString group;
    QString product;
    TPriceItem item;
    double price = 0;
    int qty = 1;
    // The customer's description, one entry a line; the exchange sends it framed by its own
    // lines (DesignDescription) and leaves this as it was.
    QStringList description;
    // Full paths in the order of upload.
    QStringList files;
    // The pickup place and the comment of the order dialog.
    TOrderChoices order;
};

// How a special order ended.
enum class TDesignOutcome {
    FilesRefused,     // names or files that cannot go (DesignFilesRefusal): nothing was sent
    ConnectionFailed, // the order id could not be obtained
    VersionRefused,   // "VERSIONMISSMATCH"
    LoginRefused,     // "FAILED"
    TransferFailed,   // the description, a file or the confirmation did not go through
    Completed,        // confirmed by the lab
    Stopped,          // the user stopped the exchange
    Unconfirmed,      // the confirmation went out whole but no reply came: the lab may have booked it
};

struct TDesignResult {
    TDesignOutcome outcome = TDesignOutcome::ConnectionFailed;
    // Whether the lab gave an order id (which may be empty text).
    bool opened = false;
    // The order id the lab gave.
    QString orderId;
    // The description as sent in "comments.txt" (empty when the order was not opened).
    QString description;
    // The lab's confirmation text (Completed only).
    QString confirmation;
    // The error told to the user (empty when Completed).
    QString error;
    // Files whose upload the lab confirmed, in upload order.
    int filesSent = 0;
    bool completed() const { return outcome == TDesignOutcome::Completed; }
};

// What the special-order window (or pravix-cli) shows of the exchange.
class DesignSendUi {
public:
    virtual ~DesignSendUi() = default;
    // The exchange begins (the progress box appears); nothing has been sent yet.
    virtual void exchangeStarted(const TDesignOrderData&) {}
    // The step now running.
    virtual void status(const QString& text) = 0;
    // The order id is in: from here to the end the window is covered.
    virtual void orderOpened(const QString& orderId) { Q_UNUSED(orderId); }
    // A file upload begins: size is its length in bytes.
    virtual void fileStarted(const QString& name, qint64 size) = 0;
    // Len bytes of the request body went out; progress has the file's and the order's figures.
    virtual void blockSent(qint64 Len, const TUploadProgress& progress) = 0;
    // A file was confirmed: progress.photo is the number of files done.
    virtual void fileDone(const TUploadProgress& progress) = 0;
    // The exchange is over, whatever its outcome; the result's message has been told.
    virtual void exchangeFinished(const TDesignResult&) {}
};

// The four-step exchange with rcvdesign.php: an order id, the description as "comments.txt",
// every file with its size checked, and the confirmation with product, price, quantity and
// description. Names and files are checked first (DesignFilesRefusal): a refusal sends
// nothing. Every failure is told through Dialogs, after the order was opened with its number;
// the lab's confirmation is told with ShowInfo. Nothing is rolled back on the server: files sent
// stay sent. Every exchange is recorded in the order history from before its first request.
class SendDesignOrder {
public:
    // order1C: the accounting order number ("" for none).
    SendDesignOrder(const TLabAccess& access, const QString& order1C, DesignSendUi& ui);

    // Sends data.
    TDesignResult run(const TDesignOrderData& data);

    // Whether the user is away from the program (the window: it is not the active window); a
    // long exchange then tells its end on the desktop.
    void setUserAway(std::function<bool()> userAway) { m_userAway = std::move(userAway); }
    // Stops the exchange from outside (the window's Stop): the request under way ends at once
    // and no further one is sent.
    void cancel() { m_cancel.cancel(); }

private:
    TDesignResult exchange(const TDesignOrderData& data);
    void sendFiles(const QStringList& files, const TKeyList& params, TDesignResult& result);
    void fail(TDesignResult& result, TDesignOutcome outcome, const QString& message);
    // fail for a request that raised error: a stop is told as such, anything else as message
    // followed by the error's text.
    void failOn(TDesignResult& result, TDesignOutcome outcome, const QString& message,
                const PravixError& error);
    // What every request of the exchange is sent with.
    THttpOptions options(bool slowReply = false);
    // Completes the attempt in the order history once, before the customer is told the end.
    void recordEnd(const TDesignResult& result);

    TLabAccess m_access;
    QString m_order1C;
    DesignSendUi& m_ui;
    TTransferMeter m_meter;
    THistoryAttempt* m_attempt = nullptr; // the exchange's record in the order history
    std::function<bool()> m_userAway;
    SendWatch* m_watch = nullptr; // while run runs
    THttpCancel m_cancel;
};
