#pragma once

#include "lab/Bill.h"
#include "lab/TransferProgress.h"
#include "net/HttpUtils.h"
#include "order/DPOFU.h"
#include "order/HistoryAttempt.h"
#include "order/Repeats.h"

#include <QString>
#include <QStringList>
#include <functional>

class SendWatch;

// The user's answers in the order dialog.
struct TOrderChoices {
    QString place;          // the pickup place as listed ("На дом" in any case: home delivery)
    QString comment;        // lines separated by CR LF
    bool correction = true; // colour correction by the lab's operator
};

// What the window (or pravix-cli) does for the upload: show the bill, ask the order dialog, and
// follow the progress. Messages to the user go through Dialogs.
class SendOrderUi : public BillView {
public:
    // The order dialog, its places loaded with LoadPlaces; false when cancelled.
    virtual bool askOrder(TOrderChoices& choices) = 0;
    // Entries that repeat earlier ones in the same format and paper, and photos below the
    // resolution of their print size (entry names); at least one list is not empty: true to send
    // them all the same. The window asks one question through Confirm; pravix-cli warned when
    // they were added and goes on.
    virtual bool sendDespiteWarnings(const QList<TRepeat>& repeats, const QStringList& lowResolution);
    // The lab never confirmed the earlier attempt orderId (it may hold that order whole): true to
    // send again all the same. The window asks through Confirm; pravix-cli goes on only when told
    // to, and otherwise says why it does not.
    virtual bool sendAfterUnconfirmed(const QString& orderId);
    // The upload panel appears with status in its stage label. (The window has kept the order
    // locked since the send began.)
    virtual void uploadStarted(const QString& status) = 0;
    // The panel's two labels: the file being sent and the stage.
    virtual void setLabels(const QString& file, const QString& status) = 0;
    virtual void progress(const TUploadProgress& progress) = 0;
    // The panel goes.
    virtual void uploadFinished() = 0;
    // A transfer broke off: the grid lists the order folder again.
    virtual void rescanOrder() {}
};

// How an upload ended.
enum class TSendOutcome {
    NothingToSend,    // the order is empty
    ContactMissing,   // contact data incomplete (also told by the bill)
    FileRefused,      // an entry cannot be sent as it is (name, files): nothing was sent
    LowResolution,    // the customer went back to the order over repeats or photos of too low resolution
    BillDeclined,     // the bill was not confirmed or could not be fetched
    Cancelled,        // the order dialog was cancelled
    NotRepeated,      // not sent again after an earlier attempt the lab never confirmed
    NoPlace,          // the dialog was confirmed without a pickup place
    ConnectionFailed, // the order could not be opened: no connection
    VersionRefused,   // "VERSIONMISSMATCH"
    LoginRefused,     // "FAILED"
    TransferFailed,   // a photo upload broke off (or its files could not be read)
    Stopped,          // the user stopped the upload
    Unconfirmed,      // the last photo went out but the lab's closing reply never came
    SizeMismatch,     // the server reported another size, or the last reply lacked "OK"
    Apology,          // complete, but the lab's message apologises: the order is kept
    Completed,        // complete: the order folder is cleared
};

struct TSendResult {
    TSendOutcome outcome = TSendOutcome::NothingToSend;
    // The lab's closing message (lines 2 on of the last reply), when the order reached its end.
    QString message;
    // What the customer was told when the attempt failed or the lab refused it.
    QString error;
    // Why the order history's database did not take the attempt (it is in its journal).
    QString historyError;
    // Completed with an accounting order number: the program is to end without the message.
    bool endProgram = false;
    // What could not be deleted of the sent entries after a completed order (empty when all went).
    QString clearError;
    bool completed() const { return outcome == TSendOutcome::Completed; }
};

