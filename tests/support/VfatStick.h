#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A real FAT file system, as on a USB stick: an image made with mkfs.vfat and mounted through
// FUSE (fusefat), for the kernel here may have no vfat of its own. Like a stick or a network
// share it cannot make unnamed files, and it takes only ASCII folder names.
class VfatStick {
public:
    // A sparse image of megabytes (at least 256: the FAT16 that fusefat reads needs 4085 clusters
    // of 32 KB).
    explicit VfatStick(int megabytes);
    ~VfatStick();
    VfatStick(const VfatStick&) = delete;
    VfatStick& operator=(const VfatStick&) = delete;

    bool mounted() const { return m_mounted; }
    // Why it is not mounted.
    const char* why() const { return m_why.constData(); }
    // The mounted file system's root.
    QString path() const { return m_dir.path() + QStringLiteral("/mnt"); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QByteArray m_why;
};
