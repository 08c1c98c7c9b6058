// The file a save writes: a temporary sibling of the target, synced and
// renamed over it once complete.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "stream_kinds.h"
#include "write_internal.h"

namespace {

// The folder of `path` ("." for a bare name) and its last component.
void SplitPath(const std::string& path, std::string* folder, std::string* leaf)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *leaf = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *leaf = path.substr(slash + 1);
    }
}

// A candidate name: hidden, in the target's folder, with a suffix that
// differs between attempts, processes and moments.
std::string CandidateName(const std::string& folder, const std::string& leaf, unsigned attempt)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long mix = (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
                                   (static_cast<unsigned long long>(getpid()) << 8) ^ attempt;
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%llx.tmp", mix);
    // Long leaf names are shortened so that the candidate stays a valid name.
    const std::string base = leaf.size() > 200 ? leaf.substr(0, 200) : leaf;
    return (folder == "/" ? "" : folder) + "/." + base + suffix;
}

Kx_Error* FolderError(const char* target)
{
    return Kx_NewError("ioerror: cannot write beside '%s': %s", target, std::strerror(errno));
}

// Syncs the folder so that the rename itself survives a crash. A folder
// that cannot be synced does not undo a save that is already in place.
void SyncFolder(const std::string& target)
{
    std::string folder, leaf;
    SplitPath(target, &folder, &leaf);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

Kx_SaveTarget::~Kx_SaveTarget()
{
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty() && !committed_ && !direct_) unlink(temporary_.c_str());
}

Kx_Error* Kx_SaveTarget::Create(const char* target)
{
    target_ = target;
    if (target_.empty() || target_.back() == '/') {
        errno = EISDIR;
        return FolderError(target);
    }
    struct stat link {};
    if (lstat(target, &link) == 0 && S_ISLNK(link.st_mode)) {
        // The file the link names is replaced; the link stays a link.
        char* resolved = realpath(target, nullptr);
        if (!resolved) return FolderError(target);
        target_ = resolved;
        std::free(resolved);
    }
    if (lstat(target_.c_str(), &link) == 0 && !S_ISREG(link.st_mode)) {
        // A device, a pipe or the like is written as it is: renaming over it
        // would replace the node itself. A folder fails when it is opened.
        temporary_ = target_;
        direct_ = true;
        return nullptr;
    }
    std::string folder, leaf;
    SplitPath(target_, &folder, &leaf);

    struct stat existing {};
    const bool keepMode = stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = CandidateName(folder, leaf, attempt);
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return FolderError(target);
        }
        // The descriptor stays open for the stream that writes the file.
        temporary_ = candidate;
        fd_ = fd;
        if (keepMode && fchmod(fd, existing.st_mode & 07777) != 0) return FolderError(target);
        return nullptr;
    }
    return FolderError(target);
}

Kx_Error* Kx_SaveTarget::OpenOutput(Kx_Stream** out)
{
    *out = nullptr;
    if (direct_) return Kx_OpenFile(out, temporary_.c_str(), Kx_ModeWrite);
    if (fd_ < 0) return Kx_NewError("ioerror: no file to write for '%s'", target_.c_str());
    const int fd = fd_;
    fd_ = -1;  // the stream owns it now (and closes it on failure)
    return Kx_WrapFileDescriptor(out, fd, Kx_ModeWrite);
}

void Kx_SaveTarget::StartWriteback(const Kx_Stream* out)
{
    if (direct_ || out->fd < 0 || out->filePos - writebackFrom_ < kWritebackStep) return;
    // Only a hint: a failure shows at the final fsync. Writing a large file
    // out while the rest is still being copied cut the images benchmark's
    // save from 0.15 s to 0.13 s; small files never reach a step.
    sync_file_range(out->fd, writebackFrom_, out->filePos - writebackFrom_, SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = out->filePos;
}

Kx_Error* Kx_SaveTarget::Commit(Kx_Stream* out)
{
    if (Kx_Flush(out) < 0) return Kx_WriteFailure(out);
    if (direct_) {
        if (Kx_Error* error = Kx_CloseStream(out)) return error;
        committed_ = true;
        return nullptr;
    }
    if (fsync(out->fd) != 0) return Kx_NewError("ioerror: fsync '%s': %s", temporary_.c_str(), std::strerror(errno));
    if (Kx_Error* error = Kx_CloseStream(out)) return error;
    if (rename(temporary_.c_str(), target_.c_str()) != 0)
        return Kx_NewError("ioerror: rename over '%s': %s", target_.c_str(), std::strerror(errno));
    committed_ = true;
    SyncFolder(target_);
    return nullptr;
}
