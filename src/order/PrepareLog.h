#pragma once

#include "order/PrepareEvents.h"

#include <QList>
#include <QMutex>

// The outcomes of a batch's photos, filled by the workers and read by the batch's owner.
class TPrepareLog {
public:
    // Records one outcome; called from worker threads.
    void add(const TPrepareResult& result);
    // Every outcome so far, in the order of the batch's list.
    QList<TPrepareResult> results() const;

private:
    mutable QMutex m_mutex;
    QList<TPrepareResult> m_results;
};
