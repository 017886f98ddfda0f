/*
 * Turns inotify events into the arrived signal. The notifier calls readEvents from the Qt event
 * loop when the descriptor is readable, and readEvents looks up each event's folder in m_folders,
 * which watch fills, to build the full path. Without a descriptor, or off Linux, watch returns
 * false and nothing is emitted.
 */
#include "FileArrivals.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>
#endif

FileArrivals::FileArrivals(QObject* parent) : QObject(parent) {
#ifdef Q_OS_LINUX
    // Non-blocking mode is required: readEvents reads until nothing is left, and would otherwise
    // hang on the empty queue.
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FileArrivals::readEvents);
#endif
}

FileArrivals::~FileArrivals() {
#ifdef Q_OS_LINUX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

bool FileArrivals::watch(const QString& folder) {
#ifdef Q_OS_LINUX
    if (m_fd < 0)
        return false;
    const int wd = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                     IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR);
    if (wd < 0)
        return false;
    const QString path = QDir::cleanPath(folder);
    m_folders.insert(wd, path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
    return true;
#else
    Q_UNUSED(folder);
    return false;
#endif
}

void FileArrivals::readEvents() {
#ifdef Q_OS_LINUX
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t size = ::read(m_fd, buffer, sizeof buffer);
        if (size <= 0)
            return; // EAGAIN: all read; anything else leaves the rest to the rest rule
        for (ssize_t at = 0; at < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Advanced before the checks, so that continue cannot loop on the same event; a
            // 16-byte header with a len of 16 moves at by 32.
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_IGNORED) {
                m_folders.remove(event->wd); // the folder went away
                continue;
            }
            const auto folder = m_folders.constFind(event->wd);
            // A zero len means the event names no file inside the folder.
            if (folder != m_folders.cend() && event->len > 0 && !(event->mask & IN_ISDIR))
                emit arrived(*folder + QFile::decodeName(event->name));
        }
    }
#endif
}
