#pragma once

#include "imaging/ImgUtils.h"

#include <QSize>
#include <condition_variable>
#include <mutex>

// Rows of a picture while its decoder is still filling it, so that work which reads the picture
// from the top down (a stretch onto the print) can run beside the decoder instead of after it.

// Lets a reader wait until the rows it needs are final.
class TRowGate {
public:
    virtual ~TRowGate() = default;
    // Blocks until rows [0, Count) are final; false when the decoder gave up before that.
    virtual bool WaitRows(int Count) const = 0;
};

// The decoder's side: it announces the picture once (only when it fills the rows in their final
// place, top to bottom), then the rows as they are done, then the end. A derived class does its
// work from Begin on, reading rows through WaitRows.
class TDecodedRows : public TRowGate {
public:
    // Picture: upright, of its final size, not yet filled, decoded from a full-resolution picture
    // of upright size FullSize at Scale; pixel x of the full picture is at x * Scale in Picture
    // (whose sides are rounded up). Called at most once, before any row is done.
    virtual void Begin(const TBitmap32& Picture, QSize FullSize, double Scale) = 0;
    // Rows [0, Count) of the announced picture are final.
    void Done(int Count);
    // No more rows come. Whole: every row was decoded and the decode succeeded.
    void Finish(bool Whole);
    // True once Finish(true) was called.
    bool Whole() const;
    bool WaitRows(int Count) const override;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_rows = 0;
    bool m_finished = false;
    bool m_whole = false;
};
