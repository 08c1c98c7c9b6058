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
    "new\nline.pptx",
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

namespace {

// Runs the set-up step into `root`; with `office`, as if that were
// LibreOffice's program (a missing one: LibreOffice is not installed).
testsupport::ProcessResult RunVerbSetup(const std::string& root, const std::string& office = "")
{
    std::vector<std::string> argv = {"env", "LUMETRA_PLATFORM_ROOT=" + root,
                                     "LUMETRA_BUILD_DIR=" + testsupport::BinaryDir()};
    if (!office.empty())
        argv.push_back("LUMETRA_OFFICE_PROGRAM=" + office);
    argv.insert(argv.end(), {"bash", testsupport::SourceDir() + "/scripts/setup.d/40-print-verbs.sh"});
    return testsupport::RunProcess(argv);
}

std::string RegistryDefault(const std::string& root, const std::string& key)
{
    auto result = testsupport::RunProcess({"env", "LUMETRA_PLATFORM_ROOT=" + root,
                                           testsupport::BinaryDir() + "/platform/tools/lumetra-platform",
                                           "reg-get", "HKEY_CLASSES_ROOT\\" + key, ""});
    std::string value = result.out;
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

}  // namespace

TEST(PrintVerbSetup, RegistersEveryExtensionOnceAndAgainTheSame)
{
    if (!testsupport::HaveTool("soffice"))
        GTEST_SKIP() << "LibreOffice is not installed";
    testsupport::TempDir root;
    auto first = RunVerbSetup(root.path());
    ASSERT_EQ(0, first.exitCode) << first.out << first.err;
    std::string registry = testsupport::ReadFile(root.path() + "/registry.reg");
    auto second = RunVerbSetup(root.path());
    ASSERT_EQ(0, second.exitCode) << second.err;
    EXPECT_EQ(registry, testsupport::ReadFile(root.path() + "/registry.reg"));

    std::string program = "\"" + std::string(LUMETRA_PRINT_PROGRAM) + "\"";
    for (const char* ext : {".ppt", ".pptx", ".pptm"})
        EXPECT_EQ("Lumetra.Presentation", RegistryDefault(root.path(), ext)) << ext;
    for (const char* ext : {".hwp", ".hwt"})
        EXPECT_EQ("Lumetra.HwpDocument", RegistryDefault(root.path(), ext)) << ext;
    for (const char* docClass : {"Lumetra.Presentation", "Lumetra.HwpDocument"}) {
        EXPECT_EQ(program + " printto \"%1\" \"%2\" \"%3\" \"%4\"",
                  RegistryDefault(root.path(), std::string(docClass) + "\\shell\\printto\\command"));
        EXPECT_EQ(program + " print \"%1\"",
                  RegistryDefault(root.path(), std::string(docClass) + "\\shell\\print\\command"));
    }
}

// The Word and Excel servers print through LibreOffice: registered while it
// is installed, removed again when it is not.
TEST(PrintVerbSetup, AutomationServersOnlyWithLibreOffice)
{
    testsupport::TempDir root;
    if (testsupport::HaveTool("soffice")) {
        auto installed = RunVerbSetup(root.path());
        ASSERT_EQ(0, installed.exitCode) << installed.err;
        EXPECT_EQ("{DE82BDEB-61CD-4BF6-9DA5-66517373219A}", RegistryDefault(root.path(), "Word.Application\\CLSID"));
        EXPECT_EQ("{68416D7B-8FAB-4797-A076-EB8D8CFAF9B9}", RegistryDefault(root.path(), "Excel.Application\\CLSID"));
    }
    auto without = RunVerbSetup(root.path(), root.path() + "/no-office");
    ASSERT_EQ(0, without.exitCode) << without.err;
    EXPECT_EQ("", RegistryDefault(root.path(), "Word.Application\\CLSID"));
    EXPECT_EQ("", RegistryDefault(root.path(), "Excel.Application\\CLSID"));
    // The verbs are there all the same.
    EXPECT_EQ("Lumetra.Presentation", RegistryDefault(root.path(), ".pptx"));
}
