// The printing library's handling of the office program's run, with a
// stand-in program: hangs, outputs judged, processes left behind, and the
// arguments it is given. No LibreOffice runs here.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "office_fixture.h"
#include "winbase.h"

namespace {
using namespace officetest;
using testsupport::ReadFile;
using testsupport::WriteFile;

class FakeOfficeTest : public OfficeFixture {
protected:
    void SetUp() override {
        OfficeFixture::SetUp();
        UseFakeOffice(File(""), "nothing");
        document_ = Docs() + "/letter.docx";
        WriteFile(document_, "not read by the stand-in");
    }
    void TearDown() override {
        for (int pid : ForgetFakeOffice(File("")))
            EXPECT_TRUE(ProcessEnds(pid)) << "process " << pid << " left running";
        OfficeFixture::TearDown();
    }

    std::string Pids() const { return File("pids"); }  // as UseFakeOffice names it
    int Print(const std::string& document, unsigned timeoutMs = 0) {
        return LumetraPrintDocumentToPostScript(document.c_str(), Target().c_str(), timeoutMs);
    }
    std::string Target() const { return File("out.ps"); }

    std::string document_;
};

TEST_F(FakeOfficeTest, HangingOfficeIsEndedAtTheTimeout) {
    setenv("FAKE_OFFICE_MODE", "hang", 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Print(document_, 1500), LUMETRA_PRINT_TIMED_OUT);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 1.4);
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(ReadPids(Pids()).size(), 2u) << "the stand-in did not start as planned";
    EXPECT_FALSE(testsupport::FileExists(Target()));
    EXPECT_TRUE(std::filesystem::is_empty(Tmp()));
}

// When the converter gives up on a print it terminates the printing
// program; the office it started (in a process group of its own) must not
// outlive it.
TEST_F(FakeOfficeTest, TerminatedPrintingProgramTakesItsOfficeWithIt) {
    setenv("FAKE_OFFICE_MODE", "hang", 1);
    std::string line = std::string("\"") + LUMETRA_PRINT_PROGRAM + "\" printto \"" + document_ +
                       "\" Lumetra Lumetra LMPRT:";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info));
    for (int i = 0; i < 1000 && ReadPids(Pids()).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ReadPids(Pids()).size(), 2u) << "the stand-in did not start as planned";
    // Exit code 1 is the one given to TerminateProcess. Both recorded processes must still end,
    // although only the printing program was terminated.
    EXPECT_TRUE(TerminateProcess(info.hProcess, 1));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 1u);
    for (int pid : ReadPids(Pids())) EXPECT_TRUE(ProcessEnds(pid)) << "process " << pid << " left running";
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

// What the office program leaves in its output folder decides the result.
TEST_F(FakeOfficeTest, OutputIsJudgedByItsContent) {
    struct Case {
        const char* mode;
        int result;
    };
    // The cases run in order, with "pdf" last, so the target checked after the loop holds its
    // output. "partial" leaves only the start of a PDF.
    for (const Case& c : {Case{"nothing", LUMETRA_PRINT_NOT_PRINTED},
                          Case{"partial", LUMETRA_PRINT_NOT_PRINTED},
                          Case{"pdf", LUMETRA_PRINT_OK}}) {
        SCOPED_TRACE(c.mode);
        // A failed print must leave an existing target untouched, so one is written before each
        // case.
        WriteFile(Target(), "previous job");
        setenv("FAKE_OFFICE_MODE", c.mode, 1);
        EXPECT_EQ(Print(document_), c.result);
        if (c.result != LUMETRA_PRINT_OK) {
            EXPECT_EQ(ReadFile(Target()), "previous job");
        }
        EXPECT_TRUE(std::filesystem::is_empty(Tmp()));
    }
    // The PostScript stored has Ghostscript run the PDF: its text survives.
    std::string ps = ReadFile(Target());
    EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0\n", 0), 0u);
    EXPECT_EQ(ps.substr(ps.size() - 6), "%%EOF\n");
    // The first "%%EOF" found must be the one 6 bytes from the end, so the marker appears exactly
    // once.
    EXPECT_EQ(ps.find("%%EOF"), ps.size() - 6) << "an end marker before the end";
    ASSERT_TRUE(GhostscriptToPdf(Target(), File("gs.pdf")));
    EXPECT_NE(PdfText(File("gs.pdf")).find("Fake office page"), std::string::npos);
}

