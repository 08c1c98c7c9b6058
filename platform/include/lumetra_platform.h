// C++ helpers of the platform layer for its own pieces (spooler, port
// monitor, UI, tools): where the shared machine state lives and how to read
// and replace its files safely while other processes use them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The platform root: $LUMETRA_PLATFORM_ROOT, or $XDG_DATA_HOME/lumetra/platform
// (default ~/.local/share/lumetra/platform). The folder and its windows/,
// spool/ and system32/ folders are created when missing. The environment is
// read on every call. Throws std::runtime_error when the folder cannot be
// created.
std::string RootDir();

// RootDir() + "/" + relative, e.g. RootPath("windows/win.ini").
std::string RootPath(std::string_view relative);

// Shared files. A shared file is only ever replaced whole: a writer takes an
// exclusive lock (on the lock file "<path>.lock" beside it), writes a sibling
// file, flushes it to disk and renames it over the file, so a reader never
// sees a half-written file, not even after a crash. Readers take the shared
// lock. The lock is held per open description, so threads of one process
// exclude each other as separate processes do.

// Reads the whole file under the shared lock. A missing file reads as empty
// (true). False with errno set when it cannot be read.
bool ReadSharedFile(const std::string& path, std::string& contents);

// Read-modify-write under the exclusive lock: `edit` gets the current
// contents (empty when the file is missing) and changes them in place; it
// returns false to leave the file as it is. Returns false with errno set
// when the file could not be read or replaced (or 0 when `edit` declined).
// `edit` runs under the lock: it must be short and must not read or write
// any shared file itself (the same file would wait for itself forever;
// another one could deadlock with a process locking in the other order).
bool UpdateSharedFile(const std::string& path, const std::function<bool(std::string&)>& edit);

// Replaces the whole file under the exclusive lock.
bool WriteSharedFile(const std::string& path, std::string_view contents);

// Splits a Windows command line into its argument vector (the rules of
// CreateProcessA: the first argument ends at a blank outside double quotes,
// with no backslash rules; the others follow the run-time library's rules
// for quotes, doubled quotes and backslashes).
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The argument in double quotes, with backslashes and quotes escaped so that
// SplitCommandLine gives it back unchanged (for any argument but the first,
// whose rules have no escapes). Build command lines from outside text
// (paths, file names) with this, never by pasting quotes around it.
std::string QuoteCommandLineArgument(std::string_view argument);

}  // namespace platform
