/*
 * Builds a FAT image in the temporary folder and mounts it on "mnt" beside it, step by step in the
 * constructor. The first step that fails leaves its reason in m_why and m_mounted false, and the
 * destructor unmounts only what was mounted.
 */
#include "VfatStick.h"

#include "ProcessRun.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

VfatStick::VfatStick(int megabytes) {
    const QString image = m_dir.path() + QStringLiteral("/stick.img");
    QFile file(image);
    // Widened before the shift, since 2048 << 20 no longer fits an int; 256 gives 268435456 bytes.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20)) {
        m_why = "cannot make the image file";
        return;
    }
    file.close();
    QDir().mkpath(path());
    const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {"/usr/sbin", "/sbin"});
    const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
    if (mkfs.isEmpty() || fusefat.isEmpty()) {
        m_why = "mkfs.vfat or fusefat is not installed";
        return;
    }
    if (!QFile::exists(QStringLiteral("/dev/fuse"))) {
        m_why = "no /dev/fuse";
        return;
    }
    // fusefat mis-writes a folder that grows past its first cluster: clusters of 32 KB keep every
    // folder a test makes within one.
    const ProcessRun made = RunProcess(mkfs, {QStringLiteral("-s"), QStringLiteral("64"), image});
    if (made.exitCode != 0) {
        m_why = "mkfs.vfat failed: " + made.err;
        return;
    }
    const ProcessRun mount =
        RunProcess(fusefat, {QStringLiteral("-o"), QStringLiteral("rw+"), image, path()});
    m_mounted = mount.exitCode == 0;
    if (!m_mounted)
        m_why = "fusefat failed: " + mount.err;
}

VfatStick::~VfatStick() {
    // The unmount must come before m_dir removes its tree, which holds the mount point. With -z it
    // detaches even while something still uses it.
    if (m_mounted)
        RunProcess(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), path()});
}
