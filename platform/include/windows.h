// The Windows interface of the platform layer: include this, as a Windows
// program would. Each piece declares its own functions in its own header.
#pragma once

#include "windef.h"

#if __has_include("winbase.h")
#include "winbase.h"   // kernel: processes, files, time, paths
#endif
#if __has_include("winreg.h")
#include "winreg.h"    // registry
#endif
#if __has_include("winuser.h")
#include "winuser.h"   // windows, messages, message boxes, profile broadcast
#endif
