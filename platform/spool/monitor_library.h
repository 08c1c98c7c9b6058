// A port monitor library loaded from the platform root's system32/ folder.
#pragma once

#include <string>

#include "lumetra_portmonitor.h"

namespace spool {

// The file that a monitor library name stands for on this platform: a name
// ending in ".dll" (any case) has ".so" in its place; others are kept.
std::string MonitorFileName(const std::string& library);

class MonitorLibrary {
public:
    MonitorLibrary() = default;
    ~MonitorLibrary();
    MonitorLibrary(const MonitorLibrary&) = delete;
    MonitorLibrary& operator=(const MonitorLibrary&) = delete;

    // Loads system32/<MonitorFileName(library)> and takes its function table.
    // False with ERROR_INVALID_NAME (a name that leaves system32/),
    // ERROR_MOD_NOT_FOUND (no loadable library) or ERROR_PROC_NOT_FOUND (no
    // monitor entry, or a table of another version).
    bool Load(const std::string& library);

    const LUMETRA_PORT_MONITOR& Functions() const { return *table_; }

private:
    void* handle_ = nullptr;
    const LUMETRA_PORT_MONITOR* table_ = nullptr;
};

}  // namespace spool
