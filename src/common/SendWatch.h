#pragma once

#include "LongWorkNotice.h"
#include "SleepInhibitor.h"

#include <QString>
#include <functional>
#include <optional>

// Watches one send of an order to the lab, from its first request to the message that ends it:
// the system is kept from sleeping until that message comes up (a box left unanswered must not
// keep it awake), and the end is told on the desktop when the send was long and the user away.
class SendWatch {
public:
    // userAway: see LongWorkNotice; may be empty (pravix-cli: nobody to tell).
    explicit SendWatch(std::function<bool()> userAway);

    // The order reached the lab: its closing message is told under "Заказ отправлен".
    void succeeded();
    // Ends the send without a message of its own (the program is to end): told as sent.
    void finishSent();

private:
    std::optional<SleepInhibitor> m_awake;
    LongWorkNotice m_notice;
};
