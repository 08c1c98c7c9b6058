// Helpers shared by the writer's source files.
#pragma once

#include <string>

#include "kx_base.h"
#include "kx_stream.h"

// The error of a write to `out` that answered -1 (or wrote short): the
// stream's pending failure, or a general one when the stream holds none
// (an object text too long to print, say).
Kx_Error* Kx_WriteFailure(Kx_Stream* out);

// Checks the result of one write to `out`: nullptr when all `expected`
// bytes went out (any non-negative result when expected is -1).
inline Kx_Error* Kx_CheckWrite(Kx_Stream* out, int result, int expected = -1)
{
    if (result < 0 || (expected >= 0 && result != expected)) return Kx_WriteFailure(out);
    return nullptr;
}

// The file one save writes. The document is written to a new file beside
// the target (same folder, so that the final rename stays on one file
// system) and takes the target's name only when every byte of it reached
// the disk: a failed save leaves the target as it was, and the temporary
// file is removed on every way out.
class Kx_SaveTarget {
public:
    Kx_SaveTarget() = default;
    // Removes the temporary file unless Commit succeeded.
    ~Kx_SaveTarget();
    Kx_SaveTarget(const Kx_SaveTarget&) = delete;
    Kx_SaveTarget& operator=(const Kx_SaveTarget&) = delete;

    // Creates an empty temporary file beside `target` (kept open for
    // OpenOutput), with the target's permission bits when the target exists
    // (else 0666 less the umask). A symbolic link is followed: the file it
    // names is replaced. A target that exists but is no regular file (a
    // device, a pipe) is written directly instead. "ioerror: cannot write
    // beside '<target>': <system text>" when the folder cannot be written
    // (missing, read-only, ...).
    Kx_Error* Create(const char* target);
    // The path to write to (empty before Create).
    const std::string& temporaryPath() const { return temporary_; }
    // A write stream over the file Create made (its descriptor, not a second
    // open of the path), or over the target itself when that is written
    // directly. Once only.
    Kx_Error* OpenOutput(Kx_Stream** out);

    // Asks the system to start writing what `out` has handed to the file
    // since the last call, once that is 4 MiB or more, so that the final
    // sync has less left to wait for. Cheap to call often.
    void StartWriteback(const Kx_Stream* out);

    // Flushes `out` (the stream over the temporary file), syncs it to the
    // disk, closes it and renames the temporary file over the target, then
    // syncs the folder. Errors of each step ("ioerror: ..."); after a
    // failure the target is untouched.
    Kx_Error* Commit(Kx_Stream* out);

private:
    static constexpr int64_t kWritebackStep = int64_t(4) << 20;

    std::string target_;
    std::string temporary_;
    int fd_ = -1;  // the temporary file until OpenOutput hands it over
    int64_t writebackFrom_ = 0;  // the first byte not yet sent to the disk
    bool committed_ = false;
    bool direct_ = false;  // the target itself is written (no regular file)
};
