#pragma once

#include <QEvent>
#include <QString>

// Posted to the receiver of a batch each time a photo is handed to a worker (no payload).
constexpr QEvent::Type WM_IMAGE_PROCESSED = QEvent::Type(1326);

// Posted to the receiver of a batch when a worker has finished its photo, carrying the outcome.
constexpr QEvent::Type WM_IMAGE_PREPARED = QEvent::Type(1327);

// What became of one photo of a batch.
struct TPrepareResult {
    int index = -1;             // position of the photo in the batch's list
    QString source;             // the photo's path as given
    QString printFile;          // full path of the written print file; empty on failure
    QString thumbnail;          // full path of the entry's thumbnail; empty on failure
    QString error;              // why the photo could not be prepared; empty on success
    bool lowResolution = false; // the photo falls short of its print size (the entry is marked)
    bool ok() const { return error.isEmpty(); }
};

// The outcome of one photo, delivered to the receiver on its own thread.
class TImagePreparedEvent : public QEvent {
public:
    explicit TImagePreparedEvent(const TPrepareResult& result) : QEvent(WM_IMAGE_PREPARED), result(result) {}
    const TPrepareResult result;
};
