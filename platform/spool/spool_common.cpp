/*
 * Input checks for the spooler's functions, each answering true or else setting a Windows last
 * error and answering false, so callers can return FALSE at once. FinishPacking and AlignedFor
 * serve PackRecords: alignment is checked before anything is written, and the outcome is reported
 * after packing.
 */
#include "spool_internal.h"

#include <cstdint>
#include <cstring>

#include "record_packer.h"
#include "winbase.h"

namespace spool {

const char kEnvironment[] = "Linux";

bool IsLocalServer(LPCSTR server) {
    if (!server || !*server) return true;
    SetLastError(ERROR_INVALID_NAME);
    return false;
}

bool IsCurrentEnvironment(LPCSTR environment) {
    if (!environment || !*environment || lstrcmpiA(environment, kEnvironment) == 0) return true;
    SetLastError(ERROR_INVALID_ENVIRONMENT);
    return false;
}

bool IsPlainName(LPCSTR name, DWORD error) {
    // The null and empty checks come first, so strlen never sees a null name.
    if (name && *name && std::strlen(name) < 512 && !std::strpbrk(name, "\r\n")) return true;
    SetLastError(error);
    return false;
}

bool IsSystemFileName(LPCSTR name) {
    if (IsPlainName(name, ERROR_INVALID_NAME) && !std::strpbrk(name, "/\\") &&
        std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        return true;
    SetLastError(ERROR_INVALID_NAME);
    return false;
}

bool Succeeded(DWORD error) {
    if (error == ERROR_SUCCESS) return true;
    SetLastError(error);
    return false;
}

BOOL FinishPacking(size_t needed, bool fits, size_t count, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (pcbNeeded) *pcbNeeded = static_cast<DWORD>(needed);
    // A buffer that is too small still gets the needed size, but a count of 0.
    if (pcReturned) *pcReturned = fits ? static_cast<DWORD>(count) : 0;
    if (fits) return TRUE;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
}

bool AlignedFor(LPBYTE buffer, size_t alignment) {
    if (reinterpret_cast<std::uintptr_t>(buffer) % alignment == 0) return true;
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

}  // namespace spool
