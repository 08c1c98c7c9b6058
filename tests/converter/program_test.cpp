// The program Lumetra itself, started as a process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

// Started on a machine without a display, the program cannot open its
// window: it says so and ends normally instead of crashing.
TEST(LumetraProgram, WithoutADisplayItSaysSoAndEnds)
{
    testsupport::TempDir root;
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "LUMETRA_PLATFORM_ROOT"}) {
        if (const char* value = std::getenv(name))
            saved.emplace_back(name, value);
        unsetenv(name);
    }
    setenv("LUMETRA_PLATFORM_ROOT", root.path().c_str(), 1);
    testsupport::ProcessResult r = testsupport::RunProcess({LUMETRA_PROGRAM});
    unsetenv("LUMETRA_PLATFORM_ROOT");
    for (const auto& [name, value] : saved)
        setenv(name.c_str(), value.c_str(), 1);

    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("display")) << r.err;
}

}  // namespace
