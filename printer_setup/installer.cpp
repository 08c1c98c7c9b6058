/*
 * Installs and removes a virtual printer through the Windows spooler: a port monitor, a port, a
 * printer driver and a printer. The names come from one of two name sets, chosen from the platform
 * version. The four lookups share LookupByName, which enumerates at level 1 twice into a global
 * block, first for the size and then for the data, and compares names case-insensitively.
 * InstallVirtualPrinter looks up each part first and adds it only when absent, turning each
 * possible failure into its own negative code. UninstallVirtualPrinter removes the parts and
 * ignores every result. RunPrinterSetup parses an "-i" or "-u" command line and starts one of the
 * two.
 */
#include "installer.h"

#include <cstdio>
#include <cstring>

#include "winspool.h"
#include "winuser.h"

namespace printer_setup {

const SpoolerNames kNtNames = {
    "Lumetra Port Monitor",
    "LXMonNT.dll",
    nullptr,
    "Lumetra",
    2,
    4,
    nullptr,
    "pscript5.dll",
    "Lumetrix.ppd",
    "ps5ui.dll",
    nullptr,
    nullptr,
    nullptr,
    "LMPRT:",
};

const SpoolerNames k9xNames = {
    "Lumetra Port Monitor",
    "LXMon95.dll",
    "Windows 4.0",
    "Lumetra",
    3,
    0x400,
    "Windows 4.0",
    "PSCRIPT.DRV",
    "Lumetrix.SPD",
    "PSCRIPT.DRV",
    "PSCRIPT.HLP",
    "Lumetrad.SPD\0PSCRIPT.DRV\0PSCRIPT.HLP\0PSCRIPT.INI\0TESTPS.TXT\0FONTS.MFM\0"
    "ICONLIB.DLL\0PSMON.DLL\0",  // the literal's own NUL ends the list
    "RAW",
    "LMPRT:",
};

// This port name is only ever deleted, on uninstall, together with the current one; nothing here
// adds it.
const char kOldPortName[] = "Lumetra Port:";

namespace {

const char kPrintProcessor[] = "WinPrint";
const char kPrinterDatatype[] = "RAW";
const DWORD kPrinterAttributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_DIRECT;  // 0x42
// The longest printer name accepted from the command line, counted from the fourth character.
const size_t kMaxPrinterName = 511;

// Chosen anew on every call from GetVersion, so each function sees the set for the running
// platform.
const SpoolerNames& Names() { return IsWindows9x() ? k9xNames : kNtNames; }

// The spooler's records take writable strings; it never writes to them.
LPSTR Text(const char* s) { return const_cast<LPSTR>(s); }

// How one lookup differs from the others.
enum class WhenEmpty { NotInstalled, GoOn, Fail };

// Per lookup: monitors {GoOn, true, false}, drivers and printers {NotInstalled, true, false},
// ports {Fail, false, true}.
struct LookupRules {
    WhenEmpty whenEmpty;  // what a needed size of 0 means
    bool nameRequired;    // an entry without a name fails the lookup
    bool stopAtFirst;     // stop at the first match
};

// Enumerates at level 1 into `buffer` (null: asks for the size).
using EnumerateFn = BOOL (*)(LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned);

// The lookup pattern shared by the four lookups. Record is the level 1
// record, whose name is read by NameOf.
template <typename Record, typename NameOf>
int LookupByName(const char* wanted, const LookupRules& rules, EnumerateFn enumerate,
                 NameOf nameOf) {
    // The first call passes no buffer and is used only for the size it reports in needed; its
    // return value is ignored.
    DWORD needed = 0, returned = 0;
    enumerate(nullptr, 0, &needed, &returned);
    // With GoOn, a size of 0 goes on to a real enumeration into a block allocated with size 0.
    if (needed == 0) {
        if (rules.whenEmpty == WhenEmpty::NotInstalled) return kNotFound;
        if (rules.whenEmpty == WhenEmpty::Fail) return kSpoolerFailed;
    }
    HGLOBAL block = nullptr;
    LPBYTE buffer = LockEnumBuffer(needed, &block);
    if (!buffer) return kNoMemory;
    // needed is passed back in, so the second call can update it. A failure frees the block and
    // reports kSpoolerFailed.
    if (!enumerate(buffer, needed, &needed, &returned)) {
        ReleaseEnumBuffer(block);
        return kSpoolerFailed;
    }
    int result = kNotFound;
    const auto* records = reinterpret_cast<const Record*>(buffer);
    // For example, with the monitor rules and records "A", NULL, "B", the NULL entry fails the
    // lookup even if "A" matched. With the port rules, the NULL entry is skipped and the loop
    // stops at the first match.
    for (DWORD i = 0; i < returned; ++i) {
        const char* name = nameOf(records[i]);
        if (!name) {
            if (!rules.nameRequired) continue;
            result = kSpoolerFailed;
            break;
        }
        // lstrcmpiA ignores case, so "lmprt:" matches "LMPRT:".
        if (lstrcmpiA(name, wanted) == 0) {
            result = kFound;
            if (rules.stopAtFirst) break;
        }
    }
    ReleaseEnumBuffer(block);
    return result;
}

BOOL EnumMonitors1(LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    return EnumMonitorsA(nullptr, 1, buffer, size, needed, returned);
}
BOOL EnumDrivers1(LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    return EnumPrinterDriversA(nullptr, nullptr, 1, buffer, size, needed, returned);
}
BOOL EnumPrinters1(LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, buffer, size, needed, returned);
}
BOOL EnumPorts1(LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    return EnumPortsA(nullptr, 1, buffer, size, needed, returned);
}

// Opens a printer for full access and deletes it: 0 deleted, -21 not
// opened, -22 not deleted.
int DeletePrinterByName(const char* printerName) {
    // DeletePrinter needs delete access on the handle, which PRINTER_ALL_ACCESS includes.
    PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!OpenPrinterA(printerName, &printer, &defaults)) return kNotOpened;
    BOOL deleted = DeletePrinter(printer);
    // The handle is closed whether or not the delete succeeded.
    ClosePrinter(printer);
    return deleted ? kNotFound : kNotDeleted;
}

}  // namespace

