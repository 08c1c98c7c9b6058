// The command-line splitter and what a started process receives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "lumetra_platform.h"
#include "platform_test_support.h"
#include "test_support.h"
#include "windows.h"

namespace {

using Args = std::vector<std::string>;

struct SplitCase {
    const char* line;
    Args expected;
};

// Inside arguments, 2n backslashes before a quote give n backslashes and the quote toggles
// quoting; 2n+1 give n backslashes and a literal quote; backslashes before anything else stay as
// they are. Inside quotes, "" gives one quote and quoting goes on. The program name, the first
// word, ends at its closing quote without any backslash rules.
TEST(SplitCommandLine, FollowsTheWindowsRules) {
    const SplitCase cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"prog a b", {"prog", "a", "b"}},
        {"prog  a\tb\t ", {"prog", "a", "b"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog \"a b", {"prog", "a b"}},                       // unterminated quote
        {"prog a\"b c\"d", {"prog", "ab cd"}},                 // quotes inside a word
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},                 // "" inside quotes
        {"prog \"a\"\" b\"", {"prog", "a\" b"}},               // ... and still quoted
        {"prog a\"\"b", {"prog", "ab"}},                       // "" outside quotes
        {"prog \"\" b", {"prog", "", "b"}},                    // empty argument
        {"prog \"\"", {"prog", ""}},
        {"prog a\\\"b", {"prog", "a\"b"}},                     // \" is a quote
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},             // \\" is \ and a quote
        {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},               // \\\" is \ and a literal quote
        {"prog a\\\\b", {"prog", "a\\\\b"}},                   // backslashes alone stay
        {"prog \"a\\\\\"", {"prog", "a\\"}},                   // trailing backslash in quotes
        {"prog a\\", {"prog", "a\\"}},                         // trailing backslash
        {"\"C:\\Program Files\\x.exe\" arg", {"C:\\Program Files\\x.exe", "arg"}},
        {"\"/a b/prog\\\" x", {"/a b/prog\\", "x"}},           // no backslash rules in the name
        {"  prog a", {"prog", "a"}},
        {"explorer \"/out/dir/\"", {"explorer", "/out/dir/"}},
        {"\"/v/HwpView\" /pt \"/d/a b.hwp\"", {"/v/HwpView", "/pt", "/d/a b.hwp"}},
    };
    // Each failure is reported with its input line.
    for (const SplitCase& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.expected) << c.line;
}

TEST(SplitCommandLine, QuotingRoundTrips) {
    // Covers an empty argument, a lone tab, a trailing backslash, two backslashes before a quote,
    // and Korean text with quotes; each must split back to exactly itself.
    const Args args = {"plain", "two words", "", "q\"uote", "back\\slash\\", "\\\\\"", "\t", "한글 \"값\""};
    std::string line = "prog";
    for (const std::string& a : args) line += " " + platform::QuoteCommandLineArgument(a);
    Args expected = {"prog"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(platform::SplitCommandLine(line), expected);
}

class StartedProcess : public coretest::PlatformRootTest {
protected:
    // Runs the command line with standard output going to a file, in `dir`,
    // and returns what the child printed.
    std::string RunAndCapture(std::string line, const std::string& dir) {
        std::string outPath = dir + "/out.txt";
        // CREATE_ALWAYS truncates the out.txt of an earlier run in the same directory.
        HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(out, INVALID_HANDLE_VALUE);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        PROCESS_INFORMATION info{};
        // With a null application name, the program is the first word of the line. Inheriting
        // handles is what hands the child the standard output, and the line is passed as a
        // writable buffer because CreateProcessA may change it.
        BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(),
                                      &startup, &info);
        // The parent's copy is closed at once; the child keeps its inherited handle.
        CloseHandle(out);
        EXPECT_TRUE(started) << line;
        if (!started) return {};
        CloseHandle(info.hThread);
        // The file is read only after the child has exited with code 0, so its output is complete.
        EXPECT_EQ(coretest::FinishHelper(info.hProcess), 0);
        return testsupport::ReadFile(outPath);
    }
};

TEST_F(StartedProcess, ReceivesHostileArgumentsUnchanged) {
    testsupport::TempDir work;
    // Shell metacharacters, backticks, quotes and a trailing backslash must arrive as plain text,
    // one per printed line. No "pwned" file may appear, which shows that no shell ran the line.
    const Args hostile = {
        work.path() + "/a b/$(touch pwned)/x.hwp",
        "; touch pwned2 ;",
        "`touch pwned3`",
        "한글 문서 'q' \"dq\".pptx",
        "back\\slash\\",
        "| cat > pwned4 &",
    };
    Args args = {"print-args"};
    args.insert(args.end(), hostile.begin(), hostile.end());
    std::string printed = RunAndCapture(coretest::HelperCommandLine(args), work.path());
    std::string expected;
    for (const std::string& a : hostile) expected += a + "\n";
    EXPECT_EQ(printed, expected);
    for (const char* name : {"pwned", "pwned2", "pwned3", "pwned4"})
        EXPECT_FALSE(testsupport::FileExists(work.file(name))) << name;
}

TEST_F(StartedProcess, QuotedPathAsTheProgramsBuildItIsOneArgument) {
    // The converter puts a document path in double quotes, nothing more.
    testsupport::TempDir work;
    // The path holds no double quote, so enclosing it in quotes is enough for it to arrive as one
    // argument.
    std::string path = work.path() + "/보고서 $(touch pwned); ls/a&b.hwp";
    std::string line = platform::QuoteCommandLineArgument(PLATFORM_CORE_HELPER) + " print-args /pt \"" + path + "\"";
    EXPECT_EQ(RunAndCapture(line, work.path()), "/pt\n" + path + "\n");
    EXPECT_FALSE(testsupport::FileExists(work.file("pwned")));
}

TEST_F(StartedProcess, ProgramPathWithBlanksAndKorean) {
    testsupport::TempDir work;
    std::string dir = work.path() + "/프로그램 폴더 (x86)";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string program = dir + "/helper";
    // The TRUE makes the copy fail if the target already exists.
    ASSERT_TRUE(CopyFileA(PLATFORM_CORE_HELPER, program.c_str(), TRUE));
    // The program path has blanks, parentheses and Korean, and only its quotes keep it one word.
    std::string line = "\"" + program + "\" print-args one \"two three\"";
    EXPECT_EQ(RunAndCapture(line, work.path()), "one\ntwo three\n");
}

}  // namespace
