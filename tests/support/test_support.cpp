/*
 * Process and file helpers for the tests: a temporary directory that removes itself, a runner that
 * spawns a program with pipes on its three standard streams, a PATH search for an executable, and
 * whole-file read, write and existence checks. RunProcess feeds the child's input and drains its
 * output and error together through poll, so a child that fills one pipe while the parent waits on
 * another cannot stall them both.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    // TMPDIR is used when it is set and non-empty. mkdtemp replaces the six X's in place, so it
    // needs a writable, null-terminated copy.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/lumetra-test-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(strerror(errno)));
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

namespace {

// Closes a pipe end once, on every path.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input) {
    ProcessResult result;
    if (argv.empty()) return result;

    int inPipe[2], outPipe[2], errPipe[2];
    // O_CLOEXEC keeps all pipe ends out of the child except the copies dup2 places on descriptors
    // 0, 1 and 2, which do not inherit the flag.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    Fd inW{inPipe[1]}, inR{inPipe[0]}, outR{outPipe[0]}, outW{outPipe[1]}, errR{errPipe[0]},
        errW{errPipe[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inR.fd, 0);
    posix_spawn_file_actions_adddup2(&actions, outW.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, errW.fd, 2);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends. If it held a write end, its read ends would never see
    // end of file and the loop would not finish.
    inR.reset();
    outW.reset();
    errW.reset();
    if (rc != 0) {
        // 127 follows the shell's code for a program that cannot be started.
        result.exitCode = 127;
        result.err = "cannot start " + argv[0] + ": " + strerror(rc);
        return result;
    }

    // Ignored process-wide, so writing to a child that has already exited fails with EPIPE instead
    // of ending the test process.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    // With no input, stdin is closed at once so the child reads end of file. Otherwise
    // non-blocking mode makes a full pipe return EAGAIN instead of blocking the loop.
    if (input.empty()) inW.reset();
    else fcntl(inW.fd, F_SETFL, O_NONBLOCK);

    char buf[65536];
    // The loop runs until both output pipes close; stdin is polled only while it is still open.
    while (outR.fd >= 0 || errR.fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outR.fd >= 0) fds[n++] = {outR.fd, POLLIN, 0};
        if (errR.fd >= 0) fds[n++] = {errR.fd, POLLIN, 0};
        if (inW.fd >= 0) fds[n++] = {inW.fd, POLLOUT, 0};
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inW.fd) {
                ssize_t w = write(inW.fd, input.data() + written, input.size() - written);
                if (w > 0) written += size_t(w);
                // Any write error other than EAGAIN stops the feeding. Once every byte is written,
                // stdin is closed so the child sees end of file.
                if (w < 0 && errno != EAGAIN) inW.reset();
                if (written == input.size()) inW.reset();
                continue;
            }
            Fd& src = fds[i].fd == outR.fd ? outR : errR;
            std::string& dst = fds[i].fd == outR.fd ? result.out : result.err;
            ssize_t r = read(src.fd, buf, sizeof buf);
            if (r > 0) dst.append(buf, size_t(r));
            else if (r == 0 || errno != EINTR) src.reset();
        }
    }
    inW.reset();

    int status = 0;
    // waitpid is retried when a signal interrupts it, so the child is always reaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
    return result;
}

bool HaveTool(const std::string& tool) {
    const char* path = getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH element stands for the current directory.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + tool;
        if (access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // The stream is checked again after writing so a short write raises an error.
    if (!out) throw std::runtime_error("short write to " + path);
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace testsupport
