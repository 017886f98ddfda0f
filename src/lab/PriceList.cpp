/*
 * Posts the program version, account e-mail and password through the configured proxy and returns
 * the reply as raw bytes, leaving decoding to the caller.
 */
#include "PriceList.h"

#include "common/AppValues.h"
#include "net/HttpUtils.h"

QByteArray RequestPriceList(const TLabAccess& access) {
    TKeyList params;
    params.AddStrings(QStringLiteral("version"), App::VERSION);
    params.AddStrings(QStringLiteral("eml"), access.user[4]);
    params.AddStrings(QStringLiteral("pwd"), access.user[5]);
    return HTTPPostData(params, access.server + QStringLiteral("/highvolume/getprice3.php"), access.proxy);
}
