// CreateProcessA, WaitForSingleObject, GetExitCodeProcess, TerminateProcess.
#include <gtest/gtest.h>

#include <string>

#include "platform_test_support.h"
#include "test_support.h"
#include "windows.h"

namespace {

using coretest::FinishHelper;
using coretest::StartHelper;

// Runs the helper's exit mode so the child ends with code 7. The unlimited wait comes first
// because the exit code is read only after the wait has returned WAIT_OBJECT_0.
TEST(Process, ExitCodeAfterWaiting) {
    HANDLE process = StartHelper({"exit", "7"});
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 7u);
    // Waiting again on an ended process returns at once.
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(process));
}

// The child sleeps 20 seconds, far longer than the 100 ms wait, so the wait must time out while
// GetExitCodeProcess still reports STILL_ACTIVE. The 90 ms floor allows for a coarse tick count
// and still shows that the wait was not skipped.
TEST(Process, TimeoutThenTerminate) {
    HANDLE process = StartHelper({"sleep", "20000"});
    ASSERT_NE(process, nullptr);
    DWORD before = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(process, 100), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount() - before, 90u);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(TerminateProcess(process, 0));
    EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 0u);  // the code given to TerminateProcess
    // Once the process has ended, a second TerminateProcess fails and does not change the exit
    // code that was already recorded.
    EXPECT_FALSE(TerminateProcess(process, 1));  // already ended
    EXPECT_TRUE(CloseHandle(process));
}

// The 10-second limit is far above the 150 ms sleep, so the wait can only end because the child
// ended. FinishHelper then sees an ended process, returns its code 0 and closes the handle.
TEST(Process, WaitEndsWhenTheChildEnds) {
    HANDLE process = StartHelper({"sleep", "150"});
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(FinishHelper(process), 0);
}

// With no application name, the program comes from the first token of the command line. An
// absolute path that does not exist gives ERROR_FILE_NOT_FOUND, and a bare name that cannot be
// found also fails. The command lines are writable char arrays because CreateProcessA takes a
// non-const buffer.
TEST(Process, MissingProgramFails) {
    char line[] = "/nonexistent/program --flag";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    EXPECT_FALSE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    char bare[] = "no-such-program-on-path-lumetra";
    EXPECT_FALSE(CreateProcessA(nullptr, bare, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
}

// When an application name is given, it alone chooses the program. The first token "ignored-name"
// only fills the child's argv[0], so the helper reads "exit 3". The thread handle is closed here
// because FinishHelper closes only the process handle.
TEST(Process, ApplicationNameIsTheProgram) {
    std::string line = "ignored-name exit 3";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(PLATFORM_CORE_HELPER, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info));
    EXPECT_NE(info.dwProcessId, 0u);
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_EQ(FinishHelper(info.hProcess), 3);
}

// A null handle, an invented handle value and INVALID_HANDLE_VALUE are each refused. FinishHelper
// has already closed the process handle, so closing it a second time fails with
// ERROR_INVALID_HANDLE.
TEST(Process, BadHandles) {
    DWORD code = 0;
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(GetExitCodeProcess(reinterpret_cast<HANDLE>(0x12345), &code));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    HANDLE process = StartHelper({"exit", "0"});
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(FinishHelper(process), 0);
    EXPECT_FALSE(CloseHandle(process));  // closed twice
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
