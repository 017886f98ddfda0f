#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QSocketNotifier;

// Tells of the files in watched folders that were closed after writing or renamed in: the
// moments a file is known to be complete, where otherwise only its rest would tell. Linux only
// (inotify); elsewhere it never tells of anything, and the rest alone decides.
class FileArrivals : public QObject {
    Q_OBJECT
public:
    explicit FileArrivals(QObject* parent = nullptr);
    ~FileArrivals() override;
    FileArrivals(const FileArrivals&) = delete;
    FileArrivals& operator=(const FileArrivals&) = delete;

    // Starts telling of folder's files (not of its sub-folders'); false when the system cannot.
    bool watch(const QString& folder);

signals:
    // path, absolute, was closed after writing or renamed into a watched folder.
    void arrived(const QString& path);

private:
    void readEvents();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, QString> m_folders; // by watch descriptor, each with its trailing '/'
};
