#pragma once

#include "order/PrepareLog.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>

class QObject;
class TBatchJournal;

// The print canvas of a print format in pixels at the program's resolution. Throws PravixError
// when the format cannot be read or the print would be too large.
QSize PrintCanvasSize(const QString& PaperFormat);

// The feeder of a batch: converts the print format, then hands the photos out in order to at
// most two workers at a time, posting WM_IMAGE_PROCESSED to the receiver for each photo handed
// out, and ends once every worker has finished.
class TCropFilesThread : public QThread {
public:
    // ProcCount is the number of processors to use (at most 2 are); folder is the order folder;
    // journal (may be null) is the batch's, whose notes the entries carry.
    TCropFilesThread(QObject* HWnd, const QStringList& Files, const QString& PaperFormat,
                     const QString& PaperTexture, int CropMode, int Qty, int ProcCount, const QString& folder,
                     const TBatchJournal* journal = nullptr);
    ~TCropFilesThread() override;

    // Workers run at the same time at most.
    int procCount() const { return m_procCount; }
    // Why the print format could not be converted; empty when the photos were handed out.
    QString formatError() const { return m_formatError; }
    // The outcome of every photo handed out, in list order; complete once the thread has ended.
    QList<TPrepareResult> results() const { return m_log.results(); }
    // Hands out no further photo; those in work are finished. Safe from any thread.
    void Stop() { m_stop = true; }

protected:
    void run() override;

private:
    void feed(int width, int height);
    void reportUnstarted(int index, const QString& error);

    QObject* FHWnd;
    const QStringList FList;
    const QString FPaperTexture;
    const QString FPaperFormat;
    const int FQty;
    const int FCropMode;
    const int m_procCount;
    const QString m_folder;
    const TBatchJournal* m_journal;
    QString m_formatError;
    TPrepareLog m_log;
    std::atomic<bool> m_stop = false;
};