// Texts of the upload.
namespace UploadText {
inline const QString NoPhotos = QStringLiteral("Нет фотографий для отправки!");
inline const QString Counting = QStringLiteral("Подсчет размера файлов ...");
inline const QString Sending = QStringLiteral("Отправка заказа ");
inline const QString FilePrefix = QStringLiteral("Файл : ");
inline const QString ConnectionError = QStringLiteral("Ошибка связи с сервером учета заказов: ");
inline const QString VersionRefused = QStringLiteral("Сменилась версия программы! Обновитесь с сервера!");
inline const QString LoginRefused = QStringLiteral("Проверьте настройки, Ваши e-mail и пароль не опознаны!");
inline const QString TransferError = QStringLiteral("Ошибка передачи данных. ");
inline const QString SizeMismatch =
    QStringLiteral("Ошибка передачи данных. Несовпадение контрольной суммы файла на сервере.");
inline const QString NoPlace = QStringLiteral("Не выбрано место выдачи заказа!");
inline const QString Apology = QStringLiteral("ИЗВИНИТЕ.");
inline const QString HomeDelivery = QStringLiteral("НА ДОМ");
inline const QString Closing = QStringLiteral("Лаборатория закрывает заказ, ждем ответа ...");
inline const QString Stopped = QStringLiteral("Отправка заказа прервана.");
// After a stop once the order may exist at the lab; %1: " № " + ORDERID when known.
inline const QString MayBeIncomplete = QStringLiteral(" В лаборатории может остаться неполный заказ%1.");
// A line of its own under a failure after the lab opened the order (the first line stays the
// failure, as the desktop notice shows it); %1: ORDERID.
inline const QString IncompleteOrder = QStringLiteral("В лаборатории может остаться неполный заказ № %1.");
// %1: ORDERID.
inline const QString Unconfirmed =
    QStringLiteral("Лаборатория не подтвердила прием заказа № %1. Возможно, заказ уже получен: прежде чем "
                   "отправлять его снова, уточните в лаборатории, принят ли он.");
// Before another send after an unconfirmed one; %1: that attempt's ORDERID.
inline const QString EarlierUnconfirmed =
    QStringLiteral("Лаборатория не подтвердила прием заказа № %1, отправленного раньше: возможно, он уже "
                   "получен целиком, и новая отправка напечатает фотографии дважды. Уточните в "
                   "лаборатории, принят ли заказ № %1.");
inline const QString SendAgainQuestion = QStringLiteral(" Отправить заказ снова?");
// %1: the entry's file name as the lab would receive it, %2: why it cannot be sent.
inline const QString FileRefused = QStringLiteral(
    "Заказ не отправлен: фотографию «%1» отправить нельзя (%2). Удалите ее из заказа и добавьте снова.");
inline const QString NameUnfit = QStringLiteral("имя файла содержит знаки, которые лаборатория не сохранит");
inline const QString NameRepeated = QStringLiteral("в заказе уже есть файл с таким именем");
inline const QString PrintUnreadable = QStringLiteral("файл снимка не читается");
inline const QString PrintEmpty = QStringLiteral("файл снимка пуст");
inline const QString RecordUnreadable = QStringLiteral("параметры печати не читаются");
inline const QString OrderNumber = QStringLiteral("Номер заказа в лаборатории: %1");
inline const QString NotDeleted = QStringLiteral("Не удалось удалить из заказа отправленные файлы:\n");
} // namespace UploadText

// The pickup places of the account (places.php): one a line; when the reply holds nothing but
// blanks, the contact address alone. Throws THttpError when the request fails.
QStringList LoadPlaces(const TLabAccess& access, THttpCancel* cancel = nullptr);

// The places of a places.php reply (CR LF between them, a last empty line dropped); Address alone
// when the reply holds nothing but blanks.
QStringList PlacesOfReply(const QString& reply, const QString& address);

// Whether a photo's reply (rcv3.php, split at CR LF) confirms Size bytes: line 0 is the count the
// lab received, in decimal digits.
bool ReplyConfirmsSize(const QStringList& lines, qint64 size);

