// What the core tests share: a private platform root per test, and running
// the helper program through CreateProcessA.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "lumetra_platform.h"
#include "test_support.h"
#include "windows.h"

namespace coretest {

// Every test gets an empty platform root of its own.
class PlatformRootTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("LUMETRA_PLATFORM_ROOT", root_.path().c_str(), 1); }
    void TearDown() override { unsetenv("LUMETRA_PLATFORM_ROOT"); }

    std::string RootFile(const std::string& relative) const { return root_.path() + "/" + relative; }

    testsupport::TempDir root_;
};

using platform::QuoteCommandLineArgument;

// "<helper>" followed by the quoted arguments.
inline std::string HelperCommandLine(const std::vector<std::string>& args) {
    std::string line = QuoteCommandLineArgument(PLATFORM_CORE_HELPER);
    for (const std::string& arg : args) line += " " + QuoteCommandLineArgument(arg);
    return line;
}

// Starts the helper; the process handle must be closed by the caller.
inline HANDLE StartHelper(const std::vector<std::string>& args, STARTUPINFOA* startup = nullptr) {
    std::string line = HelperCommandLine(args);
    STARTUPINFOA defaults{};
    defaults.cb = sizeof defaults;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        startup ? startup : &defaults, &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

// Waits for the helper to end and returns its exit code (or -1 on a time-out).
inline long FinishHelper(HANDLE process, DWORD timeoutMs = 20000) {
    DWORD code = 0;
    bool ended = WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(process, 99);
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return ended ? static_cast<long>(code) : -1;
}

inline bool WaitForFile(const std::string& path, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (testsupport::FileExists(path)) return true;
        Sleep(5);
    }
    return false;
}

}  // namespace coretest
