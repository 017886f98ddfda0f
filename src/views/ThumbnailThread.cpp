/*
 * Runs a worker thread that lists a folder's pictures and hands them to the grid one by one, first
 * every name, then every thumbnail. The worker's run() passes each item through Call() to
 * TThumbnailLink::Send, which posts an event and sleeps until that event is answered or the link
 * is closed. The event and the thread share the link, and its lock guards the call number, the
 * answer and the closed flag. Notices of progress go out through Post(), which waits for nothing.
 */
#include "ThumbnailThread.h"

#include "common/Globals.h"
#include "imaging/ImgUtils.h"
#include "order/DPOFU.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>

int TThumbnailLink::Send(QObject* Receiver, QEvent::Type Type, int Secret, TFDATA Data) {
    quint64 seq;
    {
        QMutexLocker lock(&FLock);
        if (FClosed)
            return ThumbnailMsg::Stop;
        // A new number and an empty answer must be set together before the event goes out, or the
        // wait below could take the previous call's answer for this one.
        seq = ++FSeq;
        FAnswer.reset();
    }
    // The lock is let go before posting: postEvent deletes an event that has no receiver, and the
    // event's destructor answers through Answer(), which takes the same non-recursive mutex.
    QCoreApplication::postEvent(Receiver,
                                new TThumbnailCall(Type, Secret, std::move(Data), shared_from_this(), seq));
    QMutexLocker lock(&FLock);
    // The answer may come before this thread gets the lock back, so the condition is tested before
    // the first wait. The loop also covers spurious wakeups.
    while (!FAnswer && !FClosed)
        FAnswered.wait(&FLock);
    return FAnswer ? *FAnswer : ThumbnailMsg::Stop;
}

void TThumbnailLink::Answer(quint64 Seq, int Value) {
    QMutexLocker lock(&FLock);
    // With FSeq at 5, an answer to call 4 is dropped, and so is a second answer to call 5.
    if (Seq != FSeq || FAnswer)
        return;
    FAnswer = Value;
    FAnswered.wakeAll();
}

void TThumbnailLink::Close() {
    QMutexLocker lock(&FLock);
    FClosed = true;
    FAnswered.wakeAll();
}

bool TThumbnailLink::IsClosed() const {
    QMutexLocker lock(&FLock);
    return FClosed;
}

TThumbnailCall::TThumbnailCall(QEvent::Type Type, int Secret, TFDATA Data,
                               std::shared_ptr<TThumbnailLink> Link, quint64 Seq)
    : QEvent(Type), Secret(Secret), Data(std::move(Data)), FLink(std::move(Link)), FSeq(Seq) {}

TThumbnailCall::~TThumbnailCall() {
    // Without effect after an earlier Reply(), since FReplied is set by then.
    Reply(ThumbnailMsg::Stop);
}

void TThumbnailCall::Reply(int Value) {
    if (FReplied)
        return;
    FReplied = true;
    FLink->Answer(FSeq, Value);
}

TThumbnailThread::TThumbnailThread(QObject* Thumbnail, const QString& Folder, int Secret, int ThumbSize,
                                   quint64 Handle)
    : FThumbnail(Thumbnail), FFolder(Folder), FSecret(Secret), FThumbSize(ThumbSize), FHandle(Handle),
      FLink(std::make_shared<TThumbnailLink>()) {}

// Closing the link wakes a worker asleep in Send; the interruption request stops the loops of
// run() between items. It returns without waiting for the thread, which first finishes a thumbnail
// it is making.
void TThumbnailThread::Terminate() {
    FLink->Close();
    requestInterruption();
}

void TThumbnailThread::Post(QEvent::Type Type) {
    QCoreApplication::postEvent(FThumbnail, new TThumbnailNotice(Type, FSecret, FHandle));
}

int TThumbnailThread::Call(QEvent::Type Type, TFDATA Data) {
    Data.HThread = FHandle;
    return FLink->Send(FThumbnail, Type, FSecret, std::move(Data));
}

void TThumbnailThread::run() {
    Post(ThumbnailMsg::ScanStarted);
    QStringList listed;
    try {
        const QStringList found = ListThumbnailFiles(FFolder);
        if (!isInterruptionRequested()) {
            for (const QString& path : found) {
                if (isInterruptionRequested())
                    break;
                TFDATA item;
                // A record being written just now cannot be read: the rest of the folder waits
                // for the next listing.
                try {
                    TThumbnailEntry entry = ThumbnailEntry(path);
                    item.Caption = std::move(entry.Caption);
                    item.Format = std::move(entry.Format);
                    item.Paper = std::move(entry.Paper);
                    item.Qty = entry.Qty;
                } catch (...) {
                    break;
                }
                item.FileName = path;
                if (Call(ThumbnailMsg::MiniImageArrived, std::move(item)) == ThumbnailMsg::Stop)
                    break;
                // Only files the grid did not answer with Stop get here, so a position in this
                // list serves as ImgIndex below: the third such file is 2.
                listed << path;
            }
            Post(ThumbnailMsg::ScanFinished);
            for (int i = 0; i < listed.size() && !isInterruptionRequested(); ++i) {
                TFDATA item;
                item.ImgIndex = i;
                try {
                    item.PBmp = MakeThumbnail(listed[i], FThumbSize);
                } catch (...) {
                    // The index comes from the loop, so a skipped picture does not shift the
                    // numbers of those after it.
                    continue;
                }
                if (Call(ThumbnailMsg::MiniImageLoaded, std::move(item)) == ThumbnailMsg::Stop)
                    break;
            }
        }
    } catch (...) {
        // Whatever went wrong, the grid must still learn that this worker is done.
    }
    Post(ThumbnailMsg::ThreadCompleted);
}

QStringList ListThumbnailFiles(const QString& Folder) {
    static const QStringList shown = {QStringLiteral("JPE"), QStringLiteral("JPG"), QStringLiteral("TIF"),
                                      QStringLiteral("JM"),  QStringLiteral("PNG"), QStringLiteral("GIF"),
                                      QStringLiteral("BMP")};
    QStringList files;
    const QDir dir(Folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString& name : names) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Only the text after the last dot counts: "a.b.jpg" is listed, while "a.jpg.dpof", a
        // print record, is not.
        if (dot >= 0 && shown.contains(name.mid(dot + 1).toUpper()))
            files << dir.filePath(name);
    }
    SortNaturally(files);
    return files;
}

TThumbnailEntry ThumbnailEntry(const QString& Path) {
    const QString record = Path + QStringLiteral(".dpof");
    if (!QFileInfo::exists(record))
        return {QFileInfo(Path).fileName(), {}, {}, 0};
    const TDPOF dpof = TDPOF::LoadFromFile(record);
    return {dpof.GetComment(), dpof.PaperFormat(), dpof.PaperTexture(), dpof.Qty()};
}

QImage MakeThumbnail(const QString& Path, int Size) {
    QImage bmp(Size, Size, QImage::Format_ARGB32);
    if (ImageReadThumbnail(bmp, Path, Size, Size) && !bmp.isNull())
        return bmp;
    // Starts from a new image, as a failed read may have left the first one null.
    bmp = QImage(Size, Size, QImage::Format_ARGB32);
    bmp.fill(Qt::white);
    QPainter painter(&bmp);
    painter.setPen(QColor(255, 0, 0));
    // For Size 100 the pixels run from 0 to 99, so the end points at 100 lie outside and are
    // clipped.
    painter.drawLine(0, 0, Size, Size);
    painter.drawLine(0, Size, Size, 0);
    return bmp;
}
