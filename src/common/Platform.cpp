#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace Platform {

QString programName() {
    return QStringLiteral("pravix_opt");
}

QString localAppDataRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString documentsDir() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(dir);
    return dir;
}

QString systemDir() {
    const QByteArray over = qgetenv("PRAVIX_SYSTEM_DIR");
    return over.isEmpty() ? QStringLiteral("/usr/lib") : QString::fromLocal8Bit(over);
}

QString tempDir() {
    return QDir::tempPath();
}

int cpuCount() {
    return qMax(1, QThread::idealThreadCount());
}

long peakMemoryMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
    return -1;
}

void keepFreedMemoryForReuse() {
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        // Blocks up to glibc's largest threshold (a 3/8 decode of 24 MP, a print canvas) come
        // from the heaps, which are no longer trimmed below what a batch of photos keeps in use.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
        // Each photo runs on a new thread; one heap shared by all threads keeps what the
        // workers free for the next photos instead of spreading it over a heap per thread.
        mallopt(M_ARENA_MAX, 1);
    });
#endif
}

} // namespace Platform
