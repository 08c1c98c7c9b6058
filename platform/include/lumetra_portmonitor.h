// The interface between the print spooler and a port monitor library.
//
// A monitor is a shared library in the platform root's system32/ folder that
// exports one C function, LumetraPortMonitorEntry, returning a table of the
// functions below. The spooler loads the library when the monitor is added,
// when a port is added through it and for each print job on one of its ports.
// Every function returns ERROR_SUCCESS or the Windows error code of its
// failure, which the spooler makes the caller's last error. (A monitor may
// carry its own copy of the platform layer, whose last error the spooler
// cannot see.)
#pragma once

#include "windef.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LUMETRA_PORT_MONITOR_ENTRY "LumetraPortMonitorEntry"
#define LUMETRA_PORT_MONITOR_VERSION 1

typedef struct LUMETRA_PORT_MONITOR {
    // LUMETRA_PORT_MONITOR_VERSION; the spooler refuses any other.
    DWORD version;

    // The spooler asks for a port to add (the user's request "add a port";
    // owner is the window to ask in, or null to ask nothing). The monitor
    // writes the port's name, NUL-terminated, into portName (cbPortName
    // bytes); an error when it offers none.
    DWORD (*AddPort)(HWND owner, char* portName, DWORD cbPortName);

    // A job starts on one of the monitor's ports. On success *job holds the
    // monitor's own record of the job until EndDoc.
    DWORD (*StartDoc)(const char* portName, const char* printerName, DWORD jobId,
                     const char* docName, void** job);

    // Writes cb bytes of the job; *written receives how many were taken.
    DWORD (*WritePort)(void* job, const void* data, DWORD cb, DWORD* written);

    // The job's last byte has been written: the monitor finishes the job and
    // releases its record, also when it reports an error.
    DWORD (*EndDoc)(void* job);
} LUMETRA_PORT_MONITOR;

typedef const LUMETRA_PORT_MONITOR* (*LUMETRA_PORT_MONITOR_ENTRY_PROC)(void);

#ifdef __cplusplus
}
#endif
