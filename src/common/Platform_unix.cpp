#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace Platform {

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

QString userName() {
    return QString::number(getuid());
}

bool stderrIsTerminal() {
    return isatty(fileno(stderr)) == 1;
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
        // Blocks up to glibc's largest threshold (a 1/2 decode of 24 MP, a print canvas) come
        // from the heaps, which are no longer trimmed below what a batch of photos keeps in use.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
        // Each photo runs on a new thread; one heap shared by all threads keeps what the
        // workers free for the next photos instead of spreading it over a heap per thread.
        mallopt(M_ARENA_MAX, 1);
    });
#endif
}

void adviseHugePages(void* Data, size_t Bytes) {
#ifdef __linux__
    constexpr uintptr_t Huge = 2 * 1024 * 1024;
    const auto begin = (reinterpret_cast<uintptr_t>(Data) + Huge - 1) & ~(Huge - 1);
    const auto end = (reinterpret_cast<uintptr_t>(Data) + Bytes) & ~(Huge - 1);
    if (Data && end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(Data);
    Q_UNUSED(Bytes);
#endif
}

} // namespace Platform
