// Ostrel: one information box, shown once, and exit code 0, whatever the
// command line; and its version resource.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <lumetra_resources.h>
#include <winuser.h>

#include "test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::TempDir;

const char kText[] = "Lumetra 버전에서는 지원하지 않는 기능입니다.";

// Splits the seam's record into its lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

struct OstrelResult {
    testsupport::ProcessResult result;
    std::vector<std::string> boxes;
};

// Runs Ostrel with the seam answering its boxes.
OstrelResult RunOstrel(const std::vector<std::string>& arguments, const std::string& answers) {
    TempDir dir;
    const std::string record = dir.file("boxes.txt");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LUMETRA_TEST_SEAM", answers.c_str(), 1);
    setenv("LUMETRA_TEST_SEAM_RECORD", record.c_str(), 1);
    std::vector<std::string> argv = {OSTREL_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    OstrelResult run;
    run.result = RunProcess(argv);
    unsetenv("LUMETRA_TEST_SEAM");
    unsetenv("LUMETRA_TEST_SEAM_RECORD");
    if (testsupport::FileExists(record))
        run.boxes = Lines(ReadFile(record));
    return run;
}

std::string ExpectedBox(int answer) {
    // No owner, OK with the information icon, the system's default caption.
    return "owner=0\tflags=0x40\tcaption=Error\ttext=" + std::string(kText) + "\tanswer=" + std::to_string(answer);
}

struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string answer;   // how the user ends the box
};

// The case's name stands for it in the test list (the default would print
// its bytes, pointers included, and change the test's name on every build).
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class OstrelRun : public ::testing::TestWithParam<Case> {};

TEST_P(OstrelRun, ShowsTheBoxOnceAndExitsWithZero) {
    const Case& c = GetParam();
    OstrelResult run = RunOstrel(c.arguments, c.answer);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_EQ(run.boxes.size(), 1u) << run.result.err;
    // Closing a box that has only OK answers OK, as pressing it does.
    EXPECT_EQ(run.boxes[0], ExpectedBox(IDOK));
    EXPECT_EQ(run.result.err.find("test seam:"), std::string::npos) << run.result.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, OstrelRun,
    ::testing::Values(Case{"NoCommandLineOk", {}, "ok"}, Case{"NoCommandLineClosed", {}, "close"},
                      Case{"CommandLineOk", {"/p", "C:\\some file.doc"}, "ok"},
                      Case{"CommandLineClosed", {"-x", "--help", "\"quoted\""}, "close"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Without any display the box goes to the standard error stream and the
// program still ends normally.
TEST(Ostrel, WithoutADisplay) {
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char* value = std::getenv(name))
            saved.emplace_back(name, value);
        unsetenv(name);
    }
    testsupport::ProcessResult r = RunProcess({OSTREL_PROGRAM});
    for (const auto& [name, value] : saved)
        setenv(name.c_str(), value.c_str(), 1);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("Error: ") + kText), std::string::npos) << r.err;
}

TEST(Ostrel, CarriesItsVersion) {
    const lumetra::res::VersionInfo* version = lumetra::res::FindVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version->fileVersion, "3.0.0.1");
    EXPECT_STREQ(version->productVersion, "3.0.0.1");
    EXPECT_STREQ(version->internalName, "Ostrel");
    ASSERT_NE(version->companyName, nullptr);
    EXPECT_STRNE(version->companyName, "");
}

}  // namespace
