// The shell's "print" and "printto" verbs: the command registered for the
// document's class is started with the document's path as one argument,
// unchanged whatever it holds, and never through a shell.
#include <string>
#include <vector>

#include <shellapi.h>
#include <windows.h>

#include "print_route_fixture.h"

using testsupport::FileExists;
using testsupport::WriteFile;

namespace {

class PrintVerbTest : public PrintRouteTest {
protected:
    void SetUp() override
    {
        PrintRouteTest::SetUp();
        setenv("FAKE_PRINTER_MODE", "fail", 1);   // record the arguments only
        RegisterFakePrinter();
    }

    // Runs the verb and waits for its program; false when nothing started.
    static bool Run(const char* verb, const std::string& file, const char* parameters,
                    SHELLEXECUTEINFOA* info)
    {
        memset(info, 0, sizeof *info);
        info->cbSize = sizeof *info;
        info->fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_DOENVSUBST;
        info->lpVerb = verb;
        info->lpFile = file.c_str();
        info->lpParameters = parameters;
        info->nShow = SW_SHOW;
        if (!ShellExecuteExA(info))
            return false;
        EXPECT_NE(nullptr, info->hProcess);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info->hProcess, 20000));
        CloseHandle(info->hProcess);
        return true;
    }
};

// File names that a shell, a naive split or a second substitution would change.
const char* const kHostileNames[] = {
    "two words.pptx",
    "quote\"inside.pptx",
    "ends with backslash\\.pptx",
    "backslash before quote\\\".pptx",
    "$(touch PWNED).pptx",
    "semi;colon && echo PWNED.pptx",
    "back`touch PWNED`tick.pptx",
    "'single' quotes.pptx",
    "%2 %3 %1 percent.pptx",
    "%PATH% env.pptx",
    "발표 자료 (최종).pptx",
    "tab\there.pptx",
    "-starts with a dash.pptx",
};

}  // namespace

TEST_F(PrintVerbTest, HostileDocumentPathsArriveAsOneUnchangedArgument)
{
    std::string folder = files_.file("a folder; with $(blanks)");
    testsupport::RunProcess({"mkdir", "-p", folder});
    for (const char* name : kHostileNames) {
        SCOPED_TRACE(name);
        testsupport::RunProcess({"rm", "-f", record_ + "/argv"});
        std::string path = folder + "/" + name;
        WriteFile(path, "x");
        SHELLEXECUTEINFOA info;
        ASSERT_TRUE(Run("printto", path, "\"Lumetra\" \"Lumetra\" \"LMPRT:\"", &info));
        EXPECT_GT(reinterpret_cast<UINT_PTR>(info.hInstApp), 32u);
        EXPECT_EQ((std::vector<std::string>{FAKE_PRINTER_PROGRAM, "printto", path, "Lumetra", "Lumetra", "LMPRT:"}),
                  RecordedArguments());

        // "print" with the path also given as the parameters, as the HWP route does.
        std::string hwp = path + ".hwp";
        WriteFile(hwp, "x");
        ASSERT_TRUE(Run("print", hwp, hwp.c_str(), &info));
        EXPECT_EQ((std::vector<std::string>{FAKE_PRINTER_PROGRAM, "print", hwp}), RecordedArguments());
    }
    EXPECT_FALSE(FileExists(folder + "/PWNED"));
    EXPECT_FALSE(FileExists("PWNED"));
}

TEST_F(PrintVerbTest, ParametersFillTheirSlotsEachAsOneArgument)
{
    std::string path = files_.file("deck.pptx");
    WriteFile(path, "x");
    SHELLEXECUTEINFOA info;
    ASSERT_TRUE(Run("printto", path, "\"My \\\"Printer\\\"\" drv", &info));
    // %4 has no parameter: an empty argument.
    EXPECT_EQ((std::vector<std::string>{FAKE_PRINTER_PROGRAM, "printto", path, "My \"Printer\"", "drv", ""}),
              RecordedArguments());
}

TEST_F(PrintVerbTest, FailuresOfTheVerb)
{
    SHELLEXECUTEINFOA info;
    // A document that does not exist.
    EXPECT_FALSE(Run("printto", files_.file("missing.pptx"), nullptr, &info));
    EXPECT_EQ(static_cast<UINT_PTR>(SE_ERR_FNF), reinterpret_cast<UINT_PTR>(info.hInstApp));
    EXPECT_EQ(nullptr, info.hProcess);
    // An extension without a class, a verb the class does not have.
    std::string other = files_.file("notes.txt");
    WriteFile(other, "x");
    EXPECT_FALSE(Run("print", other, nullptr, &info));
    EXPECT_EQ(static_cast<UINT_PTR>(SE_ERR_NOASSOC), reinterpret_cast<UINT_PTR>(info.hInstApp));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_ASSOCIATION), GetLastError());
    std::string deck = files_.file("deck.pptx");
    WriteFile(deck, "x");
    EXPECT_FALSE(Run("print", deck, nullptr, &info));
    EXPECT_EQ(static_cast<UINT_PTR>(SE_ERR_NOASSOC), reinterpret_cast<UINT_PTR>(info.hInstApp));
    // A registered program that does not exist.
    RegisterVerb({".pptx"}, "Test.Presentation", "printto", "\"/no/such/program\" \"%1\"");
    EXPECT_FALSE(Run("printto", deck, nullptr, &info));
    EXPECT_EQ(static_cast<UINT_PTR>(SE_ERR_FNF), reinterpret_cast<UINT_PTR>(info.hInstApp));
    EXPECT_FALSE(FakeWasStarted());
}

TEST_F(PrintVerbTest, ShellExecuteAStartsTheVerbWithoutAHandle)
{
    std::string path = files_.file("deck.pptx");
    WriteFile(path, "x");
    HINSTANCE result = ShellExecuteA(NULL, "printto", path.c_str(), "\"P\" \"D\" \"O:\"", NULL, SW_SHOW);
    EXPECT_GT(reinterpret_cast<UINT_PTR>(result), 32u);
    for (int i = 0; i < 500 && !FakeWasStarted(); ++i)
        Sleep(10);
    EXPECT_EQ((std::vector<std::string>{FAKE_PRINTER_PROGRAM, "printto", path, "P", "D", "O:"}), RecordedArguments());
}