// GetVersion sets the high bit on non-NT platforms and keeps the major version in the low byte. So
// 0xC0000A04 (high bit set, major 4) gives true, and any value with the high bit clear gives
// false.
bool IsWindows9xVersion(DWORD versionWord) {
    return (versionWord & 0x80000000u) != 0 && (versionWord & 0xFFu) >= 4;
}

bool IsWindows9x() { return IsWindows9xVersion(GetVersion()); }

int LookupMonitor(const char* monitorName) {
    return LookupByName<MONITOR_INFO_1A>(monitorName, {WhenEmpty::GoOn, true, false},
                                         EnumMonitors1,
                                         [](const MONITOR_INFO_1A& r) { return r.pName; });
}

int LookupPrinterDriver(const char* driverName) {
    return LookupByName<DRIVER_INFO_1A>(driverName, {WhenEmpty::NotInstalled, true, false},
                                        EnumDrivers1,
                                        [](const DRIVER_INFO_1A& r) { return r.pName; });
}

int LookupPrinter(const char* printerName, bool deleteIt) {
    int found = LookupByName<PRINTER_INFO_1A>(printerName, {WhenEmpty::NotInstalled, true, false},
                                              EnumPrinters1,
                                              [](const PRINTER_INFO_1A& r) { return r.pName; });
    if (found != kFound || !deleteIt) return found;
    return DeletePrinterByName(printerName);
}

int LookupPort(const char* portName) {
    return LookupByName<PORT_INFO_1A>(portName, {WhenEmpty::Fail, false, true}, EnumPorts1,
                                      [](const PORT_INFO_1A& r) { return r.pName; });
}

// kFound means added; any spooler refusal maps to kSpoolerFailed.
int InstallMonitor(const char* monitorName, const char* monitorLibrary) {
    MONITOR_INFO_2A info = {};
    info.pName = Text(monitorName);
    info.pEnvironment = Text(Names().monitorEnvironment);
    info.pDLLName = Text(monitorLibrary);
    return AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)) ? kFound : kSpoolerFailed;
}

// On Windows 9x the level 3 record also carries the help file, the dependent-file list and the
// default data type from k9xNames. On NT, the level 2 record carries only the caller's version and
// the three files.
int InstallPrinterDriver(const char* driverName, const char* driverFile, const char* dataFile,
                         const char* configFile, DWORD version) {
    BOOL added;
    if (IsWindows9x()) {
        const SpoolerNames& n = k9xNames;
        DRIVER_INFO_3A info = {};
        info.cVersion = n.driverVersion;  // the version passed is not used here
        info.pName = Text(driverName);
        info.pEnvironment = Text(n.driverEnvironment);
        info.pDriverPath = Text(driverFile);
        info.pDataFile = Text(dataFile);
        info.pConfigFile = Text(configFile);
        info.pHelpFile = Text(n.helpFile);
        info.pDependentFiles = Text(n.dependentFiles);
        info.pDefaultDataType = Text(n.defaultDataType);
        added = AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&info));
    } else {
        DRIVER_INFO_2A info = {};
        info.cVersion = version;
        info.pName = Text(driverName);
        info.pDriverPath = Text(driverFile);
        info.pDataFile = Text(dataFile);
        info.pConfigFile = Text(configFile);
        added = AddPrinterDriverA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    }
    return added ? kFound : kSpoolerFailed;
}

