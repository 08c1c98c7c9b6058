// The helpers every test stands on: a process gets its arguments unchanged
// and its output is captured whole.
#include "test_support.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(TestSupport, ArgumentsReachTheProcessUnchanged) {
    // Each string would be split, expanded or run if a shell were involved; passing it through
    // printf's %s format echoes it byte for byte, and the empty string checks that empty arguments
    // survive.
    const std::vector<std::string> hostile = {"a b", "$(touch x)", "\"q\"", ";ls", "한글 파일.doc",
                                              ""};
    for (const auto& arg : hostile) {
        ProcessResult r = RunProcess({"printf", "%s", arg});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, arg);
    }
}

TEST(TestSupport, LargeInputAndOutputDoNotDeadlock) {
    // One mebibyte is far beyond a typical pipe buffer, so this only finishes if input is fed
    // while output is drained.
    std::string big(1 << 20, 'x');
    ProcessResult r = RunProcess({"cat"}, big);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.size(), big.size());
}

TEST(TestSupport, TempDirIsRemoved) {
    std::string path;
    {
        TempDir dir;
        path = dir.path();
        WriteFile(dir.file("a"), "abc");
        EXPECT_EQ(ReadFile(dir.file("a")), "abc");
    }
    // The TempDir destructor has run at the closing brace, removing the folder and the file
    // written into it.
    EXPECT_FALSE(FileExists(path));
}
