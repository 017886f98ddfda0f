#include "DetachedDeletion.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace DetachedDeletion {

// A deletion under way holds an exclusive lock on its folder's descriptor, so a program starting
// beside it passes the folder over. The lock ends with the last process holding the descriptor,
// killed or not. -1 when the folder is gone or locked.
qintptr lockFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Deletes folder with all it holds by the system's rm, in a session of its own (Ctrl+C after the
// send ends the program, not the deletion) that outlives this program and holds the locked
// descriptor folderLock until it is done. Spawned, not forked: copying the memory map of a
// program costs milliseconds, and a copy of a program of threads could not safely allocate.
// False when rm could not be started.
bool deleteDetached(qintptr folderLock, const QString& folder) {
    QByteArray path = QFile::encodeName(folder);
    char rm[] = "rm";
    char recursive[] = "-rf";
    char endOfOptions[] = "--";
    char* argv[] = {rm, recursive, endOfOptions, path.data(), nullptr};
    char* environment[] = {nullptr};

    constexpr int HeldLock = 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, int(folderLock), HeldLock);
    posix_spawn_file_actions_addclosefrom_np(&actions, HeldLock + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t handled;
    sigfillset(&handled);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &handled);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int error = posix_spawn(&child, "/bin/rm", &actions, &attributes, argv, environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    // Reaped when it ends, should this program still run then; otherwise the system reaps it.
    std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

void unlockFolder(qintptr lock) {
    ::close(int(lock));
}

} // namespace DetachedDeletion
