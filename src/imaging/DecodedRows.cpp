#include "imaging/DecodedRows.h"

#include <algorithm>

namespace {

// A waiting reader is woken every this many rows: one wake-up a row would cost more than the
// work it lets through.
constexpr int WakeEvery = 16;

} // namespace

void TDecodedRows::MakeRing(int Width, int Rows) {
    m_stride = size_t(std::max(Width, 1)) * 4;
    m_ringRows = std::max(Rows, 1);
    m_ring.assign(m_stride * size_t(m_ringRows), 0);
    m_scratch.assign(m_stride, 0);
}

unsigned char* TDecodedRows::RowBuffer(int Y) {
    std::unique_lock lock(m_mutex);
    const auto room = [&] { return Y - m_released < m_ringRows || m_readerDone; };
    if (!room()) {
        // The reader may be asleep on rows done since the last wake-up: it must see them first.
        m_changed.notify_all();
        m_changed.wait(lock, room);
    }
    if (Y - m_released >= m_ringRows)
        return m_scratch.data();
    return m_ring.data() + m_stride * size_t(Y % m_ringRows);
}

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
        m_whole = Whole && m_ringRows > 0;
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

const unsigned char* TDecodedRows::Row(int Y) const {
    return m_ring.data() + m_stride * size_t(Y % m_ringRows);
}

void TDecodedRows::Release(int Count) {
    {
        const std::lock_guard lock(m_mutex);
        if (Count <= m_released)
            return;
        m_released = Count;
    }
    m_changed.notify_all();
}

void TDecodedRows::ReaderDone() {
    {
        const std::lock_guard lock(m_mutex);
        m_readerDone = true;
    }
    m_changed.notify_all();
}
