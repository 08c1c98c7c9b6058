// Share modes across processes.
//
// Every open made through this layer holds read locks (open-file-
// description locks, so they belong to the open, not to the process) on a
// few marker bytes far beyond any real file size: one for each access it
// has and one for each access it denies others. A new open first looks for
// markers that conflict with what it wants, then takes its own. The check
// and the taking happen under a short flock() of the file, so two opens
// cannot both pass the check. Closing the descriptor drops the markers.
//
// Processes outside this layer hold no markers. An exclusive open detects
// them with a write lease, which the kernel grants only when no other
// descriptor has the file open; the lease is released at once.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "core_internal.h"
#include "winbase.h"

namespace platform::detail {
namespace {

constexpr off_t kMarkerBase = off_t{1} << 62;

enum Marker : off_t {
    kHasRead = 0,
    kHasWrite = 1,
    kDeniesRead = 2,
    kDeniesWrite = 3,
    kDeniesDelete = 4,
};

flock64 MarkerLock(Marker marker, short type) {
    flock64 lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kMarkerBase + marker;
    lock.l_len = 1;
    return lock;
}

// True when another open holds `marker`.
bool MarkerHeld(int fd, Marker marker) {
    flock64 probe = MarkerLock(marker, F_WRLCK);
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}

// Fails (EAGAIN) only when someone holds a write lock over the marker: a
// program outside the layer that locked the whole file.
bool TakeMarker(int fd, Marker marker) {
    flock64 lock = MarkerLock(marker, F_RDLCK);
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    // A file system without these locks keeps no share modes.
    return errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP;
}

// True when a descriptor other than `fd` has the file open.
bool OpenElsewhere(int fd) {
    // Someone opening the file while we hold the lease breaks it, and the
    // kernel signals the holder: SIGIO by default, which would end this
    // process. SIGURG is ignored unless a program asks for it.
    fcntl(fd, F_SETSIG, SIGURG);
    if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0)
        return errno == EAGAIN || errno == EBUSY;  // other errors: cannot tell
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
}

// Holds flock(LOCK_EX) on a descriptor for one check-and-act step. Opens of
// this layer hold it for microseconds; a program outside the layer might
// hold it for long, so the wait is bounded (in time, not in attempts, which
// a busy machine stretches) and then counts as a sharing violation.
class FileGuard {
public:
    explicit FileGuard(int fd) : fd_(fd) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                locked_ = held_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                held_ = true;  // a file system without flock: go on unguarded
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) return;
            usleep(1000);
        }
    }
    ~FileGuard() {
        if (locked_) flock(fd_, LOCK_UN);
    }
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;    // the step may go on
    bool locked_ = false;  // ... and holds the lock
};

bool Conflicts(int fd, const ShareOpen& how) {
    if (how.read && MarkerHeld(fd, kDeniesRead)) return true;
    if (how.write && MarkerHeld(fd, kDeniesWrite)) return true;
    if (!(how.share & FILE_SHARE_READ) && MarkerHeld(fd, kHasRead)) return true;
    if (!(how.share & FILE_SHARE_WRITE) && MarkerHeld(fd, kHasWrite)) return true;
    if (how.share == 0 && OpenElsewhere(fd)) return true;
    return false;
}

bool TakeMarkers(int fd, const ShareOpen& how) {
    return (!how.read || TakeMarker(fd, kHasRead)) && (!how.write || TakeMarker(fd, kHasWrite)) &&
           ((how.share & FILE_SHARE_READ) || TakeMarker(fd, kDeniesRead)) &&
           ((how.share & FILE_SHARE_WRITE) || TakeMarker(fd, kDeniesWrite)) &&
           ((how.share & FILE_SHARE_DELETE) || TakeMarker(fd, kDeniesDelete));
}

int OpenFlags(const ShareOpen& how) {
    // Read access is always asked for: the markers are read locks.
    int flags = (how.write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (how.append) flags |= O_APPEND;
    switch (how.disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    default: break;  // OPEN_EXISTING, TRUNCATE_EXISTING
    }
    return flags;
}

}  // namespace

int OpenWithShareMode(const char* path, const ShareOpen& how, DWORD* error) {
    if (how.disposition < CREATE_NEW || how.disposition > TRUNCATE_EXISTING ||
        (how.disposition == TRUNCATE_EXISTING && !how.write)) {
        *error = ERROR_INVALID_PARAMETER;
        return -1;
    }
    // Non-blocking, so that a FIFO cannot stall the open; another open's
    // lease check may make the kernel answer "would block" for a moment.
    UniqueFd fd;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        fd.reset(open(path, OpenFlags(how) | O_NONBLOCK, 0666));
        if (fd.get() < 0 && errno != EWOULDBLOCK) break;
        if (fd.get() < 0) usleep(1000);
    }
    if (fd.get() < 0) {
        *error = errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ErrorFromErrno(errno);
        return -1;
    }
    struct stat info{};
    if (fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) ||
        S_ISSOCK(info.st_mode)) {
        *error = ERROR_ACCESS_DENIED;
        return -1;
    }
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    {
        FileGuard guard(fd.get());
        if (!guard.held() || Conflicts(fd.get(), how)) {
            *error = ERROR_SHARING_VIOLATION;
            return -1;
        }
        if (!TakeMarkers(fd.get(), how)) {
            *error = ErrorFromErrno(errno);
            return -1;
        }
    }
    bool truncate = how.disposition == CREATE_ALWAYS || how.disposition == TRUNCATE_EXISTING;
    if (truncate && ftruncate(fd.get(), 0) != 0) {
        *error = ErrorFromErrno(errno);
        return -1;
    }
    *error = ERROR_SUCCESS;
    return fd.release();
}

DWORD WithDeleteAccess(const char* path, const std::function<int()>& action) {
    // Only regular files are opened through this layer; opening anything
    // else (a FIFO) could block.
    struct stat info{};
    bool regular = stat(path, &info) == 0 && S_ISREG(info.st_mode);
    UniqueFd fd(regular ? open(path, O_RDONLY | O_CLOEXEC) : -1);
    if (fd.get() < 0) {
        // Not a readable file (or not there): no open of this layer to respect.
        int rc = action();
        return rc == 0 ? ERROR_SUCCESS : ErrorFromErrno(rc);
    }
    FileGuard guard(fd.get());
    if (!guard.held() || MarkerHeld(fd.get(), kDeniesDelete)) return ERROR_SHARING_VIOLATION;
    int rc = action();
    return rc == 0 ? ERROR_SUCCESS : ErrorFromErrno(rc);
}

}  // namespace platform::detail
