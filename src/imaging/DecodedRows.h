#pragma once

#include <QSize>
#include <condition_variable>
#include <mutex>
#include <vector>

// Rows of a picture handed from its decoder to a reader on another thread as they are decoded,
// through a ring of a few dozen rows: the reader (a stretch onto the print) runs beside the
// decoder, and the whole decoded picture is never held.

// The reader's side.
class TRowGate {
public:
    virtual ~TRowGate() = default;
    // Blocks until rows [0, Count) are decoded; false when the decoder gave up before that.
    virtual bool WaitRows(int Count) const = 0;
    // Row Y (4 bytes a pixel) once WaitRows(Y + 1) said yes, until it is released.
    virtual const unsigned char* Row(int Y) const = 0;
    // Rows [0, Count) are not needed any more: their place in the ring may be reused.
    virtual void Release(int Count) = 0;
};

// The decoder's side: it announces the picture once, asks for each row's buffer in turn, tells
// which rows are done and, always, the end. A derived class decides in Begin whether it takes the
// rows and does its reading from there on.
class TDecodedRows : public TRowGate {
public:
    // A picture of Size pixels (upright: no turning follows) is decoded from a full-resolution
    // picture of upright size FullSize at Scale: pixel x of the full picture is at x * Scale
    // (the decoded sides are rounded up). True: the rows go through RowBuffer, and the decoder
    // keeps no picture. Called at most once.
    virtual bool Begin(QSize Size, QSize FullSize, double Scale) = 0;
    // Where the decoder writes row Y; waits until the ring has room for it.
    unsigned char* RowBuffer(int Y);
    // Rows [0, Count) are decoded.
    void Done(int Count);
    // No more rows come. Whole: every row was decoded and the decode succeeded.
    void Finish(bool Whole);
    // True once Finish(true) was called after Begin took the rows.
    bool Whole() const;

    bool WaitRows(int Count) const override;
    const unsigned char* Row(int Y) const override;
    void Release(int Count) override;

protected:
    // For Begin: a ring of Rows rows of Width pixels; a reader never needs more rows at once.
    void MakeRing(int Width, int Rows);
    // The reader stops reading: the decoder no longer waits for room (its rows go nowhere).
    void ReaderDone();

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<unsigned char> m_ring;
    std::vector<unsigned char> m_scratch;
    size_t m_stride = 0;
    int m_ringRows = 0;
    int m_rows = 0;
    int m_released = 0;
    bool m_finished = false;
    bool m_whole = false;
    bool m_readerDone = false;
};
