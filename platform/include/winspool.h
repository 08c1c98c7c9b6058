// The print spooler: monitors, ports, printer drivers and printers of the
// local machine, and print jobs handed to the monitor of a printer's port.
//
// The spooler's database is spool/spooler.ini under the platform root; every
// process that includes this header sees the same monitors, ports, drivers
// and printers. A monitor is a shared library in the root's system32/ folder
// (a name ending in ".dll" is looked up with ".so" in its place) offering the
// interface of lumetra_portmonitor.h.
//
// Every function fails with SetLastError() set, as on Windows. Enumerations
// work in two calls: with a buffer that is too small (or none) they fail with
// ERROR_INSUFFICIENT_BUFFER and report the size needed in *pcbNeeded; an
// empty list succeeds with *pcbNeeded and *pcReturned 0. Strings of the
// records point into the caller's buffer, behind the records.
//
// Only the local machine exists: a server name must be null or empty.
#pragma once

#include "windef.h"

#ifdef __cplusplus
extern "C" {
#endif

// Error codes of the spooler (values as on Windows).
#ifndef ERROR_INVALID_NAME
#define ERROR_INVALID_NAME 123L
#endif
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127L
#endif
#ifndef ERROR_BUSY
#define ERROR_BUSY 170L
#endif
#ifndef ERROR_ALREADY_EXISTS
#define ERROR_ALREADY_EXISTS 183L
#endif
#ifndef ERROR_INVALID_LEVEL
#define ERROR_INVALID_LEVEL 124L
#endif
#define ERROR_UNKNOWN_PORT 1796L
#define ERROR_UNKNOWN_PRINTER_DRIVER 1797L
#define ERROR_UNKNOWN_PRINTPROCESSOR 1798L
#define ERROR_INVALID_PRINTER_NAME 1801L
#define ERROR_PRINTER_ALREADY_EXISTS 1802L
#define ERROR_INVALID_DATATYPE 1804L
#define ERROR_INVALID_ENVIRONMENT 1805L
#define ERROR_PRINTER_DELETED 1905L
#define ERROR_UNKNOWN_PRINT_MONITOR 3000L
#define ERROR_PRINTER_DRIVER_IN_USE 3001L
#define ERROR_PRINT_MONITOR_ALREADY_INSTALLED 3006L
#define ERROR_PRINT_MONITOR_IN_USE 3008L
#define ERROR_PRINTER_DRIVER_ALREADY_INSTALLED 1795L

typedef DWORD ACCESS_MASK;
typedef void* PSECURITY_DESCRIPTOR;
typedef struct _devicemodeA DEVMODEA, *LPDEVMODEA;  // never filled in here

// Printer access rights.
#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define STANDARD_RIGHTS_REQUIRED 0x000F0000
#define PRINTER_ALL_ACCESS \
    (STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE)

// EnumPrintersA flags (only local printers exist).
#define PRINTER_ENUM_DEFAULT 0x00000001
#define PRINTER_ENUM_LOCAL 0x00000002
#define PRINTER_ENUM_CONNECTIONS 0x00000004
#define PRINTER_ENUM_ICON8 0x00800000

// Printer attributes.
#define PRINTER_ATTRIBUTE_QUEUED 0x00000001
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004
#define PRINTER_ATTRIBUTE_SHARED 0x00000008
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010
#define PRINTER_ATTRIBUTE_HIDDEN 0x00000020
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040

typedef struct _MONITOR_INFO_1A {
    LPSTR pName;
} MONITOR_INFO_1A, MONITOR_INFO_1, *PMONITOR_INFO_1A, *LPMONITOR_INFO_1A;

typedef struct _MONITOR_INFO_2A {
    LPSTR pName;
    LPSTR pEnvironment;  // null: the current environment
    LPSTR pDLLName;      // a file name in system32/
} MONITOR_INFO_2A, MONITOR_INFO_2, *PMONITOR_INFO_2A, *LPMONITOR_INFO_2A;

typedef struct _PORT_INFO_1A {
    LPSTR pName;
} PORT_INFO_1A, PORT_INFO_1, *PPORT_INFO_1A, *LPPORT_INFO_1A;

typedef struct _DRIVER_INFO_1A {
    LPSTR pName;
} DRIVER_INFO_1A, DRIVER_INFO_1, *PDRIVER_INFO_1A, *LPDRIVER_INFO_1A;

typedef struct _DRIVER_INFO_2A {
    DWORD cVersion;
    LPSTR pName;
    LPSTR pEnvironment;  // null: the current environment
    LPSTR pDriverPath;   // file names in system32/
    LPSTR pDataFile;
    LPSTR pConfigFile;
} DRIVER_INFO_2A, DRIVER_INFO_2, *PDRIVER_INFO_2A, *LPDRIVER_INFO_2A;

typedef struct _DRIVER_INFO_3A {
    DWORD cVersion;
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDriverPath;
    LPSTR pDataFile;
    LPSTR pConfigFile;
    LPSTR pHelpFile;
    LPSTR pDependentFiles;  // names, each ended by a NUL, the list by an empty one
    LPSTR pMonitorName;
    LPSTR pDefaultDataType;
} DRIVER_INFO_3A, DRIVER_INFO_3, *PDRIVER_INFO_3A, *LPDRIVER_INFO_3A;

typedef struct _PRINTER_INFO_1A {
    DWORD Flags;
    LPSTR pDescription;
    LPSTR pName;
    LPSTR pComment;
} PRINTER_INFO_1A, PRINTER_INFO_1, *PPRINTER_INFO_1A, *LPPRINTER_INFO_1A;

typedef struct _PRINTER_INFO_2A {
    LPSTR pServerName;
    LPSTR pPrinterName;
    LPSTR pShareName;
    LPSTR pPortName;
    LPSTR pDriverName;
    LPSTR pComment;
    LPSTR pLocation;
    LPDEVMODEA pDevMode;
    LPSTR pSepFile;
    LPSTR pPrintProcessor;
    LPSTR pDatatype;
    LPSTR pParameters;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
} PRINTER_INFO_2A, PRINTER_INFO_2, *PPRINTER_INFO_2A, *LPPRINTER_INFO_2A;

typedef struct _PRINTER_DEFAULTSA {
    LPSTR pDatatype;
    LPDEVMODEA pDevMode;
    ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSA, PRINTER_DEFAULTS, *PPRINTER_DEFAULTSA, *LPPRINTER_DEFAULTSA;

typedef struct _DOC_INFO_1A {
    LPSTR pDocName;
    LPSTR pOutputFile;  // must be null: jobs always go to the printer's port
    LPSTR pDatatype;    // null or "RAW"
} DOC_INFO_1A, DOC_INFO_1, *PDOC_INFO_1A, *LPDOC_INFO_1A;

// Monitors. Level 1 and 2 for enumeration, level 2 for adding. Adding loads
// the library to check that it is a monitor; deleting fails while a port of
// the monitor exists.
BOOL WINAPI EnumMonitorsA(LPCSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf,
                          LPDWORD pcbNeeded, LPDWORD pcReturned);
BOOL WINAPI AddMonitorA(LPCSTR pName, DWORD Level, LPBYTE pMonitors);
BOOL WINAPI DeleteMonitorA(LPCSTR pName, LPCSTR pEnvironment, LPCSTR pMonitorName);

// Ports. Level 1. AddPortA asks the named monitor for a port and records the
// port it offers (failing with ERROR_ALREADY_EXISTS when that port is there
// already); deleting fails while a printer uses the port.
BOOL WINAPI EnumPortsA(LPCSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned);
BOOL WINAPI AddPortA(LPCSTR pName, HWND hWnd, LPCSTR pMonitorName);
BOOL WINAPI DeletePortA(LPCSTR pName, HWND hWnd, LPCSTR pPortName);

// Printer drivers of the current environment. Levels 1, 2 and 3 for
// enumeration, 2 and 3 for adding; the driver, data and configuration files
// must exist in system32/. Deleting fails while a printer uses the driver.
BOOL WINAPI EnumPrinterDriversA(LPCSTR pName, LPCSTR pEnvironment, DWORD Level,
                                LPBYTE pDriverInfo, DWORD cbBuf, LPDWORD pcbNeeded,
                                LPDWORD pcReturned);
BOOL WINAPI AddPrinterDriverA(LPCSTR pName, DWORD Level, LPBYTE pDriverInfo);
BOOL WINAPI DeletePrinterDriverA(LPCSTR pName, LPCSTR pEnvironment, LPCSTR pDriverName);

// Printers. EnumPrintersA lists local printers at level 1 or 2. AddPrinterA
// (level 2) needs an installed driver and port, the print processor
// "WinPrint" and a name without ',' or '\'; it returns a handle opened with
// PRINTER_ALL_ACCESS, or null. OpenPrinterA succeeds exactly for an installed
// printer (with null defaults the access is PRINTER_ACCESS_USE); DeletePrinter
// needs PRINTER_ALL_ACCESS. ClosePrinter ends a job still open on the handle.
// As on Windows, WIN.INI [devices] lists every printer added here as
// "name=winspool,port"; DeletePrinter removes its entry.
BOOL WINAPI EnumPrintersA(DWORD Flags, LPCSTR Name, DWORD Level, LPBYTE pPrinterEnum,
                          DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
HANDLE WINAPI AddPrinterA(LPCSTR pName, DWORD Level, LPBYTE pPrinter);
BOOL WINAPI OpenPrinterA(LPCSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault);
BOOL WINAPI ClosePrinter(HANDLE hPrinter);
BOOL WINAPI DeletePrinter(HANDLE hPrinter);

// Print jobs: one job at a time per handle, handed to the monitor of the
// printer's port. StartDocPrinterA (level 1) returns the job's number, or 0.
DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
BOOL WINAPI EndDocPrinter(HANDLE hPrinter);

#ifdef __cplusplus
}
#endif
