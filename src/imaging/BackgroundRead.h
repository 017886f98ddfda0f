#pragma once

#include "imaging/ImgUtils.h"

#include <QString>
#include <memory>

// A full-resolution ImageRead (colour managed, alpha kept) made on Qt's global thread pool while
// the caller goes on, for instance showing a reduced decode of the same file. Copies share the
// one decode. Cancel (or dropping every copy) before the decode has started saves the work.
class TBackgroundRead {
public:
    // No file: Get gives an empty picture.
    TBackgroundRead() = default;
    // Starts decoding Filename.
    static TBackgroundRead Start(const QString& Filename);
    // Already decoded: Get gives B at once.
    static TBackgroundRead Ready(const TBitmap32& B);

    // The picture, waiting for the decode (or making it here when no pool thread has taken it
    // yet). Empty when it could not be read; Reason (optional) then gets why.
    TBitmap32 Get(QString* Reason = nullptr) const;
    // True once Get would not wait.
    bool IsReady() const;
    // The decode is no longer wanted: one not yet started never runs.
    void Cancel();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
