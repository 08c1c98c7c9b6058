// Test seam of time: lets a test run the program's waits faster than real
// time, so that a wait of minutes (a printing program that never finishes)
// is tested in seconds. Nothing in production calls it; at speed 1 the
// functions below behave as real time.
//
// At speed N (process-wide):
//   Sleep(ms)                      sleeps ms / N (rounded up),
//   WaitForSingleObject(h, ms)     waits at most ms / N (rounded up; INFINITE stays),
//   GetTickCount()                 advances N milliseconds per real millisecond
//                                  (it never goes back when the speed changes).
// Only this process is affected; other processes (a printing program, the
// port monitor it loads) keep real time.
#pragma once

#include "windef.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sets the speed (0 is taken as 1).
void LumetraTimeSeam_SetSpeed(DWORD speed);
// The current speed.
DWORD LumetraTimeSeam_Speed(void);

#ifdef __cplusplus
}
#endif
