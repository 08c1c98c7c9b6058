// Shared files of the platform root: whole-file reads under a shared lock,
// atomic replacement under an exclusive lock.
//
// The lock lives on "<path>.lock", a file that is never replaced: a lock on
// the data file itself would stay with the old inode after the rename and
// let the next writer read stale contents.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core_internal.h"
#include "lumetra_platform.h"

namespace platform {
namespace {

using detail::UniqueFd;

// Opens and locks "<path>.lock"; the lock goes with the descriptor.
int LockFor(const std::string& path, int operation) {
    int fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    while (flock(fd, operation) != 0) {
        if (errno == EINTR) continue;
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Reads the whole file; a missing file is empty.
bool ReadWhole(const std::string& path, std::string& contents) {
    contents.clear();
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT;
    char block[16384];
    for (;;) {
        ssize_t n = read(fd.get(), block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        contents.append(block, static_cast<size_t>(n));
    }
}

// Writes a sibling, flushes it and renames it over `path`. The caller holds
// the exclusive lock, so one sibling name per file is enough.
bool ReplaceWhole(const std::string& path, std::string_view contents) {
    std::string sibling = path + ".new";
    {
        UniqueFd fd(open(sibling.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.get() < 0) return false;
        struct stat current{};
        if (stat(path.c_str(), &current) == 0) fchmod(fd.get(), current.st_mode & 07777);  // keep its mode
        size_t written = 0;
        if (!detail::WriteAll(fd.get(), contents.data(), contents.size(), &written) || fsync(fd.get()) != 0) {
            int saved = errno;
            unlink(sibling.c_str());
            errno = saved;
            return false;
        }
    }
    if (rename(sibling.c_str(), path.c_str()) != 0) {
        int saved = errno;
        unlink(sibling.c_str());
        errno = saved;
        return false;
    }
    // The folder is not synced: after a crash either the old or the new
    // file is there, both whole, which is all the readers need.
    return true;
}

}  // namespace

bool ReadSharedFile(const std::string& path, std::string& contents) {
    UniqueFd lock(LockFor(path, LOCK_SH));
    if (lock.get() < 0) {
        // A read-only folder cannot hold the lock file; read without it
        // (the atomic rename still protects the reader).
        if (errno != EACCES && errno != EROFS) return false;
    }
    return ReadWhole(path, contents);
}

bool UpdateSharedFile(const std::string& path, const std::function<bool(std::string&)>& edit) {
    UniqueFd lock(LockFor(path, LOCK_EX));
    if (lock.get() < 0) return false;
    std::string contents;
    if (!ReadWhole(path, contents)) return false;
    if (!edit(contents)) {
        errno = 0;
        return false;
    }
    return ReplaceWhole(path, contents);
}

bool WriteSharedFile(const std::string& path, std::string_view contents) {
    return UpdateSharedFile(path, [&](std::string& current) {
        current.assign(contents);
        return true;
    });
}

}  // namespace platform
