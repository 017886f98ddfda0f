#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <memory>

// A file that appears at its name only complete and on the disk. It is written without a name
// in the target's folder where the file system allows (a kill then leaves nothing behind), else
// under a hidden temporary name there; commit() syncs it, compares its size, gives it its name
// and syncs the folder. Paths are the system's raw bytes, so names that are not valid in its
// encoding are written too. Failures keep the system's reason ("на диске нет места").
class DurableFile {
public:
    explicit DurableFile(const QByteArray& target);
    // Removes what was written unless commit() succeeded.
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Creates the unnamed (or temporary) file. False with errorString() on failure.
    bool open();
    // Where the content goes, unbuffered, so a full disk shows at the write that meets it, with
    // the system's reason as the device's error string.
    QIODevice& device() { return *m_device; }
    // Syncs, checks that the file holds exactly expectedSize bytes, names it and syncs the folder.
    bool commit(qint64 expectedSize);
    QString errorString() const { return m_error; }

private:
    bool fail(const QString& what, int error);
    bool fail(const QString& what, const QString& reason);
    void discard();

    QByteArray m_target;
    QByteArray m_temp; // the temporary name when the file system gives no unnamed files
    int m_fd = -1;
    std::unique_ptr<QIODevice> m_device;
    bool m_committed = false;
    QString m_error;
};

// The reason an error number gives, in Russian ("на диске нет места"); for a rare one, its number
// and the system's own text.
QString SystemErrorText(int error);

// Whether a reason these functions gave is a full disk or an exhausted quota: what freeing space
// cures.
bool IsFullDiskReason(const QString& reason);

// Syncs a folder's entries (a name made, renamed or removed in it) to the disk.
bool SyncFolder(const QByteArray& folder, QString* error = nullptr);

// Whether name (a file name without folder) is one that a DurableFile gives its temporary file:
// "." + the target's name + "." + a random tag + ".part".
bool IsDurableTemporaryName(const QByteArray& name);

// Removes the temporary files of DurableFiles below folder (its sub-folders too) that a killed
// program left: partial copies that must not reach whoever takes the folder. Only for folders
// that no living program writes into. Gives the files that stayed, each with the system's reason.
QStringList RemoveDurableTemporaries(const QByteArray& folder);

// Writes bytes to target through a DurableFile: target appears whole or not at all. False with
// error (the file and the system's reason) on failure.
bool DurableWrite(const QByteArray& target, const QByteArray& bytes, QString& error);

// Copies source to target through a DurableFile: target appears whole or not at all, and the
// source is never touched. False with error (the file and the system's reason) on failure.
bool DurableCopy(const QByteArray& source, const QByteArray& target, QString& error);

// Syncs the content of the open file with descriptor handle (QFile::handle()) to the disk.
bool SyncFileContent(int handle);
