#pragma once

#include "Dialogs.h"

#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <functional>

// The end of long work (an upload, a special order, a batch preparation) told on the desktop when
// the user has turned to other windows. While it lives it stands in front of the dialog handler:
// the first message after start() ends the work, and when the work ran longer than threshold()
// and the user is away, that message also goes out as a desktop notification before its box
// waits for an answer. Its summary is the first line of the message, or the success summary
// given by succeeded(). One notification at most.
class LongWorkNotice final : public DialogHandler {
public:
    // userAway: asked when the work ends (the window: whether it is not the active window).
    // ended: called once when the work ends, before anything is shown.
    explicit LongWorkNotice(std::function<bool()> userAway, std::function<void()> ended = {});
    ~LongWorkNotice() override;
    LongWorkNotice(const LongWorkNotice&) = delete;
    LongWorkNotice& operator=(const LongWorkNotice&) = delete;

    // The long part begins: the clock starts. Messages before it are passed on untold.
    void start();
    // The work succeeded: the message that ends it is told under summary.
    void succeeded(const QString& summary);
    // Ends the work without a message of its own.
    void finish(const QString& summary, const QString& body = {});

    // How long work must run for its end to be told: 20 seconds. Tests lower it.
    static std::chrono::milliseconds& threshold();

    int confirm(const QString& message) override;
    void showError(const QString& message) override;
    void showInfo(const QString& message) override;
    QString getInputString(const QString& caption, const QString& prompt, const QString& defaultText,
                           bool masked) override;
    void openFolder(const QString& folder) override;

private:
    void end(const QString& message);

    DialogHandler* m_next;
    std::function<bool()> m_userAway;
    std::function<void()> m_ended;
    QElapsedTimer m_clock;
    QString m_successSummary;
    bool m_done = false;
};
