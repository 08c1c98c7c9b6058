// Printer drivers: EnumPrinterDriversA, AddPrinterDriverA, DeletePrinterDriverA.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "lumetra_platform.h"
#include "record_packer.h"
#include "spool_database.h"
#include "spool_internal.h"
#include "winbase.h"
#include "winspool.h"

using namespace spool;

namespace {

// The fields that levels 2 and 3 share.
template <typename Record>
void FillDriver2(const DriverEntry& d, Record& r, StringPool& pool) {
    // The record holds the pointers pool.Put returns. Level 2 and level 3 records both have these
    // fields, so one template fills either.
    r.cVersion = d.version;
    r.pName = pool.Put(d.name);
    // The environment is not stored per driver; every record reports kEnvironment.
    r.pEnvironment = pool.Put(kEnvironment);
    r.pDriverPath = pool.Put(d.driverPath);
    r.pDataFile = pool.Put(d.dataFile);
    r.pConfigFile = pool.Put(d.configFile);
}

// A file the driver needs must be a plain name present in system32/.
bool DriverFileExists(LPCSTR name) {
    // A rejected name returns here with the error IsSystemFileName set, before any file is looked
    // at.
    if (!IsSystemFileName(name)) return false;
    struct stat st;
    bool found = false;
    // RootPath can throw, so it sits in the try. A directory with the name does not count, because
    // S_ISREG is required.
    try {
        found = stat(platform::RootPath(std::string("system32/") + name).c_str(), &st) == 0 &&
                S_ISREG(st.st_mode);
    } catch (const std::exception&) {
    }
    // ERROR_FILE_NOT_FOUND covers a missing file, a non-regular file and a RootPath that threw.
    if (!found) SetLastError(ERROR_FILE_NOT_FOUND);
    return found;
}

bool OptionalText(LPCSTR text, std::string& out) {
    // A null or empty value leaves out untouched and still succeeds, so absent optional fields are
    // accepted.
    if (!text || !*text) return true;
    if (!IsPlainName(text, ERROR_INVALID_PARAMETER)) return false;
    out = text;
    return true;
}

// Reads the level 2 part common to both levels; checks the files.
bool ReadDriver2(const DRIVER_INFO_2A& info, DriverEntry& d) {
    // Each check sets its own error, and the first failure returns. Nothing is written to d until
    // all five checks pass.
    if (!IsPlainName(info.pName, ERROR_INVALID_PARAMETER) ||
        !IsCurrentEnvironment(info.pEnvironment) || !DriverFileExists(info.pDriverPath) ||
        !DriverFileExists(info.pDataFile) || !DriverFileExists(info.pConfigFile))
        return false;
    d.version = info.cVersion;
    d.name = info.pName;
    d.driverPath = info.pDriverPath;
    d.dataFile = info.pDataFile;
    d.configFile = info.pConfigFile;
    return true;
}

bool ReadDriver3(const DRIVER_INFO_3A& info, DriverEntry& d) {
    // A level 2 view is built from the leading fields the two levels share, so level 3 goes
    // through the same checks.
    DRIVER_INFO_2A common{info.cVersion,  info.pName,     info.pEnvironment,
                          info.pDriverPath, info.pDataFile, info.pConfigFile};
    if (!ReadDriver2(common, d)) return false;
    // An empty or null help file is allowed and leaves helpFile empty.
    if (info.pHelpFile && *info.pHelpFile) {
        if (!DriverFileExists(info.pHelpFile)) return false;
        d.helpFile = info.pHelpFile;
    }
    // pDependentFiles is a run of NUL-terminated names ended by an empty one: "a\0b\0\0" checks
    // "a" and then "b". A failure partway leaves d partly filled, and the caller then drops it.
    for (const char* f = info.pDependentFiles; f && *f; f += std::strlen(f) + 1) {
        if (!DriverFileExists(f)) return false;
        d.dependentFiles.emplace_back(f);
    }
    // Monitor name and default datatype are not files, so they only need to be plain names when
    // given.
    return OptionalText(info.pMonitorName, d.monitorName) &&
           OptionalText(info.pDefaultDataType, d.defaultDataType);
}

}  // namespace

