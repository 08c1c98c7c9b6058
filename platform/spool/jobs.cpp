// Print jobs: StartDocPrinterA, WritePrinter, EndDocPrinter. A job goes to
// the monitor of the printer's port, which decides where its bytes land.
#include <memory>
#include <string>

#include "printer_handle.h"
#include "spool_database.h"
#include "spool_internal.h"
#include "winbase.h"
#include "winspool.h"

using namespace spool;

namespace {

// WritePrinter and EndDocPrinter set this error on a handle with no job started.
const DWORD kErrorNoStartDoc = 3004;  // ERROR_SPL_NO_STARTDOC

// Takes the next job number from the database, so numbers are unique
// across processes. 0 on failure.
DWORD NextJobId() {
    DWORD id = 0;
    bool ok = UpdateState([&](SpoolState& state) {
        id = state.nextJobId;
        // The counter wraps from 0xFFFFFFFF to 1 and skips 0, because 0 means failure to
        // StartDocPrinterA: 0xFFFFFFFF is handed out and 1 is stored as the next number.
        state.nextJobId = id == 0xFFFFFFFFu ? 1 : id + 1;
        return true;
    });
    // 0 comes back when the update fails or the stored number was 0; in the second case the stored
    // number still moves on to 1.
    return ok && id ? id : 0;
}

}  // namespace

namespace spool {

bool EndJob(PrinterHandle& printer) {
    // A handle with no job has nothing to end, which counts as success.
    if (!printer.job) return true;
    // EndDoc runs while the library is still held. The fields are then cleared whatever EndDoc
    // returned, so the handle can start a new job even after a failed end.
    DWORD error = printer.monitor->Functions().EndDoc(printer.job);
    printer.job = nullptr;
    printer.jobId = 0;
    printer.monitor.reset();
    return Succeeded(error);
}

}  // namespace spool

extern "C" DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
    if (SeamFails("StartDocPrinterA")) return 0;
    PrinterHandle* printer = FromHandle(hPrinter);
    if (!printer) return 0;
    // A bad level is reported ahead of a null record.
    if (Level != 1 || !pDocInfo) {
        SetLastError(Level != 1 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto& doc = *reinterpret_cast<const DOC_INFO_1A*>(pDocInfo);
    // Redirecting output to a file is refused; the monitor of the port gets every job.
    if (doc.pOutputFile && *doc.pOutputFile) {
        SetLastError(ERROR_NOT_SUPPORTED);  // jobs always go to the port
        return 0;
    }
    // Only RAW is accepted, in any case; a null or empty datatype means RAW.
    if (doc.pDatatype && *doc.pDatatype && lstrcmpiA(doc.pDatatype, "RAW") != 0) {
        SetLastError(ERROR_INVALID_DATATYPE);
        return 0;
    }
    // OpenPrinterA grants PRINTER_ACCESS_USE by default, so only a handle opened with an explicit
    // mask lacking it is refused.
    if (!(printer->access & PRINTER_ACCESS_USE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (printer->job) {
        SetLastError(ERROR_BUSY);  // one job at a time per handle
        return 0;
    }

    // The database is read again here, so a printer deleted after its handle was opened is caught
    // with ERROR_PRINTER_DELETED.
    SpoolState state;
    if (!LoadState(state)) return 0;
    const PrinterEntry* entry = state.FindPrinter(printer->printerName);
    if (!entry) {
        SetLastError(ERROR_PRINTER_DELETED);
        return 0;
    }
    const PortEntry* port = state.FindPort(entry->port);
    // A missing port and a port whose monitor is gone both end with ERROR_UNKNOWN_PORT.
    const MonitorEntry* monitor = port ? state.FindMonitor(port->monitor) : nullptr;
    if (!monitor) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return 0;
    }
    // The unique_ptr frees the library on every early return. It moves into the handle only after
    // StartDoc succeeds.
    auto library = std::make_unique<MonitorLibrary>();
    if (!library->Load(monitor->library)) return 0;
    // The job number is taken only after the library loads, so a failed load uses no number; a
    // failed StartDoc still uses one.
    DWORD jobId = NextJobId();
    if (!jobId) return 0;

    void* job = nullptr;
    // A null document name is passed to the monitor as "".
    if (!Succeeded(library->Functions().StartDoc(port->name.c_str(), entry->name.c_str(), jobId,
                                                 doc.pDocName ? doc.pDocName : "", &job)))
        return 0;
    printer->monitor = std::move(library);
    printer->job = job;
    printer->jobId = jobId;
    return jobId;
}

extern "C" BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf,
                                    LPDWORD pcWritten) {
    // The count is zeroed before any check, so every failure that has a pcWritten reports 0 bytes.
    if (pcWritten) *pcWritten = 0;
    if (SeamFails("WritePrinter")) return FALSE;
    PrinterHandle* printer = FromHandle(hPrinter);
    if (!printer) return FALSE;
    if (!printer->job) {
        SetLastError(kErrorNoStartDoc);
        return FALSE;
    }
    // A null buffer is allowed only when cbBuf is 0.
    if (!pcWritten || (!pBuf && cbBuf > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD written = 0;
    DWORD error = printer->monitor->Functions().WritePort(printer->job, pBuf, cbBuf, &written);
    *pcWritten = written;
    return Succeeded(error) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI EndDocPrinter(HANDLE hPrinter) {
    if (SeamFails("EndDocPrinter")) return FALSE;
    PrinterHandle* printer = FromHandle(hPrinter);
    if (!printer) return FALSE;
    if (!printer->job) {
        SetLastError(kErrorNoStartDoc);
        return FALSE;
    }
    // EndJob also clears the handle's job, so a second EndDocPrinter finds no job.
    return EndJob(*printer) ? TRUE : FALSE;
}
