#include "Bill.h"

#include "common/AppValues.h"
#include "common/Dialogs.h"
#include "lab/OrderStatistic.h"
#include "net/HttpUtils.h"

const QString BillConnectionMessage = QStringLiteral("Невозможно установить соединение с сервером!");

QByteArray RequestBill(const TLabAccess& access, const QString& statistic) {
    TKeyList params;
    params.AddStrings(QStringLiteral("version"), App::VERSION);
    params.AddStrings(QStringLiteral("eml"), access.user[4]);
    params.AddStrings(QStringLiteral("pwd"), access.user[5]);
    params.AddStrings(QStringLiteral("coupon"), QString());
    params.AddStrings(QStringLiteral("stat"), statistic);
    return HTTPPostData(params, access.server + QStringLiteral("/highvolume/getbill3.php"), access.proxy);
}

namespace {

// The page, or nothing after telling the user that the server could not be reached.
bool fetchBill(const TLabAccess& access, const QString& statistic, QByteArray& page) {
    try {
        page = RequestBill(access, statistic);
        return true;
    } catch (const PravixError& e) {
        // A refusing proxy, an untrusted certificate or an unreadable password are no network
        // fault: "no connection" would send the user after the wrong thing.
        ShowError(HttpFailureMessage(e, BillConnectionMessage));
        return false;
    }
}

} // namespace

int ShowTotalSumm(const TLabAccess& access, const QString& statistic, BillView& view) {
    if (!CheckContactData(access.user))
        return 0;
    QByteArray page;
    if (!fetchBill(access, statistic, page))
        return BillCancel;
    return view.showBill(page, true) == BillSend ? BillSend : BillCancel;
}

void Summary(const TLabAccess& access, const QStringList& files, BillView& view) {
    QByteArray page;
    if (fetchBill(access, GetOrderStatistic(files), page))
        view.showBill(page, false);
}
