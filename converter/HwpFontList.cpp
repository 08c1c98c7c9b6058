// The HWP suite's font list, swapped for the product's during a print.
#include "HwpFontList.h"

#include <cstdio>

#include <windows.h>

namespace {

const char kSuiteFontsKey[] = "SOFTWARE\\HNC\\Shared\\Fonts";
const DWORD kFontPathSize = 512;

// The suite's font folder as stored (with its trailing separator); false
// when the key or the value is missing or the value is over 512 bytes.
bool ReadSuiteFontFolder(std::string* folder)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSuiteFontsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    char value[kFontPathSize + 1] = "";
    DWORD size = kFontPathSize;
    bool read = RegQueryValueExA(key, "Font Path", NULL, NULL, reinterpret_cast<LPBYTE>(value),
                                 &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!read)
        return false;
    value[size < kFontPathSize ? size : kFontPathSize] = '\0';
    *folder = value;
    return true;
}

}  // namespace

std::string FontListTimeStamp()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "_%02u%02u%02u%02u%02u%02u", now.wYear % 100u, now.wMonth,
             now.wDay, now.wHour, now.wMinute, now.wSecond);
    return stamp;
}

HwpFontListSwap::HwpFontListSwap(const std::string& productList)
{
    std::string folder;
    std::string stamp = FontListTimeStamp();
    if (!ReadSuiteFontFolder(&folder))
        return;
    suiteList_ = folder + "FontList.lst";
    backup_ = folder + "FontList" + stamp + ".bak";
    if (!CopyFileA(suiteList_.c_str(), backup_.c_str(), FALSE))
        return;   // no backup: the suite's list stays as it is
    swapped_ = true;
    CopyFileA(productList.c_str(), suiteList_.c_str(), FALSE);
}

HwpFontListSwap::~HwpFontListSwap()
{
    Restore();
}

void HwpFontListSwap::Restore()
{
    if (!swapped_)
        return;
    if (CopyFileA(backup_.c_str(), suiteList_.c_str(), FALSE))
        DeleteFileA(backup_.c_str());
    swapped_ = false;
}
