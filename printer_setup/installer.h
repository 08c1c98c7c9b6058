// The printer installer: registers the product's virtual PostScript printer
// with the print spooler ("-i"), or removes it again ("-u").
#pragma once

#include "windows.h"

namespace printer_setup {

// The values given to the spooler, for the NT family (this platform) and
// the Windows 9x family.
struct SpoolerNames {
    const char* monitorName;
    const char* monitorLibrary;
    const char* monitorEnvironment;  // null: the current one
    const char* driverName;
    DWORD driverLevel;
    DWORD driverVersion;
    const char* driverEnvironment;  // null: the current one
    const char* driverFile;
    const char* dataFile;
    const char* configFile;
    const char* helpFile;        // null: none
    const char* dependentFiles;  // NUL-separated list ended by an empty entry, or null
    const char* defaultDataType;  // null: none
    const char* portName;
};

extern const SpoolerNames kNtNames;
extern const SpoolerNames k9xNames;

// The port that uninstalling removes besides the product's port.
extern const char kOldPortName[];

// Result codes of the spooler steps.
enum : int {
    kFound = 1,           // found, or added
    kNotFound = 0,        // not found, or deleted
    kNoMemory = -10,      // no memory for the enumeration buffer
    kSpoolerFailed = -20, // an enumeration or add call failed; no ports at all
    kNotOpened = -21,     // a printer to delete cannot be opened
    kNotDeleted = -22,    // a deletion failed
};

// True for the Windows 9x family: the system's version word (GetVersion)
// has its high bit set and a major version (low byte) of at least 4. This
// platform reports itself as the NT family.
bool IsWindows9x();
bool IsWindows9xVersion(DWORD versionWord);

// Lookups by name, without regard to case: 1, 0, -10 or -20 (LookupPrinter
// also -21 and -22 when it deletes the printer it found).
int LookupMonitor(const char* monitorName);
int LookupPrinterDriver(const char* driverName);
int LookupPrinter(const char* printerName, bool deleteIt);
int LookupPort(const char* portName);

// Additions: 1 or -20. InstallPrinter shows "Printer Port does not exist!"
// (caption "QVR") and returns -20 when the port is missing.
int InstallMonitor(const char* monitorName, const char* monitorLibrary);
int InstallPrinterDriver(const char* driverName, const char* driverFile, const char* dataFile,
                         const char* configFile, DWORD version);
int InstallPrinter(const char* printerName, const char* portName, const char* driverName);

// The install sequence: 1 done; -100 monitor lookup failed; -101 monitor
// cannot be added; -102 driver lookup failed; -103 driver cannot be added;
// -104 printer lookup failed; -105 printer cannot be added; -106 an existing
// printer of that name cannot be deleted. A null or empty printer name adds
// no printer.
int InstallVirtualPrinter(const char* monitorName, const char* monitorLibrary,
                          const char* printerName, const char* driverName, const char* driverFile,
                          const char* dataFile, const char* configFile, const char* portName);

// Removes the printer (when a name is given), the driver, both ports and
// the monitor, ignoring each step's failure.
void UninstallVirtualPrinter(const char* printerName);

// The program: "-i[x<name>]" installs, "-u[x<name>]" uninstalls (the name
// starts at the fourth character); 1 after either, -1 after writing
// "Invalid argument\n" on the standard output for anything else.
int RunPrinterSetup(const char* commandLine);

// The buffer of an enumeration: a zero-filled movable global memory block
// of `size` bytes, locked; its address, with the block in *block, or null
// when it cannot be allocated or locked. ReleaseEnumBuffer unlocks and
// frees the block.
LPBYTE LockEnumBuffer(DWORD size, HGLOBAL* block);
void ReleaseEnumBuffer(HGLOBAL block);

}  // namespace printer_setup
