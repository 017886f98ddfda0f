/*
 * Ties a sleep inhibitor to a long-work notice: both begin in the constructor, and the notice's
 * end callback releases the inhibitor early.
 */
#include "SendWatch.h"

namespace {

const QString Sending = QStringLiteral("Отправка заказа");
const QString Sent = QStringLiteral("Заказ отправлен");

} // namespace

SendWatch::SendWatch(std::function<bool()> userAway)
    : m_awake(std::in_place, Sending), m_notice(std::move(userAway), [this] { m_awake.reset(); }) {
    m_notice.start();
}

void SendWatch::succeeded() {
    m_notice.succeeded(Sent);
}

void SendWatch::finishSent() {
    m_notice.finish(Sent);
}
