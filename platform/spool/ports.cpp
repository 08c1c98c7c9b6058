// Ports: EnumPortsA, AddPortA (through the port's monitor), DeletePortA.
#include <string>

#include "monitor_library.h"
#include "record_packer.h"
#include "spool_database.h"
#include "spool_internal.h"
#include "winbase.h"
#include "winspool.h"

using namespace spool;

extern "C" BOOL WINAPI EnumPortsA(LPCSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf,
                                  LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (SeamFails("EnumPortsA") || !IsLocalServer(pName)) return FALSE;
    // Only level 1 is supported.
    if (Level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    SpoolState state;
    if (!LoadState(state)) return FALSE;
    return PackRecords<PORT_INFO_1A>(
        state.ports,
        [](const PortEntry& p, PORT_INFO_1A& r, StringPool& pool) { r.pName = pool.Put(p.name); },
        pPort, cbBuf, pcbNeeded, pcReturned);
}

extern "C" BOOL WINAPI AddPortA(LPCSTR pName, HWND hWnd, LPCSTR pMonitorName) {
    if (SeamFails("AddPortA") || !IsLocalServer(pName) ||
        !IsPlainName(pMonitorName, ERROR_UNKNOWN_PRINT_MONITOR))
        return FALSE;

    SpoolState state;
    if (!LoadState(state)) return FALSE;
    // This snapshot is only for finding the library. The monitor's AddPort then runs with no
    // database update in progress.
    const MonitorEntry* monitor = state.FindMonitor(pMonitorName);
    if (!monitor) {
        SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
        return FALSE;
    }
    MonitorLibrary library;
    if (!library.Load(monitor->library)) return FALSE;

    // The monitor writes the name of the port it offers into this zeroed 512-byte buffer.
    char offered[512] = {};
    if (!Succeeded(library.Functions().AddPort(hWnd, offered, sizeof offered))) return FALSE;
    // The last byte is forced to NUL in case the monitor filled the whole buffer without ending
    // the name.
    offered[sizeof offered - 1] = '\0';
    // The offered name must be a plain name before it is stored.
    if (!IsPlainName(offered, ERROR_INVALID_NAME)) return FALSE;

    const PortEntry entry{offered, monitor->name};
    // The snapshot may be stale by now, so the port name and the monitor are both checked again
    // against the state being written.
    return UpdateState([&](SpoolState& current) {
        if (current.FindPort(entry.name)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return false;
        }
        if (!current.FindMonitor(entry.monitor)) {  // removed meanwhile
            SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
            return false;
        }
        current.ports.push_back(entry);
        return true;
    });
}

extern "C" BOOL WINAPI DeletePortA(LPCSTR pName, HWND hWnd, LPCSTR pPortName) {
    if (SeamFails("DeletePortA") || !IsLocalServer(pName) ||
        !IsPlainName(pPortName, ERROR_UNKNOWN_PORT))
        return FALSE;
    const std::string name = pPortName;
    return UpdateState([&](SpoolState& state) {
        // A port that a printer still names is reported with ERROR_BUSY, not an in-use error.
        return RemoveUnused(state.ports, name, ERROR_UNKNOWN_PORT, state.printers,
                            &PrinterEntry::port, ERROR_BUSY);
    });
}