extern "C" BOOL WINAPI EnumPrinterDriversA(LPCSTR pName, LPCSTR pEnvironment, DWORD Level,
                                           LPBYTE pDriverInfo, DWORD cbBuf, LPDWORD pcbNeeded,
                                           LPDWORD pcReturned) {
    // All argument checks come before the database is read.
    if (SeamFails("EnumPrinterDriversA") || !IsLocalServer(pName) ||
        !IsCurrentEnvironment(pEnvironment))
        return FALSE;
    SpoolState state;
    if (!LoadState(state)) return FALSE;
    // Every level packs the same driver list and differs only in the filler; PackRecords receives
    // the caller's buffer, its size and both output counts.
    switch (Level) {
        case 1:
            return PackRecords<DRIVER_INFO_1A>(
                state.drivers,
                [](const DriverEntry& d, DRIVER_INFO_1A& r, StringPool& pool) {
                    r.pName = pool.Put(d.name);
                },
                pDriverInfo, cbBuf, pcbNeeded, pcReturned);
        case 2:
            return PackRecords<DRIVER_INFO_2A>(state.drivers, FillDriver2<DRIVER_INFO_2A>,
                                               pDriverInfo, cbBuf, pcbNeeded, pcReturned);
        case 3:
            return PackRecords<DRIVER_INFO_3A>(
                state.drivers,
                [](const DriverEntry& d, DRIVER_INFO_3A& r, StringPool& pool) {
                    FillDriver2(d, r, pool);
                    r.pHelpFile = pool.PutOptional(d.helpFile);
                    // The dependent files go back out as one packed list, the same shape that
                    // ReadDriver3 walks.
                    r.pDependentFiles = pool.PutList(d.dependentFiles);
                    r.pMonitorName = pool.PutOptional(d.monitorName);
                    r.pDefaultDataType = pool.PutOptional(d.defaultDataType);
                },
                pDriverInfo, cbBuf, pcbNeeded, pcReturned);
        default:
            SetLastError(ERROR_INVALID_LEVEL);
            return FALSE;
    }
}

// Adding a driver whose name is installed replaces it, as an upgrade does.
extern "C" BOOL WINAPI AddPrinterDriverA(LPCSTR pName, DWORD Level, LPBYTE pDriverInfo) {
    if (SeamFails("AddPrinterDriverA") || !IsLocalServer(pName)) return FALSE;
    if (!pDriverInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DriverEntry entry;
    bool read = false;
    // Only levels 2 and 3 carry the driver files, so level 1 and any other level end with
    // ERROR_INVALID_LEVEL.
    if (Level == 2)
        read = ReadDriver2(*reinterpret_cast<const DRIVER_INFO_2A*>(pDriverInfo), entry);
    else if (Level == 3)
        read = ReadDriver3(*reinterpret_cast<const DRIVER_INFO_3A*>(pDriverInfo), entry);
    else
        SetLastError(ERROR_INVALID_LEVEL);
    // After an unknown level, read is still false, so the call returns with ERROR_INVALID_LEVEL
    // set.
    if (!read) return FALSE;

    // All file checks run before the database update, so the update only looks up the name. A
    // replaced driver keeps its place in the list.
    return UpdateState([&](SpoolState& state) {
        if (DriverEntry* existing = state.FindDriver(entry.name))
            *existing = entry;
        else
            state.drivers.push_back(entry);
        return true;
    });
}

extern "C" BOOL WINAPI DeletePrinterDriverA(LPCSTR pName, LPCSTR pEnvironment,
                                            LPCSTR pDriverName) {
    if (SeamFails("DeletePrinterDriverA") || !IsLocalServer(pName) ||
        !IsCurrentEnvironment(pEnvironment) ||
        !IsPlainName(pDriverName, ERROR_UNKNOWN_PRINTER_DRIVER))
        return FALSE;
    // The name is copied so the lambda works on a std::string.
    const std::string name = pDriverName;
    return UpdateState([&](SpoolState& state) {
        // The printers and their driver field are what RemoveUnused checks for users, with
        // ERROR_PRINTER_DRIVER_IN_USE for a driver still named by a printer and
        // ERROR_UNKNOWN_PRINTER_DRIVER for a name not installed.
        return RemoveUnused(state.drivers, name, ERROR_UNKNOWN_PRINTER_DRIVER, state.printers,
                            &PrinterEntry::driver, ERROR_PRINTER_DRIVER_IN_USE);
    });
}
