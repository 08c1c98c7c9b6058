// lumetra-print, the program behind the shell's "print" and "printto"
// verbs: the document printed through LibreOffice reaches the port monitor
// of the chosen printer through the spooler.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../spool/spool_fixture.h"
#include "lumetra_office.h"
#include "office_test_support.h"

namespace {
using namespace officetest;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::WriteFile;

class LumetraPrintTest : public SpoolTest {
protected:
    void SetUp() override {
        SpoolTest::SetUp();
        InstallAll("Lumetra");
        capture_ = work_.file("captured.ps");
        SetCaptureRequest(0, capture_);
    }
    void TearDown() override {
        for (int pid : ForgetFakeOffice(work_.path()))
            EXPECT_TRUE(ProcessEnds(pid)) << "process " << pid << " left running";
        SpoolTest::TearDown();
    }

    static testsupport::ProcessResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), LUMETRA_PRINT_PROGRAM);
        return RunProcess(args);
    }

    testsupport::TempDir work_;
    std::string capture_;
};

TEST_F(LumetraPrintTest, PrinttoDeliversTheDocumentToTheNamedPrinter) {
    if (!LumetraOfficeInstalled()) GTEST_SKIP() << "LibreOffice is not installed";
    std::string document = MakeDocument("rtf", work_.path(), work_.file("profile"));
    auto r = Run({"printto", document, "Lumetra", "Lumetra", "LMPRT:"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string ps = ReadFile(capture_);
    EXPECT_NE(ps.find("%%EOF"), std::string::npos);
    ASSERT_TRUE(GhostscriptToPdf(capture_, work_.file("captured.pdf")));
    std::string text = PdfText(work_.file("captured.pdf"));
    for (const char* word : {"Lumetra", "printing", "안녕하세요", "한국어"})
        EXPECT_NE(text.find(word), std::string::npos) << word << " missing from: " << text;
}

// "print" takes WIN.INI's default printer; the document path, whatever it
// holds, arrives as one argument.
TEST_F(LumetraPrintTest, PrintUsesTheDefaultPrinterOfWinIni) {
    UseFakeOffice(work_.path(), "pdf");
    setenv("FAKE_OFFICE_ARGS", work_.file("args").c_str(), 1);
    ASSERT_TRUE(WriteProfileStringA("windows", "device", "Lumetra,winspool,LMPRT:"));
    std::string document = work_.file("a \"b\" $(touch pwned); `id` 문서.pptx");
    WriteFile(document, "slides");
    auto r = Run({"print", document});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string ps = ReadFile(capture_);
    EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0\n", 0), 0u);
    EXPECT_EQ(ps.substr(ps.size() - 6), "%%EOF\n");
    std::string args = ReadFile(work_.file("args"));
    EXPECT_NE(args.find(std::string("\0", 1) + document + std::string("\0", 1)), std::string::npos);
    EXPECT_FALSE(testsupport::FileExists(work_.file("pwned")));
}

// Every failure ends with its own status and delivers no document. Once the
// program knows its printer, a failed print still ends there as a job without
// data: the capture file appears empty and released, so whoever waits for it
// learns at once. Without a printer that exists nothing is sent.
TEST_F(LumetraPrintTest, FailuresDeliverNoDocument) {
    UseFakeOffice(work_.path(), "pdf");
    const std::string fakeOffice = getenv("LUMETRA_OFFICE_PROGRAM");
    const std::string noOffice = work_.file("no-office");
    std::string document = work_.file("doc.docx");
    WriteFile(document, "text");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* device;  // WIN.INI's default printer, none when null
        const char* officeMode;
        std::string office;
        int status;
        bool emptyJob;
    };
    const std::vector<Case> cases = {
        {"no arguments", {}, nullptr, "pdf", fakeOffice, 10, false},
        {"unknown verb", {"open", document}, nullptr, "pdf", fakeOffice, 10, false},
        {"printto without its printer", {"printto", document}, nullptr, "pdf", fakeOffice, 10,
         false},
        {"print with extra arguments", {"print", document, "Lumetra"}, nullptr, "pdf", fakeOffice,
         10, false},
        {"unknown printer", {"printto", document, "Nobody", "Lumetra", "LMPRT:"}, nullptr, "pdf",
         fakeOffice, 11, false},
        {"unknown printer, document not printed",
         {"printto", document, "Nobody", "Lumetra", "LMPRT:"}, nullptr, "nothing", fakeOffice,
         1 + LUMETRA_PRINT_NOT_PRINTED, false},
        {"no default printer", {"print", document}, nullptr, "pdf", fakeOffice, 11, false},
        {"missing document", {"printto", work_.file("none.docx"), "Lumetra", "x", "y"}, nullptr,
         "pdf", fakeOffice, 1 + LUMETRA_PRINT_BAD_ARGUMENT, true},
        {"document not printed", {"printto", document, "Lumetra", "x", "y"}, nullptr, "nothing",
         fakeOffice, 1 + LUMETRA_PRINT_NOT_PRINTED, true},
        {"no office program", {"printto", document, "Lumetra", "x", "y"}, nullptr, "pdf", noOffice,
         1 + LUMETRA_PRINT_NO_OFFICE, true},
        {"default printer, document not printed", {"print", document}, "Lumetra,winspool,LMPRT:",
         "nothing", fakeOffice, 1 + LUMETRA_PRINT_NOT_PRINTED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteProfileStringA("windows", "device", c.device));
        setenv("FAKE_OFFICE_MODE", c.officeMode, 1);
        setenv("LUMETRA_OFFICE_PROGRAM", c.office.c_str(), 1);
        auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        EXPECT_FALSE(r.err.empty());
        if (!c.emptyJob) {
            EXPECT_FALSE(testsupport::FileExists(capture_));
            continue;
        }
        ASSERT_TRUE(testsupport::FileExists(capture_));
        EXPECT_EQ(ReadFile(capture_), "");
        // Released: it can be taken over as the converter does.
        std::string taken = capture_ + "t";
        EXPECT_TRUE(MoveFileA(capture_.c_str(), taken.c_str())) << GetLastError();
        EXPECT_TRUE(DeleteFileA(taken.c_str())) << GetLastError();
    }
}

}  // namespace
