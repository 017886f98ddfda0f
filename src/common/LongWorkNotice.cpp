#include "LongWorkNotice.h"

#include "DesktopNotice.h"

using namespace std::chrono_literals;

LongWorkNotice::LongWorkNotice(std::function<bool()> userAway, std::function<void()> ended)
    : m_next(SetDialogHandler(this)), m_userAway(std::move(userAway)), m_ended(std::move(ended)) {}

LongWorkNotice::~LongWorkNotice() {
    SetDialogHandler(m_next);
}

std::chrono::milliseconds& LongWorkNotice::threshold() {
    static std::chrono::milliseconds value = 20s;
    return value;
}

void LongWorkNotice::start() {
    m_clock.start();
}

void LongWorkNotice::succeeded(const QString& summary) {
    m_successSummary = summary;
}

void LongWorkNotice::finish(const QString& summary, const QString& body) {
    succeeded(summary);
    end(body);
}

void LongWorkNotice::end(const QString& message) {
    if (m_done || !m_clock.isValid())
        return;
    m_done = true;
    // Called however short the work was; the checks below hold back just the notice.
    if (m_ended)
        m_ended();
    if (std::chrono::milliseconds(m_clock.elapsed()) < threshold() || !m_userAway || !m_userAway())
        return;
    if (!m_successSummary.isEmpty()) {
        DesktopNotice::show(m_successSummary, message);
        return;
    }
    const qsizetype lineEnd = message.indexOf(QLatin1Char('\n'));
    // Without a line break lineEnd is -1, and left(-1) gives the whole message as the title.
    DesktopNotice::show(message.left(lineEnd).trimmed(),
                        lineEnd < 0 ? QString() : message.mid(lineEnd + 1).trimmed());
}

int LongWorkNotice::confirm(const QString& message) {
    // The notice goes first, since the dialog may wait for a user who is away.
    end(message);
    return m_next->confirm(message);
}

void LongWorkNotice::showError(const QString& message) {
    end(message);
    m_next->showError(message);
}

void LongWorkNotice::showInfo(const QString& message) {
    end(message);
    m_next->showInfo(message);
}

void LongWorkNotice::openFolder(const QString& folder) {
    m_next->openFolder(folder);
}

QString LongWorkNotice::getInputString(const QString& caption, const QString& prompt,
                                       const QString& defaultText, bool masked) {
    end(prompt);
    return m_next->getInputString(caption, prompt, defaultText, masked);
}
