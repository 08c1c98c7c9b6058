// What a printer handle of OpenPrinterA and AddPrinterA stands for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "monitor_library.h"
#include "winspool.h"

namespace spool {

struct PrinterHandle {
    static constexpr uint32_t kMagic = 0x4C505254;  // "LPRT"

    uint32_t magic = kMagic;
    std::string printerName;
    ACCESS_MASK access = 0;

    // The job in progress, if any: its monitor stays loaded until it ends.
    std::unique_ptr<MonitorLibrary> monitor;
    void* job = nullptr;
    DWORD jobId = 0;
};

// The record behind a handle, or null (ERROR_INVALID_HANDLE set) for
// anything that is not an open printer handle.
PrinterHandle* FromHandle(HANDLE h);

// Ends the job open on the handle, if any; false when the monitor reports
// a failure (last error set).
bool EndJob(PrinterHandle& printer);

}  // namespace spool
