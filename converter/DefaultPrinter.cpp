// The HWP routes print on WIN.INI's default printer: they make the product's
// printer the default for the print and put the previous entry back after.
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "PrintRoutes.h"

char g_savedDevice[1024];

namespace {

const char kProductPrinter[] = "Lumetra";

}  // namespace

void WriteDefaultDevice(const char* device)
{
    WriteProfileStringA("windows", "device", device);
    WriteProfileStringA(NULL, NULL, NULL);
    SendMessageA(HWND_BROADCAST, WM_WININICHANGE, 0, 0);
}

void SelectProductPrinter()
{
    GetProfileStringA("windows", "device", "default", g_savedDevice, sizeof g_savedDevice);
    char keys[1024];
    memset(keys, 0, sizeof keys);
    GetProfileStringA("devices", NULL, "default", keys, sizeof keys);
    // The key names, each ended by a NUL, the list by a second one.
    for (const char* key = keys; key < keys + sizeof keys && *key != '\0'; key += strlen(key) + 1) {
        if (strcmp(key, kProductPrinter) != 0)
            continue;
        char value[1024];
        GetProfileStringA("devices", key, "default", value, sizeof value);
        char device[2 * sizeof value];
        snprintf(device, sizeof device, "%s,%s", key, value);
        WriteDefaultDevice(device);
        return;
    }
}

void RestoreDefaultPrinter()
{
    WriteDefaultDevice(g_savedDevice);
}