// The document reaches the office program as one argument, unchanged but
// made absolute (so that no name can pass for an option), whatever it holds.
TEST_F(FakeOfficeTest, DocumentPathIsOneArgumentUnchanged) {
    setenv("FAKE_OFFICE_MODE", "nothing", 1);
    setenv("FAKE_OFFICE_ARGS", File("args").c_str(), 1);
    // The name begins with "-" and holds quotes, shell substitutions, separators, Korean, a
    // backslash and a percent sign.
    const std::string strange = "-a b \"q\" 'x' $(touch pwned) ; `id` & | 한글 \\ %20.docx";
    WriteFile(Docs() + "/" + strange, "content");
    struct Case {
        std::string given, expected;
    };
    std::string cwd = std::filesystem::current_path().string();
    // Works from Docs so that the relative case resolves to Docs/name. The old folder is restored
    // after the loop.
    std::filesystem::current_path(Docs());
    for (const Case& c : {Case{Docs() + "/" + strange, Docs() + "/" + strange},
                          Case{strange, Docs() + "/" + strange}}) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(Print(c.given), LUMETRA_PRINT_NOT_PRINTED);
        std::vector<std::string> args;
        std::string raw = ReadFile(File("args"));
        for (size_t start = 0, end; (end = raw.find('\0', start)) != std::string::npos;
             start = end + 1)
            args.push_back(raw.substr(start, end - start));
        ASSERT_FALSE(args.empty());
        EXPECT_EQ(args.back(), c.expected);
        EXPECT_EQ(std::count(args.begin(), args.end(), "--infilter=MS Word 2007 XML"), 1);
        // The first argument must place the office profile inside Tmp.
        EXPECT_EQ(args[0].rfind("-env:UserInstallation=file://" + Tmp() + "/", 0), 0u);
    }
    std::filesystem::current_path(cwd);
    // No "pwned" file in either folder shows that no shell ran the substitution in the name.
    EXPECT_FALSE(testsupport::FileExists(Docs() + "/pwned"));
    EXPECT_FALSE(testsupport::FileExists(File("pwned")));
}

// "pdf" mode leaves a background sleep and records its pid. TearDown checks that the print ended
// it.
TEST_F(FakeOfficeTest, LeftoverProcessesOfAFinishedRunAreEnded) {
    setenv("FAKE_OFFICE_MODE", "pdf", 1);
    EXPECT_EQ(Print(document_), LUMETRA_PRINT_OK);
    ASSERT_EQ(ReadPids(Pids()).size(), 1u);  // checked by TearDown
}

// Prints running side by side in threads each keep their own profile,
// output and processes.
TEST_F(FakeOfficeTest, PrintsRunSideBySide) {
    // Four threads print the same document into targets of their own. Each run records one
    // leftover pid, so four are expected.
    setenv("FAKE_OFFICE_MODE", "pdf", 1);
    std::vector<int> results(4, -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            std::string target = File("out" + std::to_string(i) + ".ps");
            results[i] = LumetraPrintDocumentToPostScript(document_.c_str(), target.c_str(), 0);
        });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], LUMETRA_PRINT_OK);
        EXPECT_NE(ReadFile(File("out" + std::to_string(i) + ".ps")).find("%%EOF"),
                  std::string::npos);
    }
    EXPECT_EQ(ReadPids(Pids()).size(), results.size());  // each ended, checked by TearDown
    EXPECT_TRUE(std::filesystem::is_empty(Tmp()));
}

TEST_F(FakeOfficeTest, MissingOfficeIsReported) {
    // An office path naming no file makes the installed check answer 0. The print must report
    // NO_OFFICE and write nothing.
    setenv("LUMETRA_OFFICE_PROGRAM", File("no-such-office").c_str(), 1);
    EXPECT_EQ(LumetraOfficeInstalled(), 0);
    EXPECT_EQ(Print(document_), LUMETRA_PRINT_NO_OFFICE);
    EXPECT_FALSE(testsupport::FileExists(Target()));
}

TEST_F(FakeOfficeTest, BadArgumentsAreRefused) {
    setenv("FAKE_OFFICE_MODE", "pdf", 1);
    std::string target = Target();
    // Null or empty paths, a missing document and a folder are all refused with BAD_ARGUMENT. The
    // empty pids list shows this happens before the office program starts.
    EXPECT_EQ(LumetraPrintDocumentToPostScript(nullptr, target.c_str(), 0),
              LUMETRA_PRINT_BAD_ARGUMENT);
    EXPECT_EQ(LumetraPrintDocumentToPostScript(document_.c_str(), nullptr, 0),
              LUMETRA_PRINT_BAD_ARGUMENT);
    EXPECT_EQ(LumetraPrintDocumentToPostScript("", target.c_str(), 0), LUMETRA_PRINT_BAD_ARGUMENT);
    EXPECT_EQ(LumetraPrintDocumentToPostScript(document_.c_str(), "", 0),
              LUMETRA_PRINT_BAD_ARGUMENT);
    EXPECT_EQ(Print(Docs() + "/missing.docx"), LUMETRA_PRINT_BAD_ARGUMENT);
    EXPECT_EQ(Print(Docs()), LUMETRA_PRINT_BAD_ARGUMENT);
    EXPECT_TRUE(ReadPids(Pids()).empty()) << "the office program ran";
    EXPECT_STREQ(LumetraPrintResultText(LUMETRA_PRINT_TIMED_OUT),
                 "LibreOffice did not finish in time and was ended");
    EXPECT_STREQ(LumetraPrintResultText(99), "unknown result");
}

}  // namespace
