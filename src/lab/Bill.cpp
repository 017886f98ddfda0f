#include "Bill.h"

#include "common/AppValues.h"
#include "common/Dialogs.h"
#include "lab/OrderStatistic.h"
#include "net/HttpUtils.h"

const QString BillConnectionMessage = QStringLiteral("Невозможно установить соединение с сервером!");

QByteArray RequestBill(const TLabAccess& access, const QString& statistic, THttpCancel* cancel) {
    TKeyList params;
    params.AddStrings(QStringLiteral("version"), App::VERSION);
    params.AddStrings(QStringLiteral("eml"), access.user[4]);
    params.AddStrings(QStringLiteral("pwd"), access.user[5]);
    params.AddStrings(QStringLiteral("coupon"), QString());
    params.AddStrings(QStringLiteral("stat"), statistic);
    THttpOptions options;
    options.cancel = cancel;
    return HTTPPostData(params, access.server + QStringLiteral("/highvolume/getbill3.php"), access.proxy,
                        nullptr, options);
}

namespace {

// The page, or nothing after telling the user that the server could not be reached.
bool fetchBill(const TLabAccess& access, const QString& statistic, QByteArray& page,
               THttpCancel* cancel = nullptr) {
    try {
        page = RequestBill(access, statistic, cancel);
        return true;
    } catch (const THttpCancelled&) {
        // Stopped by the user, who knows it already.
        return false;
    } catch (const PravixError& e) {
        // A refusing proxy, an untrusted certificate or an unreadable password are no network
        // fault: "no connection" would send the user after the wrong thing.
        ShowError(HttpFailureMessage(e, BillConnectionMessage));
        return false;
    }
}

} // namespace

int ShowTotalSumm(const TLabAccess& access, const QString& statistic, BillView& view, THttpCancel* cancel) {
    if (!CheckContactData(access.user))
        return 0;
    QByteArray page;
    if (!fetchBill(access, statistic, page, cancel))
        return BillCancel;
    return view.showBill(page, true) == BillSend ? BillSend : BillCancel;
}

void Summary(const TLabAccess& access, const QStringList& files, BillView& view) {
    QByteArray page;
    if (fetchBill(access, GetOrderStatistic(files), page))
        view.showBill(page, false);
}
