#pragma once

#include <QEvent>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <memory>
#include <optional>

// What the grid's worker hands to the GUI thread. The event numbers are those of the grid's
// window messages (first user message 1024 plus 200..204).
namespace ThumbnailMsg {
inline constexpr QEvent::Type MiniImageArrived = QEvent::Type(1224);
inline constexpr QEvent::Type MiniImageLoaded = QEvent::Type(1225);
inline constexpr QEvent::Type ThreadCompleted = QEvent::Type(1226);
inline constexpr QEvent::Type ScanFinished = QEvent::Type(1227);
inline constexpr QEvent::Type ScanStarted = QEvent::Type(1228);
// Answer that tells the worker to stop at once.
inline constexpr int Stop = -1;
} // namespace ThumbnailMsg

// One item from the worker: an arrival carries Caption and FileName, a loaded thumbnail
// ImgIndex and PBmp. HThread names the sending worker.
struct TFDATA {
    QString Caption;
    // What the print record orders (arrival messages; empty and 0 without a record).
    QString Format;
    QString Paper;
    int Qty = 0;
    QString FileName;
    quint64 HThread = 0;
    int ImgIndex = 0;
    QImage PBmp;
};

// The worker's side of its synchronous calls to the grid. A call waits until the grid answers
// or the link is closed; once closed, every pending and later call gets ThumbnailMsg::Stop, so
// the GUI thread can wait for the worker to end without serving its calls (no deadlock).
class TThumbnailLink : public std::enable_shared_from_this<TThumbnailLink> {
public:
    // Posts the item to Receiver as an event of Type and waits for its answer.
    int Send(QObject* Receiver, QEvent::Type Type, int Secret, TFDATA Data);
    // Answers call Seq; later answers to the same call are ignored.
    void Answer(quint64 Seq, int Value);
    // Stops the worker's calls: the pending one and every later one get ThumbnailMsg::Stop.
    void Close();
    bool IsClosed() const;

private:
    mutable QMutex FLock;
    QWaitCondition FAnswered;
    bool FClosed = false;
    quint64 FSeq = 0;
    std::optional<int> FAnswer;
};

// A synchronous call in flight: the grid answers it with Reply(); an event destroyed unanswered
// (its receiver gone) answers Stop.
class TThumbnailCall : public QEvent {
public:
    TThumbnailCall(QEvent::Type Type, int Secret, TFDATA Data, std::shared_ptr<TThumbnailLink> Link,
                   quint64 Seq);
    ~TThumbnailCall() override;
    // Hands the grid's answer to the waiting worker (once).
    void Reply(int Value);
    // True when the sending worker has been stopped since.
    bool SenderStopped() const { return FLink->IsClosed(); }

    const int Secret;
    TFDATA Data;

private:
    std::shared_ptr<TThumbnailLink> FLink;
    quint64 FSeq;
    bool FReplied = false;
};

// A posted notice (scan started/finished, worker completed) with the sender's generation
// number and handle.
class TThumbnailNotice : public QEvent {
public:
    TThumbnailNotice(QEvent::Type Type, int Secret, quint64 HThread)
        : QEvent(Type), Secret(Secret), HThread(HThread) {}
    const int Secret;
    const quint64 HThread;
};

// Lists a folder and makes its thumbnails for the grid. It never touches the grid's data:
// everything crosses in events to FThumbnail, arrivals and thumbnails as synchronous calls.
// Not freed on finishing; the grid frees it.
class TThumbnailThread : public QThread {
public:
    TThumbnailThread(QObject* Thumbnail, const QString& Folder, int Secret, int ThumbSize, quint64 Handle);

    // Names this worker in its items and its completion notice.
    quint64 Handle() const { return FHandle; }
    // Asks the worker to end: its pending and later calls are answered Stop at once.
    void Terminate();

protected:
    void run() override;

private:
    void Post(QEvent::Type Type);
    int Call(QEvent::Type Type, TFDATA Data);

    QObject* FThumbnail;
    QString FFolder;
    int FSecret;
    int FThumbSize;
    quint64 FHandle;
    std::shared_ptr<TThumbnailLink> FLink;
};

// The picture files of Folder the grid shows (.JPE .JPG .TIF .JM .PNG .GIF .BMP in any letter
// case, hidden files included), full paths in natural order of their names.
QStringList ListThumbnailFiles(const QString& Folder);

// What the grid shows and counts of a listed file.
struct TThumbnailEntry {
    QString Caption;
    QString Format;
    QString Paper;
    int Qty = 0;
};
// The caption of a listed file, the Comment of its print record (path + ".dpof") when there is
// one, else the file name, with what the record orders. Throws when the record exists but cannot
// be read.
TThumbnailEntry ThumbnailEntry(const QString& Path);

// A Size x Size thumbnail of the file, or a white square crossed in red when it is unreadable.
QImage MakeThumbnail(const QString& Path, int Size);
