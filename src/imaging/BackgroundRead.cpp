/*
 * Shares one image decode between a pool task and the callers of Get. Whichever enters State::run
 * first sets started and decodes; later ones return from run at once, and Get then waits until
 * done is set. So Get does not depend on a free pool thread. The lock guards the flags and the
 * result but is released during the decode, so IsReady and Cancel need not wait for it.
 */
#include "BackgroundRead.h"

#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

struct TBackgroundRead::State {
    QString filename;
    QMutex lock;
    QWaitCondition finished;
    bool started = false;
    bool done = false;
    bool cancelled = false;
    TBitmap32 picture;
    QString reason;

    // Decodes unless someone else already does, or (for the pool's task) nobody wants it any more.
    void run(bool waited) {
        {
            QMutexLocker guard(&lock);
            // Get passes waited as true and so decodes even after Cancel; otherwise it would wait
            // for a done that nobody sets.
            if (started || (cancelled && !waited))
                return;
            started = true;
        }
        TBitmap32 b;
        QString why;
        try {
            if (!ImageRead(b, filename, true, true, &why))
                b = TBitmap32();
        } catch (const std::exception& e) {
            // A failed decode must still reach the code below that sets done, or waiting callers
            // would never wake.
            b = TBitmap32();
            why = QString::fromLocal8Bit(e.what());
        }
        QMutexLocker guard(&lock);
        picture = b;
        reason = why;
        done = true;
        finished.wakeAll();
    }
};

TBackgroundRead TBackgroundRead::Start(const QString& Filename) {
    TBackgroundRead read;
    read.m_state = std::make_shared<State>();
    read.m_state->filename = Filename;
    // The pool's task holds the state only weakly: a decode nobody waits for is dropped unstarted.
    const std::weak_ptr<State> weak = read.m_state;
    QThreadPool::globalInstance()->start([weak] {
        // The locked pointer keeps the state alive through the decode, even if the last copy of
        // the object goes meanwhile.
        if (const std::shared_ptr<State> state = weak.lock())
            state->run(false);
    });
    return read;
}

TBackgroundRead TBackgroundRead::Ready(const TBitmap32& B) {
    TBackgroundRead read;
    read.m_state = std::make_shared<State>();
    read.m_state->started = read.m_state->done = true;
    read.m_state->picture = B;
    return read;
}

TBitmap32 TBackgroundRead::Get(QString* Reason) const {
    if (!m_state)
        return {};
    m_state->run(true);
    QMutexLocker guard(&m_state->lock);
    while (!m_state->done)
        m_state->finished.wait(&m_state->lock);
    if (Reason)
        *Reason = m_state->reason;
    return m_state->picture;
}

bool TBackgroundRead::IsReady() const {
    if (!m_state)
        return true;
    QMutexLocker guard(&m_state->lock);
    return m_state->done;
}

void TBackgroundRead::Cancel() {
    if (!m_state)
        return;
    QMutexLocker guard(&m_state->lock);
    m_state->cancelled = true;
}
