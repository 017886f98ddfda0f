#include "imaging/DecodedRows.h"

namespace {

// A waiting reader is woken every this many rows: one wake-up a row would cost more than the
// work it lets through.
constexpr int WakeEvery = 16;

} // namespace

void TDecodedRows::Done(int Count) {
    {
        const std::lock_guard lock(m_mutex);
        m_rows = Count;
    }
    if (Count % WakeEvery == 0)
        m_changed.notify_all();
}

void TDecodedRows::Finish(bool Whole) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        m_whole = Whole;
    }
    m_changed.notify_all();
}

bool TDecodedRows::Whole() const {
    const std::lock_guard lock(m_mutex);
    return m_whole;
}

bool TDecodedRows::WaitRows(int Count) const {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_rows >= Count || m_finished; });
    return m_rows >= Count && (!m_finished || m_whole);
}
