/*
 * Turns a failed transfer into a failure kind for the program and a Russian sentence for the
 * customer. What the transfer itself recorded is examined first, then a refusal by the proxy, and
 * only then curl's result code, so the more specific cause wins. Except for an unreadable answer,
 * curl's own text is added in brackets at the end.
 */
#include "HttpFailure.h"

#include "net/HttpTransfer.h"
#include "net/ProxySettings.h"

namespace {

// Joined by concatenation rather than arg(), so a percent sign in curl's text is not taken for a
// placeholder. An empty text leaves the sentence without brackets.
QString withCurlText(const QString& sentence, const QString& curlText) {
    return curlText.isEmpty() ? sentence : sentence + QStringLiteral(" (") + curlText + QLatin1Char(')');
}

THttpFailureText connection(const QString& sentence) {
    return {THttpFailure::Connection, sentence};
}

} // namespace

// Meant for transfers that have failed: a CURLE_OK with nothing else recorded would get the
// general error sentence of the default case.
THttpFailureText DescribeFailedTransfer(const HttpTransfer& transfer, const TProxySettings& proxy) {
    // A proxy field holding only spaces counts as no proxy.
    const bool viaProxy = !proxy.Proxy.trimmed().isEmpty();
    THttpFailureText text{THttpFailure::Connection, {}};
    // This text is already complete, so it is returned without curl's addition.
    if (!transfer.unreadableText().isEmpty())
        return {THttpFailure::Connection, transfer.unreadableText()};
    if (transfer.tooBig()) {
        text = {THttpFailure::TooLarge,
                QStringLiteral("Ответ сервера лаборатории слишком велик: прием ответа остановлен.")};
    } else if (transfer.resendRefused()) {
        // Has a kind of its own because the request may have reached the lab: unlike after a
        // failed connection, sending it again could deliver it twice.
        text = {THttpFailure::Unanswered,
                QStringLiteral("Связь с сервером лаборатории прервалась, когда запрос был уже передан "
                               "целиком, а ответа еще не было: лаборатория могла его получить, поэтому "
                               "повторно он не отправлен.")};
    } else if (viaProxy && transfer.connectStatus() >= 300) {
        // The status is the proxy's answer to CONNECT: 407, for example, is reported here, while
        // 200 means the tunnel was opened and the cause is looked for further down.
        text = {THttpFailure::ProxyRefused,
                QStringLiteral("Прокси-сервер отказал в соединении с сервером лаборатории (ответ %1): "
                               "проверьте настройки прокси.")
                    .arg(transfer.connectStatus())};
    } else {
        switch (transfer.result()) {
        case CURLE_COULDNT_RESOLVE_HOST:
            text = connection(QStringLiteral("Адрес сервера лаборатории не найден: проверьте адрес сервера "
                                             "в настройках и подключение к Интернету."));
            break;
        case CURLE_COULDNT_RESOLVE_PROXY:
            text = connection(QStringLiteral("Адрес прокси-сервера не найден: проверьте адрес прокси в "
                                             "настройках и подключение к сети."));
            break;
        case CURLE_COULDNT_CONNECT:
            // Curl gives the same code whether the proxy or the server itself could not be
            // reached; with a proxy set, the first connection goes to the proxy, so that is what
            // the customer is asked to check.
            text = connection(viaProxy ? QStringLiteral("Прокси-сервер не отвечает: соединение с ним не "
                                                        "устанавливается. Проверьте настройки прокси.")
                                       : QStringLiteral("Сервер лаборатории не отвечает: соединение с ним "
                                                        "не устанавливается. Проверьте подключение к "
                                                        "Интернету."));
            break;
        case CURLE_OPERATION_TIMEDOUT:
            text = connection(QStringLiteral("Сервер лаборатории не отвечает: время ожидания истекло."));
            break;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_FAIL_REWIND:
            // These codes share one sentence, since for the customer they all mean that an
            // exchange broke off; curl's text keeps the difference.
            text = connection(QStringLiteral("Связь с сервером лаборатории прервалась."));
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            // Kept apart from the other handshake failures below, which remain ordinary connection
            // errors.
            text = {THttpFailure::Certificate,
                    QStringLiteral("Сертификат сервера лаборатории не признан надежным: защищенное "
                                   "соединение не установлено, ничего не отправлено.")};
            break;
        case CURLE_SSL_CONNECT_ERROR:
            text = connection(
                QStringLiteral("Защищенное соединение с сервером лаборатории не устанавливается."));
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
            text = connection(QStringLiteral("Сервер лаборатории перенаправил запрос на адрес, по которому "
                                             "программа не обращается (например, без защиты): запрос "
                                             "не отправлен."));
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            text = connection(QStringLiteral("Сервер лаборатории перенаправляет запрос слишком много раз."));
            break;
        default:
            // For any other code the sentence is general, and the actual cause appears only in
            // curl's text.
            text = connection(QStringLiteral("Ошибка связи с сервером лаборатории."));
        }
    }
    text.message = withCurlText(text.message, transfer.errorText());
    return text;
}
