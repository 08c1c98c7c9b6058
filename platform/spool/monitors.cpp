// Port monitors: EnumMonitorsA, AddMonitorA, DeleteMonitorA.
#include <string>

#include "monitor_library.h"
#include "record_packer.h"
#include "spool_database.h"
#include "spool_internal.h"
#include "winbase.h"
#include "winspool.h"

using namespace spool;

extern "C" BOOL WINAPI EnumMonitorsA(LPCSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf,
                                     LPDWORD pcbNeeded, LPDWORD pcReturned) {
    // Only the local server is accepted; the database is read after that check.
    if (SeamFails("EnumMonitorsA") || !IsLocalServer(pName)) return FALSE;
    SpoolState state;
    if (!LoadState(state)) return FALSE;
    // Level 1 gives only names. Level 2 adds the environment and the library name as registered,
    // not its platform file name.
    if (Level == 1) {
        return PackRecords<MONITOR_INFO_1A>(
            state.monitors,
            [](const MonitorEntry& m, MONITOR_INFO_1A& r, StringPool& pool) {
                r.pName = pool.Put(m.name);
            },
            pMonitor, cbBuf, pcbNeeded, pcReturned);
    }
    if (Level == 2) {
        return PackRecords<MONITOR_INFO_2A>(
            state.monitors,
            [](const MonitorEntry& m, MONITOR_INFO_2A& r, StringPool& pool) {
                r.pName = pool.Put(m.name);
                r.pEnvironment = pool.Put(kEnvironment);
                r.pDLLName = pool.Put(m.library);
            },
            pMonitor, cbBuf, pcbNeeded, pcReturned);
    }
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
}

extern "C" BOOL WINAPI AddMonitorA(LPCSTR pName, DWORD Level, LPBYTE pMonitors) {
    if (SeamFails("AddMonitorA") || !IsLocalServer(pName)) return FALSE;
    if (Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    auto* info = reinterpret_cast<const MONITOR_INFO_2A*>(pMonitors);
    // The pointer is tested after the cast, before any field is read.
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // IsSystemFileName rejects a library name that would leave system32/ before any load is tried.
    if (!IsPlainName(info->pName, ERROR_INVALID_PARAMETER) ||
        !IsCurrentEnvironment(info->pEnvironment) || !IsSystemFileName(info->pDLLName))
        return FALSE;

    // The library must load and be a monitor before it is registered.
    MonitorLibrary library;
    // The library is loaded outside the database update, and the local MonitorLibrary closes it
    // when the function returns. A library that is not a monitor is never registered.
    if (!library.Load(info->pDLLName)) return FALSE;

    // The name is stored as given, such as "x.dll"; MonitorFileName turns it into a file name at
    // each load.
    const MonitorEntry entry{info->pName, info->pDLLName};
    return UpdateState([&](SpoolState& state) {
        // The duplicate check runs inside the update, so a monitor added by another process since
        // the load is still caught.
        if (state.FindMonitor(entry.name)) {
            SetLastError(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
            return false;
        }
        state.monitors.push_back(entry);
        return true;
    });
}

extern "C" BOOL WINAPI DeleteMonitorA(LPCSTR pName, LPCSTR pEnvironment, LPCSTR pMonitorName) {
    if (SeamFails("DeleteMonitorA") || !IsLocalServer(pName) ||
        !IsCurrentEnvironment(pEnvironment) ||
        !IsPlainName(pMonitorName, ERROR_UNKNOWN_PRINT_MONITOR))
        return FALSE;
    const std::string name = pMonitorName;
    return UpdateState([&](SpoolState& state) {
        // Ports and their monitor field are what RemoveUnused checks for users, with
        // ERROR_PRINT_MONITOR_IN_USE for a monitor a port still uses.
        return RemoveUnused(state.monitors, name, ERROR_UNKNOWN_PRINT_MONITOR, state.ports,
                            &PortEntry::monitor, ERROR_PRINT_MONITOR_IN_USE);
    });
}
