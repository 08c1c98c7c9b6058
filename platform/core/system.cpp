// Time, the Windows folder and the version word.
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "core_internal.h"
#include "lumetra_platform.h"
#include "lumetra_timeseam.h"
#include "winbase.h"

namespace {

// The time seam's speed and the tick count at its last change, so that the
// tick count runs on from where it was.
std::mutex g_clockMutex;
DWORD g_speed = 1;
uint64_t g_realAtChange = 0;
uint64_t g_ticksAtChange = 0;

uint64_t RealMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace

DWORD platform::detail::ScaledMilliseconds(DWORD ms) {
    if (ms == INFINITE) return ms;
    std::lock_guard<std::mutex> guard(g_clockMutex);
    return ms / g_speed + (ms % g_speed != 0 ? 1 : 0);
}

extern "C" void LumetraTimeSeam_SetSpeed(DWORD speed) {
    if (speed == 0) speed = 1;
    std::lock_guard<std::mutex> guard(g_clockMutex);
    uint64_t real = RealMilliseconds();
    g_ticksAtChange += (real - g_realAtChange) * g_speed;
    g_realAtChange = real;
    g_speed = speed;
}

extern "C" DWORD LumetraTimeSeam_Speed(void) {
    std::lock_guard<std::mutex> guard(g_clockMutex);
    return g_speed;
}

extern "C" void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == INFINITE) {
        for (;;) pause();
    }
    dwMilliseconds = platform::detail::ScaledMilliseconds(dwMilliseconds);
    timespec left{static_cast<time_t>(dwMilliseconds / 1000),
                  static_cast<long>(dwMilliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

extern "C" DWORD GetTickCount(void) {
    std::lock_guard<std::mutex> guard(g_clockMutex);
    uint64_t real = RealMilliseconds();
    // Real time until the seam is first used; wraps as on Windows.
    return static_cast<DWORD>(g_ticksAtChange + (real - g_realAtChange) * g_speed);
}

extern "C" void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    if (!lpSystemTime) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
    lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
    lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
    lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    lpSystemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000L);
}

extern "C" UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
    std::string folder;
    try {
        folder = platform::RootPath("windows");
    } catch (const std::exception&) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (!lpBuffer || folder.size() + 1 > uSize) return static_cast<UINT>(folder.size() + 1);
    memcpy(lpBuffer, folder.c_str(), folder.size() + 1);
    return static_cast<UINT>(folder.size());
}

// The NT family (high bit clear), version 10.0: what programs that ask
// which Windows family they run on should take.
extern "C" DWORD GetVersion(void) { return 0x0000000Au; }