// Only a port lookup answering kNotFound stops here, with a message box. A failed port lookup goes
// on to AddPrinterA.
int InstallPrinter(const char* printerName, const char* portName, const char* driverName) {
    if (LookupPort(portName) == kNotFound) {
        MessageBoxA(nullptr, "Printer Port does not exist!", "QVR", MB_OK);
        return kSpoolerFailed;
    }
    PRINTER_INFO_2A info = {};
    info.pPrinterName = Text(printerName);
    info.pPortName = Text(portName);
    info.pDriverName = Text(driverName);
    info.pPrintProcessor = Text(kPrintProcessor);
    info.pDatatype = Text(kPrinterDatatype);
    info.Attributes = kPrinterAttributes;
    // The handle is only used to confirm that the printer was added, so it is closed at once.
    HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!printer) return kSpoolerFailed;
    ClosePrinter(printer);
    return kFound;
}

// Returns 1 on success. -100/-101 mean the monitor lookup or add failed, -102/-103 the same for
// the driver, and -104 to -106 mean the printer lookup, add or delete failed. A null or empty
// printer name skips the printer step.
int InstallVirtualPrinter(const char* monitorName, const char* monitorLibrary,
                          const char* printerName, const char* driverName, const char* driverFile,
                          const char* dataFile, const char* configFile, const char* portName) {
    // A lookup answering -10 counts as "present": the step is skipped.
    int monitor = LookupMonitor(monitorName);
    if (monitor == kSpoolerFailed) return -100;
    if (monitor == kNotFound && InstallMonitor(monitorName, monitorLibrary) != kFound) return -101;

    // The port is added through the monitor, and its result is ignored, so an existing port does
    // not stop installation.
    AddPortA(nullptr, nullptr, monitorName);  // the port may exist already

    int driver = LookupPrinterDriver(driverName);
    if (driver == kSpoolerFailed) return -102;
    // The NT name set's driver version is passed on both platforms.
    if (driver == kNotFound &&
        InstallPrinterDriver(driverName, driverFile, dataFile, configFile,
                             kNtNames.driverVersion) != kFound)
        return -103;

    if (printerName && *printerName) {
        // An existing printer of that name is deleted and added anew.
        int printer = LookupPrinter(printerName, true);
        if (printer == kSpoolerFailed) return -104;
        if (printer == kNotDeleted) return -106;
        if (printer == kNotFound && InstallPrinter(printerName, portName, driverName) != kFound)
            return -105;
    }
    return 1;
}

void UninstallVirtualPrinter(const char* printerName) {
    const SpoolerNames& n = Names();
    // Removes the printer first, then the driver, both port names and finally the monitor. This is
    // the reverse of installation: a printer uses a driver and a port, and the port was added
    // through the monitor.
    if (printerName && *printerName) DeletePrinterByName(printerName);
    DeletePrinterDriverA(nullptr, nullptr, n.driverName);
    DeletePortA(nullptr, nullptr, kOldPortName);
    DeletePortA(nullptr, nullptr, n.portName);
    DeleteMonitorA(nullptr, n.monitorEnvironment, n.monitorName);
}

// Example: "-i Office" installs a printer named "Office". A bare "-i" has length 2, so there is no
// name and the printer step is skipped. "-u Office" uninstalls. Any other prefix prints "Invalid
// argument" and returns -1.
int RunPrinterSetup(const char* commandLine) {
    const char* line = commandLine ? commandLine : "";
    // strncmp compares only the first two characters, so "-ifoo" also counts as install.
    bool install = std::strncmp(line, "-i", 2) == 0;
    bool uninstall = std::strncmp(line, "-u", 2) == 0;
    size_t length = std::strlen(line);
    // The name starts at the fourth character, whatever the third one is.
    const char* printerName = length > 3 ? line + 3 : nullptr;
    // A name is accepted only up to kMaxPrinterName characters; a missing name passes this check.
    if ((!install && !uninstall) || (printerName && length - 3 > kMaxPrinterName)) {
        std::fputs("Invalid argument\n", stdout);
        std::fflush(stdout);
        return -1;
    }
    // InstallVirtualPrinter's result is not passed on: after valid arguments, 1 is returned
    // whatever the outcome.
    if (install) {
        const SpoolerNames& n = Names();
        InstallVirtualPrinter(n.monitorName, n.monitorLibrary, printerName, n.driverName,
                              n.driverFile, n.dataFile, n.configFile, n.portName);
    } else {
        UninstallVirtualPrinter(printerName);
    }
    return 1;
}

}  // namespace printer_setup
