/*
 * Gathers photo outcomes under a mutex and returns sorted copies.
 */
#include "PrepareLog.h"

#include <algorithm>

void TPrepareLog::add(const TPrepareResult& result) {
    const QMutexLocker lock(&m_mutex);
    m_results.append(result);
}

QList<TPrepareResult> TPrepareLog::results() const {
    QList<TPrepareResult> sorted;
    {
        // Held only for the copy, so sorting never blocks add().
        const QMutexLocker lock(&m_mutex);
        sorted = m_results;
    }
    // Indexes added as 2, 0, 1 come back 0, 1, 2.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TPrepareResult& a, const TPrepareResult& b) { return a.index < b.index; });
    return sorted;
}
