// Test seam of the print spooler: lets a test make a chosen spooler function
// fail on purpose and count the calls each function received. Nothing in
// production calls these; with no fault set the spooler behaves normally.
// The seam is process-wide.
#pragma once

#include "windef.h"

#ifdef __cplusplus
extern "C" {
#endif

// From now on, the named function (e.g. "EnumPortsA", "AddPrinterA",
// "OpenPrinterA") lets its next `passCalls` calls through and then fails
// every further call with `lastError`, without touching the spooler's
// database. One fault per function; setting it again replaces it.
void LumetraSpoolSeam_Fail(const char* function, DWORD passCalls, DWORD lastError);

// How many times the named function has been called since the last reset.
DWORD LumetraSpoolSeam_Calls(const char* function);

// Forgets every fault and every call count.
void LumetraSpoolSeam_Reset(void);

#ifdef __cplusplus
}
#endif
