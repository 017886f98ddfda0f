#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QProcess>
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

namespace {

// "http://user:secret@host:3128/" -> "host:3128": the scheme, credentials and path are not
// part of the host and port the dialog shows.
QString stripProxyUrl(QString value) {
    const qsizetype scheme = value.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        value = value.mid(scheme + 3);
    const qsizetype at = value.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        value = value.mid(at + 1);
    const qsizetype slash = value.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        value.truncate(slash);
    return value;
}

// GNOME's HTTP proxy as "host:port" when its mode is "manual" (read with gsettings). False when
// GNOME has none or gsettings is missing.
bool gnomeProxy(QString& value) {
    // gsettings prints strings quoted ('manual') and numbers bare; it is absent outside GNOME.
    const auto read = [](const QString& schema, const QString& key, QString& value) {
        QProcess gsettings;
        gsettings.start(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key});
        if (!gsettings.waitForFinished(3000) || gsettings.exitStatus() != QProcess::NormalExit ||
            gsettings.exitCode() != 0) {
            gsettings.kill();
            gsettings.waitForFinished(1000);
            return false;
        }
        value = QString::fromUtf8(gsettings.readAllStandardOutput()).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        return true;
    };
    QString mode, host, port;
    if (!read(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"), mode) ||
        mode != QLatin1String("manual"))
        return false;
    if (!read(QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("host"), host) ||
        !read(QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("port"), port) || host.isEmpty())
        return false;
    value = host + QLatin1Char(':') + port;
    return true;
}

} // namespace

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

QList<QByteArray> rawArguments(int argc, char** argv) {
    QList<QByteArray> raw;
    for (int i = 1; i < argc; ++i)
        raw << QByteArray(argv[i]);
    return raw;
}

void useBinaryStandardStreams() {}

QString localServerFolder() {
    // The user's own runtime folder where there is one; Qt's temporary folder otherwise.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return !runtime.isEmpty() && QDir(runtime).exists() ? runtime : QString();
}

SettingsPlace settingsPlace(const QString& organisation) {
    return {QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
                organisation + QStringLiteral(".ini"),
            QSettings::IniFormat};
}

SettingsPlace sharedSettingsPlace(const QString&) {
    return {};
}

bool browserProxy(QString& value) {
    const char* name = qEnvironmentVariableIsSet("http_proxy")   ? "http_proxy"
                       : qEnvironmentVariableIsSet("HTTP_PROXY") ? "HTTP_PROXY"
                                                                 : nullptr;
    if (!name)
        return gnomeProxy(value);
    value = stripProxyUrl(qEnvironmentVariable(name));
    return true;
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
