// Files: CreateFileA and friends, the 16-bit OpenFile, _fsopen, and the
// delete, move and copy functions, all honouring the share modes of
// share_mode.cpp.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core_internal.h"
#include "winbase.h"

using namespace platform::detail;

namespace {

// Implements the Win32 file calls over POSIX descriptors. Every open goes through
// OpenWithShareMode and every unlink or rename through WithDeleteAccess, so the share modes one
// caller asks for bind all others. CreateFileA enters its descriptor in the handle table, where
// ReadFile, WriteFile and GetFileSize look it up. OpenFile and _lclose pass the raw descriptor as
// the HFILE, and _fsopen wraps it in a stdio stream. Each BOOL call records its outcome with
// SetLastError, success included.
bool ReadAll(int fd, char* buffer, size_t size, size_t* done) {
    *done = 0;
    while (*done < size) {
        ssize_t n = read(fd, buffer + *done, size - *done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        *done += static_cast<size_t>(n);
    }
    return true;
}

// Copies the rest of `from` to `to`.
bool CopyContents(int from, int to) {
    // A 64 KiB block on the stack. ReadAll fills it unless end of file comes first, and a read of
    // 0 bytes ends the copy.
    char block[65536];
    for (;;) {
        size_t got = 0, put = 0;
        if (!ReadAll(from, block, sizeof block, &got)) return false;
        if (got == 0) return true;
        if (!WriteAll(to, block, got, &put)) return false;
    }
}

// Copies a file through two share-mode opens: the source shared for
// reading, the target denied to others while it is written. `disposition`
// is CREATE_NEW or CREATE_ALWAYS.
DWORD CopyWithShareModes(const char* from, const char* to, DWORD disposition) {
    DWORD error = ERROR_SUCCESS;
    ShareOpen source{.read = true, .share = FILE_SHARE_READ, .disposition = OPEN_EXISTING};
    // The source is opened first, so a missing or locked source fails before the target is created
    // or truncated.
    UniqueFd in(OpenWithShareMode(from, source, &error));
    if (in.get() < 0) return error;
    // While this copy holds the target open, others may only read it.
    ShareOpen target{.write = true, .share = FILE_SHARE_READ, .disposition = disposition};
    UniqueFd out(OpenWithShareMode(to, target, &error));
    if (out.get() < 0) return error;
    struct stat info{};
    // Only the permission bits of the source carry over.
    if (fstat(in.get(), &info) == 0) fchmod(out.get(), info.st_mode & 0777);
    if (!CopyContents(in.get(), out.get())) return ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

int ErrnoOf(int rc) { return rc == 0 ? 0 : errno; }

// rename() that never replaces an existing target.
int RenameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Only EINVAL and ENOSYS lead to the fallback. Other failures, EXDEV included, go back to the
    // caller.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: check, then rename.
    struct stat info{};
    if (lstat(to, &info) == 0) return EEXIST;
    return ErrnoOf(rename(from, to));
}

// A move across file systems: copy the file, then remove the source.
DWORD MoveByCopy(const char* from, const char* to) {
    struct stat info{};
    if (lstat(from, &info) != 0) return ErrorFromErrno(errno);
    // Directories, links and other non-regular files are not moved by copying.
    if (!S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
    // CREATE_NEW keeps an existing target from being overwritten, matching RenameNoReplace.
    DWORD error = CopyWithShareModes(from, to, CREATE_NEW);
    if (error != ERROR_SUCCESS) return error;
    error = WithDeleteAccess(from, [&] { return ErrnoOf(unlink(from)); });
    if (error != ERROR_SUCCESS) unlink(to);  // keep the source as the only copy
    return error;
}

BOOL Finish(DWORD error) {
    SetLastError(error);
    return error == ERROR_SUCCESS ? TRUE : FALSE;
}

// The file behind a ReadFile or WriteFile call, or null with *error set.
std::shared_ptr<FileObject> TransferFile(HANDLE handle, LPCVOID buffer, DWORD count, LPOVERLAPPED overlapped,
                                         LPDWORD transferred, DWORD* error) {
    // The count is zeroed before any check, so it reads 0 on every early failure.
    if (transferred) *transferred = 0;
    auto file = FindHandleAs<FileObject>(handle);
    *error = !file ? ERROR_INVALID_HANDLE
             : overlapped || (!buffer && count) ? ERROR_INVALID_PARAMETER  // no overlapped I/O here
                                                 : ERROR_SUCCESS;
    return *error == ERROR_SUCCESS ? file : nullptr;
}

}  // namespace

extern "C" HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                              LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD, HANDLE) {
    if (!lpFileName || !*lpFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    struct stat before{};
    // This is checked before opening, since the open may create the file. Only CREATE_ALWAYS and
    // OPEN_ALWAYS then report ERROR_ALREADY_EXISTS, and every other success sets ERROR_SUCCESS.
    bool existed = stat(lpFileName, &before) == 0;
    // Only GENERIC_READ and GENERIC_WRITE are looked at; attributes, flags and the template handle
    // are ignored.
    ShareOpen how{.read = (dwDesiredAccess & GENERIC_READ) != 0,
                  .write = (dwDesiredAccess & GENERIC_WRITE) != 0,
                  .share = dwShareMode,
                  .disposition = dwCreationDisposition};
    DWORD error = ERROR_SUCCESS;
    int fd = OpenWithShareMode(lpFileName, how, &error);
    if (fd < 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = AddHandle(std::make_shared<FileObject>(fd));
    bool reportsExisting = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
    SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

extern "C" BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                         LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    DWORD error = ERROR_SUCCESS;
    auto file = TransferFile(hFile, lpBuffer, nNumberOfBytesToRead, lpOverlapped, lpNumberOfBytesRead, &error);
    if (!file) return Finish(error);
    for (;;) {
        // A single read: it may return fewer bytes than asked, and 0 at end of file still
        // succeeds.
        ssize_t n = read(file->fd(), lpBuffer, nNumberOfBytesToRead);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Finish(ErrorFromErrno(errno));
        if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(n);
        return Finish(ERROR_SUCCESS);
    }
}

extern "C" BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                          LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    DWORD error = ERROR_SUCCESS;
    auto file = TransferFile(hFile, lpBuffer, nNumberOfBytesToWrite, lpOverlapped, lpNumberOfBytesWritten, &error);
    if (!file) return Finish(error);
    size_t done = 0;
    bool ok = WriteAll(file->fd(), static_cast<const char*>(lpBuffer), nNumberOfBytesToWrite, &done);
    // The count is reported even when a write fails partway.
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
    return Finish(ok ? ERROR_SUCCESS : ErrorFromErrno(errno));
}

extern "C" DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    auto file = FindHandleAs<FileObject>(hFile);
    struct stat info{};
    if (!file || fstat(file->fd(), &info) != 0) {
        SetLastError(file ? ErrorFromErrno(errno) : ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(info.st_size);
    if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    // Success clears the last error, so a caller can tell a size whose low part equals
    // INVALID_FILE_SIZE from a failure. Example: 5 GiB gives 1 in the high word and returns
    // 0x40000000.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

extern "C" BOOL DeleteFileA(LPCSTR lpFileName) {
    if (!lpFileName || !*lpFileName) return Finish(ERROR_PATH_NOT_FOUND);
    struct stat info{};
    // Using lstat keeps a symbolic link to a directory deletable as a link, while a real directory
    // gives ERROR_ACCESS_DENIED.
    if (lstat(lpFileName, &info) == 0 && S_ISDIR(info.st_mode)) return Finish(ERROR_ACCESS_DENIED);
    return Finish(WithDeleteAccess(lpFileName, [&] { return ErrnoOf(unlink(lpFileName)); }));
}

extern "C" BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
    if (!lpExistingFileName || !lpNewFileName || !*lpExistingFileName || !*lpNewFileName)
        return Finish(ERROR_PATH_NOT_FOUND);
    bool crossDevice = false;
    // The rename runs under the delete check, and crossDevice records EXDEV from inside it.
    DWORD error = WithDeleteAccess(lpExistingFileName, [&] {
        int rc = RenameNoReplace(lpExistingFileName, lpNewFileName);
        crossDevice = rc == EXDEV;
        return rc;
    });
    // Across file systems, the result of the copy fallback replaces the rename's error.
    if (crossDevice) error = MoveByCopy(lpExistingFileName, lpNewFileName);
    // A target that exists is reported as ERROR_ALREADY_EXISTS, whichever path found it.
    if (error == ERROR_FILE_EXISTS) error = ERROR_ALREADY_EXISTS;
    return Finish(error);
}

extern "C" BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
    if (!lpExistingFileName || !lpNewFileName || !*lpExistingFileName || !*lpNewFileName)
        return Finish(ERROR_PATH_NOT_FOUND);
    // bFailIfExists picks CREATE_NEW; otherwise an existing target is truncated and overwritten.
    return Finish(CopyWithShareModes(lpExistingFileName, lpNewFileName,
                                     bFailIfExists ? CREATE_NEW : CREATE_ALWAYS));
}

namespace {

DWORD ShareFromOpenFileStyle(UINT style) {
    // Bits 0x70 of the style hold the share mode. Compatibility mode and deny-none both map to
    // sharing reading and writing.
    switch (style & 0x70u) {
    case OF_SHARE_EXCLUSIVE: return 0;
    case OF_SHARE_DENY_WRITE: return FILE_SHARE_READ;
    case OF_SHARE_DENY_READ: return FILE_SHARE_WRITE;
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE;  // compatibility mode, deny none
    }
}

}  // namespace

extern "C" HFILE OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle) {
    if (lpReOpenBuff) {
        memset(lpReOpenBuff, 0, sizeof *lpReOpenBuff);
        lpReOpenBuff->cBytes = sizeof *lpReOpenBuff;
        // memset has already zeroed the record, so copying at most OFS_MAXPATHNAME - 1 characters
        // leaves the path NUL-terminated.
        if (lpFileName) {
            // The record has room for 127 characters; longer paths still open.
            strncpy(lpReOpenBuff->szPathName, lpFileName, OFS_MAXPATHNAME - 1);
        }
    }
    DWORD error = ERROR_SUCCESS;
    int fd = -1;
    if (!lpFileName || !*lpFileName) {
        error = ERROR_PATH_NOT_FOUND;
    } else {
        // The low two bits give the access: OF_READ reads, OF_WRITE only writes, and OF_READWRITE
        // does both.
        UINT access = uStyle & 0x3u;
        ShareOpen how{.read = access != OF_WRITE,
                      .write = access == OF_WRITE || access == OF_READWRITE,
                      .share = ShareFromOpenFileStyle(uStyle),
                      .disposition = (uStyle & OF_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING};
        fd = OpenWithShareMode(lpFileName, how, &error);
    }
    SetLastError(error);
    if (fd < 0) {
        // nErrCode keeps the Windows error truncated to a WORD.
        if (lpReOpenBuff) lpReOpenBuff->nErrCode = static_cast<WORD>(error);
        return HFILE_ERROR;
    }
    // OF_EXIST only tests that the file opens: the descriptor is closed, but its number is still
    // returned as success.
    if (uStyle & OF_EXIST) close(fd);
    return fd;
}

extern "C" HFILE _lclose(HFILE hFile) {
    // HFILEs are raw descriptors, not handle-table entries, so they are closed directly.
    if (hFile < 0 || close(hFile) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return HFILE_ERROR;
    }
    return 0;
}

extern "C" FILE* _fsopen(const char* filename, const char* mode, int shflag) {
    if (!filename || !mode || !*mode) {
        errno = EINVAL;
        return nullptr;
    }
    // A '+' anywhere in mode adds the other direction of access.
    bool plus = strchr(mode, '+') != nullptr;
    ShareOpen how;
    switch (mode[0]) {
    case 'r': how.read = true; how.write = plus; how.disposition = OPEN_EXISTING; break;
    case 'w': how.write = true; how.read = plus; how.disposition = CREATE_ALWAYS; break;
    // Append mode opens or creates the file and sends every write to its end.
    case 'a': how.write = true; how.read = plus; how.disposition = OPEN_ALWAYS; how.append = true; break;
    default: errno = EINVAL; return nullptr;
    }
    switch (shflag) {
    case _SH_DENYRW: how.share = 0; break;
    case _SH_DENYWR: how.share = FILE_SHARE_READ; break;
    case _SH_DENYRD: how.share = FILE_SHARE_WRITE; break;
    case _SH_DENYNO: how.share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: errno = EINVAL; return nullptr;
    }
    DWORD error = ERROR_SUCCESS;
    int fd = OpenWithShareMode(filename, how, &error);
    if (fd < 0) {
        SetLastError(error);
        // The Windows error is kept for GetLastError and also mapped to the nearest errno. Sharing
        // or access denial becomes EACCES, missing files become ENOENT, and anything else becomes
        // EINVAL.
        errno = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ? EACCES
                : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
                                                                                 : EINVAL;
        return nullptr;
    }
    // The descriptor is open read-write when writing; the stream's own mode
    // keeps to what the caller asked for.
    std::string streamMode(1, mode[0]);
    // The stream mode is rebuilt from the first letter and '+' only, so letters such as 'b' or 't'
    // are dropped before fdopen.
    if (plus) streamMode += '+';
    FILE* stream = fdopen(fd, streamMode.c_str());
    if (!stream) {
        // When fdopen fails, the descriptor is closed and errno is preserved for the caller.
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return stream;
}
