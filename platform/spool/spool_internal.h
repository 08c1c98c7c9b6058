// Helpers shared by the spooler's functions.
#pragma once

#include "winspool.h"

namespace spool {

// The environment name of this platform's drivers and monitors; a null or
// empty environment means this one.
extern const char kEnvironment[];

// Counts a call of `function` for the test seam and answers whether the seam
// makes it fail (the last error is then set).
bool SeamFails(const char* function);

// True for a null or empty server name (the local machine); otherwise sets
// ERROR_INVALID_NAME.
bool IsLocalServer(LPCSTR server);

// True for a null or empty environment or this platform's one; otherwise
// sets ERROR_INVALID_ENVIRONMENT.
bool IsCurrentEnvironment(LPCSTR environment);

// True for a usable name: not null, not empty, shorter than 512 bytes and
// free of line breaks. Otherwise sets `error`.
bool IsPlainName(LPCSTR name, DWORD error);

// True for a file name that stays inside system32/: a plain name, no '/' or
// '\\', not "." or "..". Otherwise sets ERROR_INVALID_NAME.
bool IsSystemFileName(LPCSTR name);

// True for ERROR_SUCCESS; otherwise makes `error` the last error.
bool Succeeded(DWORD error);

}  // namespace spool
