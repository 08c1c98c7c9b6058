// Shared inside the core library only: the handle table, the errno to
// Windows error mapping, case folding and the share-mode open.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "windef.h"

namespace platform::detail {

// ---- errors ----------------------------------------------------------------

// The Windows error code closest to an errno value.
DWORD ErrorFromErrno(int errnoValue);
// SetLastError(ErrorFromErrno(errnoValue)).
void SetLastErrorFromErrno(int errnoValue);

// ---- time ------------------------------------------------------------------

// A wait of `ms` milliseconds as the time seam's speed makes it (INFINITE
// stays INFINITE).
DWORD ScaledMilliseconds(DWORD ms);

// ---- descriptors -----------------------------------------------------------

// An open descriptor closed on every way out, keeping errno intact.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    // Gives the descriptor up to the caller.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_;
};

// Writes all `size` bytes (retrying short writes); *done tells how many
// went out. False with errno set on failure.
bool WriteAll(int fd, const char* data, size_t size, size_t* done);

// ---- handles ---------------------------------------------------------------

// Anything a HANDLE or HKEY of this layer stands for.
class KernelObject {
public:
    virtual ~KernelObject() = default;
    // False for objects that only their own close function releases (keys).
    virtual bool ClosedByCloseHandle() const { return true; }
};

// Enters an object in the process's handle table and returns its handle
// (never null, never INVALID_HANDLE_VALUE).
void* AddHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null for an unknown handle.
std::shared_ptr<KernelObject> FindHandle(const void* handle);
// Removes a handle; returns its object, or null for an unknown handle.
std::shared_ptr<KernelObject> RemoveHandle(const void* handle);

template <class T>
std::shared_ptr<T> FindHandleAs(const void* handle) {
    return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

// An open file of CreateFileA; closing the descriptor releases its share locks.
class FileObject : public KernelObject {
public:
    explicit FileObject(int fd) : fd_(fd) {}
    ~FileObject() override;
    int fd() const { return fd_; }

private:
    int fd_;
};

// ---- share modes -----------------------------------------------------------

struct ShareOpen {
    bool read = false;      // the caller will read
    bool write = false;     // the caller will write
    DWORD share = 0;        // FILE_SHARE_* the caller allows others
    DWORD disposition = 0;  // CREATE_NEW ... TRUNCATE_EXISTING
    bool append = false;    // every write goes to the end
};

// Opens `path` as a share-mode open of this layer: checks the share modes of
// every other open of the file, takes this open's own locks, and only then
// truncates when the disposition says so. Returns the descriptor (close-on-
// exec), or -1 with the Windows error in *error.
int OpenWithShareMode(const char* path, const ShareOpen& how, DWORD* error);

// Runs `action` (which unlinks or renames `path` and returns 0 or an errno
// value) unless an open of this layer denies deleting the file, so that no
// new open can slip in between the check and the action. Returns
// ERROR_SUCCESS, ERROR_SHARING_VIOLATION or the action's error.
DWORD WithDeleteAccess(const char* path, const std::function<int()>& action);

// ---- strings ---------------------------------------------------------------

// ASCII letters folded to lower case; every other byte kept.
std::string FoldCase(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Blanks and tabs (and line ends) removed from both ends.
std::string_view Trim(std::string_view text);

}  // namespace platform::detail
