// Running LibreOffice with a bound on its time, leaving nothing behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "office_internal.h"

extern char** environ;

namespace office {
namespace {

long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Starts the program as the leader of a new process group, with default
// signal handling and an empty signal mask whatever the caller uses.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logPath) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// True once the child has ended. It stays a zombie (not reaped), so its
// number, which is also its group's, cannot be given to another process.
bool HasEnded(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) return true;  // nothing to wait for (e.g. SIGCHLD ignored)
    }
    return info.si_pid == pid;
}

// Waits until the child ends or the deadline passes. Uses a process file
// descriptor where the kernel has one, short sleeps otherwise.
bool WaitUntil(pid_t pid, long long deadline) {
#ifdef SYS_pidfd_open
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        bool ended = false;
        while (!(ended = HasEnded(pid))) {
            long long left = deadline - NowMs();
            if (left <= 0) break;
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left > 60000 ? 60000 : left));
        }
        close(pidfd);
        return ended;
    }
#endif
    while (!HasEnded(pid)) {
        if (NowMs() >= deadline) return false;
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

void Reap(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The process groups of the LibreOffice runs in progress, so that a program
// told to end can take them with it (LumetraOfficeEndRunning). Lock-free, as
// a signal handler reads them.
constexpr int kRunSlots = 32;
std::atomic<pid_t> g_runningGroups[kRunSlots];

// Records a running group for as long as it lives.
class RunningGroup {
public:
    explicit RunningGroup(pid_t group) {
        for (auto& slot : g_runningGroups) {
            pid_t empty = 0;
            if (slot.compare_exchange_strong(empty, group)) {
                slot_ = &slot;
                return;
            }
        }
    }
    ~RunningGroup() {
        if (slot_) slot_->store(0);
    }
    RunningGroup(const RunningGroup&) = delete;
    RunningGroup& operator=(const RunningGroup&) = delete;

private:
    std::atomic<pid_t>* slot_ = nullptr;
};

}  // namespace

void EndRunningGroups() {
    for (auto& slot : g_runningGroups) {
        pid_t group = slot.load();
        if (group > 0) kill(-group, SIGKILL);
    }
}

RunEnd RunBounded(const std::vector<std::string>& argv, const std::string& logPath,
                  unsigned timeoutMs) {
    if (argv.empty()) return RunEnd::NotStarted;
    long long deadline = NowMs() + timeoutMs;
    pid_t pid = Spawn(argv, logPath);
    if (pid <= 0) return RunEnd::NotStarted;
    RunningGroup running(pid);
    bool ended = WaitUntil(pid, deadline);
    // The group is killed while its leader is still unreaped: LibreOffice's
    // helper processes go with it, on a hang and after a normal end alike.
    kill(-pid, SIGKILL);
    Reap(pid);
    return ended ? RunEnd::Exited : RunEnd::TimedOut;
}

}  // namespace office
