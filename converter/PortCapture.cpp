// The capture handshake with the port monitor: the converter announces the
// next job on the port "LMPRT:" under the product's key, and the monitor
// writes that job to the capture file named there.
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "PrintRoutes.h"
#include "VemoConverterApp.h"

namespace {

const size_t kCapturePathSize = 512;

// Opens the product's key for reading and writing, creating it when missing.
HKEY OpenProductKey()
{
    HKEY key = NULL;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductRegistryKey, 0, const_cast<char*>(""),
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &key,
                        &disposition) != ERROR_SUCCESS)
        return NULL;
    return key;
}

void WriteDword(HKEY key, const char* name, DWORD value)
{
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace

void GetCapturePath(char* capturePath)
{
    char windowsDir[kCapturePathSize] = "";
    UINT len = GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
    if (len == 0 || len >= sizeof windowsDir)
        windowsDir[0] = '\0';
    snprintf(capturePath, kCapturePathSize, "%s/temp.ps", windowsDir);
}

void BeginPortCapture(const char* capturePath)
{
    HKEY key = OpenProductKey();
    if (key == NULL)
        return;
    WriteDword(key, "Ask Name", 0);
    WriteDword(key, "Tick Count", GetTickCount());
    // The byte count leaves the terminating NUL out.
    RegSetValueExA(key, "PSFileName", 0, REG_SZ, reinterpret_cast<const BYTE*>(capturePath),
                   static_cast<DWORD>(strlen(capturePath)));
    RegCloseKey(key);
}

void EndPortCapture()
{
    HKEY key = OpenProductKey();
    if (key == NULL)
        return;
    WriteDword(key, "Ask Name", 1);
    RegCloseKey(key);
}