// "ship_to": the place, or the contact address for home delivery.
QString ShipTo(const QString& place, const std::array<QString, 6>& user);

// Why the entries cannot be sent as they are: the first entry (in order) whose name the lab
// could not hold as a file of its own, or whose print file or print record cannot be read, named
// with the reason (UploadText::FileRefused). Empty when every entry can go; records then holds
// every entry's print record, in order, for the rest of the send to use.
QString UnsendableEntry(const QStringList& entries, QList<TDPOF>& records);

// The ORDERID of an order attempt the lab never confirmed (its last photo went out, the closing
// reply never came), unless a completed send followed it; history newest first. Empty when
// there is none.
QString UnconfirmedOrderOf(const QList<THistoryRecord>& history);

// ORDERID of a session text: what follows its last "-" (all of it without one).
QString OrderIdOf(const QString& session);

// What the customer is shown when the lab has taken the order: the lab's closing message, then
// the number under which the lab keeps the order, to name when asking about it.
QString ClosingMessage(const QString& labMessage, const QString& orderId);

// Sends the order in folder to the lab: checks, the question over photos of too low resolution,
// bill, order dialog, opening request, every photo in the given order (entries: thumbnail paths
// in grid order), closing message. A failure is told through Dialogs and leaves the order folder
// as it was; a completed order removes exactly the entries that were sent. Sets App::SESSION and
// App::ORDERID. Every attempt from the opening request on is recorded in the order history,
// which never stops the send.
class SendOrder {
public:
    // order1C: the accounting order number ("" for none).
    SendOrder(const TLabAccess& access, const QString& order1C, SendOrderUi& ui);

    TSendResult run(const QString& folder, const QStringList& entries);
    // Stops the running request and sends nothing more, as if the connection had broken; the
    // order stays. Safe to call at any time, also before run.
    void cancel() { m_cancel.cancel(); }
    // What stops the send, for the requests its UI makes on its behalf (the places).
    THttpCancel* stopper() { return &m_cancel; }

    // Whether the user is away from the program (the window: it is not the active window); a
    // long send then tells its end on the desktop.
    void setUserAway(std::function<bool()> userAway) { m_userAway = std::move(userAway); }

private:
    // openAndSend with the system kept awake and the end told when the user is away.
    TSendResult sendWatched(const QString& folder, const QStringList& entries, const TOrderChoices& choices);
    TSendResult openAndSend(const QString& folder, const QStringList& entries, const TOrderChoices& choices);
    // openingSeconds: how long the opening request took, the first guess of the lab's answer time.
    TSendResult sendPhotos(const QString& folder, const QStringList& entries, const QString& correct,
                           const QString& shipTo, double openingSeconds);
    // Completes the attempt in the history once, before the customer is told how it ended.
    void recordEnd(const TSendResult& result);
    void report(qint64 fileSent);
    // The user stopped it; opening: the order may already exist at the lab.
    TSendResult stopped(bool opening);
    // The last photo went out but its reply never came: the lab may hold the whole order.
    TSendResult unconfirmed(const QString& reason);
    // A photo failed after the lab opened the order: error is told with the order's number.
    TSendResult brokenOff(TSendOutcome outcome, const QString& error);

    TLabAccess m_access;
    QString m_order1C;
    SendOrderUi& m_ui;
    // What the checks read of the order, once: the order stays locked until the send ends.
    QList<TDPOF> m_records; // each entry's print record, in order
    QString m_statistic;    // the order's statistic, priced by the bill and sent with the last photo
    qint64 m_orderBytes = 0;
    THistoryAttempt* m_attempt = nullptr; // the attempt being sent, from the opening request on
    QString m_sending;
    TUploadProgress m_progress;
    qint64 m_orderSentBefore = 0;
    TTransferMeter m_meter;
    THttpCancel m_cancel;
    QString m_orderId; // of the order this run opened
    std::function<bool()> m_userAway;
    SendWatch* m_watch = nullptr; // while sendWatched runs
};
