// Processes: started from an argument vector with posix_spawn (never a
// shell), waited for through a pidfd, reaped exactly once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core_internal.h"
#include "lumetra_platform.h"
#include "winbase.h"

extern char** environ;

namespace platform::detail {
namespace {

// How long a terminated process may take to end by itself (real time).
constexpr DWORD kTerminateGraceMs = 2000;

// One child process, shared by its process and thread handles.
class ChildProcess {
public:
    ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    ~ChildProcess() {
        if (!reaped_) {
            // Nobody will wait for it any more: reap it when it ends, so it
            // does not linger as a zombie.
            pid_t pid = pid_;
            std::thread([pid] {
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Waits up to `ms` (INFINITE: no limit) for the end; true when it ended.
    bool Wait(DWORD ms) {
        if (Reap(false)) return true;
        if (pidfd_.get() < 0) return PollWait(ms);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int timeout = -1;
            if (ms != INFINITE) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0) return Reap(false);
                timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
            }
            pollfd p{pidfd_.get(), POLLIN, 0};
            int rc = poll(&p, 1, timeout);
            if (rc > 0) return Reap(true);
            if (rc < 0 && errno != EINTR) return PollWait(ms);
        }
    }

    // True when the process has ended; its exit code in *code.
    bool ExitCode(DWORD* code) {
        if (!Reap(false)) return false;
        std::lock_guard<std::mutex> guard(mutex_);
        *code = exitCode_;
        return true;
    }

    // Ends the process and records `code` as its exit code. False when it
    // had already ended. The process is asked first (SIGTERM), so that a
    // program of ours can end what it started, and killed when it has not
    // ended within kTerminateGraceMs.
    bool Terminate(DWORD code) {
        if (Reap(false)) return false;
        kill(pid_, SIGTERM);
        if (!Wait(kTerminateGraceMs)) kill(pid_, SIGKILL);
        Reap(true);
        std::lock_guard<std::mutex> guard(mutex_);
        exitCode_ = code;
        return true;
    }

private:
    // Collects the exit status once; `block` waits for it.
    bool Reap(bool block) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (reaped_) return true;
        int status = 0;
        pid_t rc;
        do rc = waitpid(pid_, &status, block ? 0 : WNOHANG);
        while (rc < 0 && errno == EINTR);
        if (rc == 0) return false;
        reaped_ = true;
        if (rc < 0) exitCode_ = 0;  // reaped elsewhere: the code is lost
        else if (WIFEXITED(status)) exitCode_ = static_cast<DWORD>(WEXITSTATUS(status));
        else if (WIFSIGNALED(status)) exitCode_ = 128u + static_cast<DWORD>(WTERMSIG(status));
        return true;
    }

    // Without a pidfd: look every few milliseconds.
    bool PollWait(DWORD ms) {
        auto start = std::chrono::steady_clock::now();
        while (!Reap(false)) {
            if (ms != INFINITE && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(ms))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    pid_t pid_;
    UniqueFd pidfd_;
    std::mutex mutex_;
    bool reaped_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
};

class ProcessObject : public KernelObject {
public:
    explicit ProcessObject(std::shared_ptr<ChildProcess> child) : child_(std::move(child)) {}
    ChildProcess& child() { return *child_; }

private:
    std::shared_ptr<ChildProcess> child_;
};

// The thread handle of CreateProcessA: the process's only thread, which
// ends with it.
class ThreadObject : public ProcessObject {
public:
    using ProcessObject::ProcessObject;
};

bool FoundOnPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (access(((dir.empty() ? "." : dir) + "/" + program).c_str(), X_OK) == 0) return true;
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    }
    return false;
}

// Windows' folder viewer is the desktop's opener here.
void MapWellKnownProgram(std::string& program) {
    if ((EqualsIgnoreCase(program, "explorer") || EqualsIgnoreCase(program, "explorer.exe")) &&
        !FoundOnPath(program))
        program = "xdg-open";
}

// "NAME=value\0NAME=value\0\0" as Windows passes an environment block.
std::vector<std::string> EnvironmentBlock(const char* block) {
    std::vector<std::string> vars;
    while (*block) {
        vars.emplace_back(block);
        block += vars.back().size() + 1;
    }
    return vars;
}

// Adds the child's standard handle `target` (0, 1, 2): a file of this
// layer, or /dev/null.
bool AddStandardHandle(posix_spawn_file_actions_t* actions, HANDLE handle, int target) {
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return posix_spawn_file_actions_addopen(actions, target, "/dev/null", O_RDWR, 0) == 0;
    auto file = FindHandleAs<FileObject>(handle);
    if (!file) return false;
    return posix_spawn_file_actions_adddup2(actions, file->fd(), target) == 0;
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

extern "C" BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                               LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                               DWORD, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                               LPSTARTUPINFOA lpStartupInfo,
                               LPPROCESS_INFORMATION lpProcessInformation) {
    if (!lpProcessInformation || (!lpApplicationName && !lpCommandLine)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::string> args = platform::SplitCommandLine(lpCommandLine ? lpCommandLine : "");
    std::string program = lpApplicationName ? std::string(lpApplicationName) : args.empty() ? "" : args[0];
    if (program.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (args.empty()) args.push_back(program);
    MapWellKnownProgram(program);

    SpawnActions spawn;
    if (lpCurrentDirectory && *lpCurrentDirectory &&
        posix_spawn_file_actions_addchdir_np(&spawn.actions, lpCurrentDirectory) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (lpStartupInfo && (lpStartupInfo->dwFlags & STARTF_USESTDHANDLES)) {
        if (!AddStandardHandle(&spawn.actions, lpStartupInfo->hStdInput, 0) ||
            !AddStandardHandle(&spawn.actions, lpStartupInfo->hStdOutput, 1) ||
            !AddStandardHandle(&spawn.actions, lpStartupInfo->hStdError, 2)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }

    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    char** env = environ;
    if (lpEnvironment) {
        envStrings = EnvironmentBlock(static_cast<const char*>(lpEnvironment));
        for (std::string& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    pid_t pid = 0;
    int rc = program.find('/') != std::string::npos
                 ? posix_spawn(&pid, program.c_str(), &spawn.actions, nullptr, argv.data(), env)
                 : posix_spawnp(&pid, program.c_str(), &spawn.actions, nullptr, argv.data(), env);
    if (rc != 0) {
        SetLastError(rc == ENOENT || rc == ENOTDIR ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(rc));
        return FALSE;
    }

    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    auto child = std::make_shared<ChildProcess>(pid, pidfd);
    lpProcessInformation->hProcess = AddHandle(std::make_shared<ProcessObject>(child));
    lpProcessInformation->hThread = AddHandle(std::make_shared<ThreadObject>(child));
    lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
    lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

extern "C" DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    auto process = FindHandleAs<ProcessObject>(hHandle);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return process->child().Wait(ScaledMilliseconds(dwMilliseconds)) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

extern "C" BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    auto process = FindHandleAs<ProcessObject>(hProcess);
    if (!process || dynamic_cast<ThreadObject*>(process.get()) || !lpExitCode) {
        SetLastError(process ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!process->child().ExitCode(lpExitCode)) *lpExitCode = STILL_ACTIVE;
    return TRUE;
}

extern "C" BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
    auto process = FindHandleAs<ProcessObject>(hProcess);
    if (!process || dynamic_cast<ThreadObject*>(process.get())) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!process->child().Terminate(uExitCode)) {
        SetLastError(ERROR_ACCESS_DENIED);  // it had already ended
        return FALSE;
    }
    return TRUE;
}
