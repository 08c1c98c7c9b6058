// The time seam: Sleep, timed waits and the tick count run faster at a
// higher speed; the tick count never goes back when the speed changes.
#include <gtest/gtest.h>

#include <chrono>

#include "lumetra_timeseam.h"
#include "platform_test_support.h"
#include "windows.h"

namespace {

using coretest::StartHelper;

// steady_clock measures real time, which the seam does not scale, so it can be set against the
// seam's tick count; only lambdas without captures fit the plain function pointer.
long long RealMillisecondsOf(void (*action)()) {
    auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

class TimeSeam : public ::testing::Test {
protected:
    // The speed is process-wide, so it is reset to 1 after each test to keep a faster clock out of
    // later tests.
    void TearDown() override { LumetraTimeSeam_SetSpeed(1); }
};

TEST_F(TimeSeam, SleepAndTickCountRunFaster) {
    LumetraTimeSeam_SetSpeed(100);
    EXPECT_EQ(LumetraTimeSeam_Speed(), 100u);
    DWORD before = GetTickCount();
    // At speed 100, a 20000 ms Sleep should take about 200 ms of real time while the tick count
    // moves at least the full 20000.
    long long real = RealMillisecondsOf([] { Sleep(20000); });
    DWORD passed = GetTickCount() - before;
    EXPECT_GE(real, 200);
    EXPECT_LT(real, 2000);
    EXPECT_GE(passed, 20000u);
    EXPECT_LT(passed, 200000u);
    // A short pause still pauses.
    EXPECT_GE(RealMillisecondsOf([] { Sleep(1); }), 1);
}

TEST_F(TimeSeam, TickCountNeverGoesBack) {
    DWORD last = GetTickCount();
    // Large jumps both ways and a speed of 0; an unsigned difference of 0x80000000 or more means
    // the count stepped backwards and wrapped.
    for (DWORD speed : {1000u, 1u, 50u, 0u, 7u}) {
        LumetraTimeSeam_SetSpeed(speed);
        Sleep(5);
        DWORD now = GetTickCount();
        EXPECT_LT(now - last, 0x80000000u) << "went back at speed " << speed;
        last = now;
    }
    // Only the last setting stays in force.
    EXPECT_EQ(LumetraTimeSeam_Speed(), 7u);
}

TEST_F(TimeSeam, TimedWaitsRunFasterInfiniteStays) {
    HANDLE process = StartHelper({"sleep", "20000"});
    ASSERT_NE(process, nullptr);
    LumetraTimeSeam_SetSpeed(100);
    auto start = std::chrono::steady_clock::now();
    // The helper is still running, so a 10000 ms wait at speed 100 times out after about 100 ms of
    // real time.
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_TIMEOUT);
    auto real = std::chrono::steady_clock::now() - start;
    EXPECT_GE(real, std::chrono::milliseconds(90));
    EXPECT_LT(real, std::chrono::milliseconds(5000));
    EXPECT_TRUE(TerminateProcess(process, 0));
    // INFINITE is not scaled; the wait ends once the terminated process has exited.
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    CloseHandle(process);
}

}  // namespace
