#pragma once

#include "net/ProxySettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

// What a bill, a price page or an order needs to reach the lab: the server, the account and
// contact slots, and the proxy.
class THttpCancel;

struct TLabAccess {
    QString server;
    std::array<QString, 6> user;
    TProxySettings proxy;
};

// The error text shown when the bill cannot be fetched.
extern const QString BillConnectionMessage;

// Modal results of the bill window.
constexpr int BillSend = 1;
constexpr int BillCancel = 2;

// Shows a bill page (Windows-1251 HTML as the server sent it) and returns the user's choice. The
// window implements it with TOrderCalc; pravix-cli prints or saves the page.
class BillView {
public:
    virtual ~BillView() = default;
    // confirm: the "Ваш заказ" form with "Отправить"/"Отменить", returning BillSend or BillCancel;
    // otherwise the information form with "Закрыть" (its result is not used).
    virtual int showBill(const QByteArray& html, bool confirm) = 0;
};

// Posts the statistic to getbill3.php and returns the page; throws THttpError when the server
// cannot be reached or refuses, THttpCancelled at once when cancel stops it.
QByteArray RequestBill(const TLabAccess& access, const QString& statistic, THttpCancel* cancel = nullptr);

// The bill before an upload, for the order's statistic (GetOrderStatistic). Returns 0 when the
// contact data are incomplete (told, nothing requested), 2 when the server was not reachable
// (told), the user cancelled, or cancel stopped the request (not told), 1 to send.
int ShowTotalSumm(const TLabAccess& access, const QString& statistic, BillView& view,
                  THttpCancel* cancel = nullptr);

// The bill for information ("Стоимость"): no contact check; a failed request is told.
void Summary(const TLabAccess& access, const QStringList& files, BillView& view);
