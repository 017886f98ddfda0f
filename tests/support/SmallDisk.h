#pragma once

#include <QByteArray>
#include <QString>

// A small file system of its own (a tmpfs of a given size) mounted over an existing folder while
// it lives, for tests of a full disk. Needs root.
class SmallDisk {
public:
    SmallDisk(const QString& folder, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    // Why it is not mounted.
    const char* why() const { return m_why.constData(); }
    // Fills the disk with a file of its own until only bytes are left; false when it cannot.
    bool leaveFree(qint64 bytes);
    // Removes the filling: the space is back.
    void freeSpace();

private:
    QString m_folder;
    bool m_mounted = false;
    QByteArray m_why;
};
