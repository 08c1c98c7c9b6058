/*
 * Gives every print-route test a clean record directory for the fake printing program and a
 * cleared environment, and restores both, along with the time-seam speed, afterwards. Its helpers
 * run the real printer set-up script, write shell verbs under HKEY_CLASSES_ROOT, and read back the
 * fake's NUL-separated argv file and its name=value state file. They also build jobs, read DWORDs
 * from the product key, and list job files left in the root's windows directory.
 */
#include "print_route_fixture.h"

#include <dirent.h>
#include <stdlib.h>

#include <windows.h>

void PrintRouteTest::SetUp()
{
    ConverterTest::SetUp();
    record_ = files_.file("record");
    testsupport::RunProcess({"mkdir", "-p", record_});
    // setenv and unsetenv change the environment that child processes inherit, so the record
    // location is exported and the other FAKE_PRINTER_ variables are cleared, which keeps a
    // previous test's settings out.
    setenv("FAKE_PRINTER_RECORD", record_.c_str(), 1);
    unsetenv("FAKE_PRINTER_MODE");
    unsetenv("FAKE_PRINTER_GO");
    unsetenv("FAKE_PRINTER_WATCH");
}

void PrintRouteTest::TearDown()
{
    // Some tests speed the time seam up (to 100 or 2), so it is put back to 1 before the next
    // test.
    LumetraTimeSeam_SetSpeed(1);
    for (const char* name : {"FAKE_PRINTER_RECORD", "FAKE_PRINTER_MODE", "FAKE_PRINTER_GO",
                             "FAKE_PRINTER_WATCH", "LUMETRA_OFFICE_PROGRAM"})
        unsetenv(name);
    ConverterTest::TearDown();
}

void PrintRouteTest::InstallPrinter()
{
    auto result = testsupport::RunProcess(
        {"env", "LUMETRA_PLATFORM_ROOT=" + root_.path(), "LUMETRA_BUILD_DIR=" + testsupport::BinaryDir(),
         "bash", testsupport::SourceDir() + "/scripts/setup.d/10-printer.sh"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
}

void PrintRouteTest::RegisterVerb(const std::vector<std::string>& extensions, const std::string& docClass,
                                  const char* verb, const std::string& command)
{
    // Writes the key's unnamed default value as REG_SZ. A failed ASSERT here returns only from the
    // lambda.
    auto setDefault = [](const std::string& subKey, const std::string& value) {
        HKEY key = NULL;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, NULL, 0,
                                                 KEY_ALL_ACCESS, NULL, &key, NULL));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "", 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(value.c_str()),
                                                static_cast<DWORD>(value.size())));
        RegCloseKey(key);
    };
    for (const std::string& extension : extensions)
        setDefault(extension, docClass);
    // For example, class "Test.Hwp" and verb "print" give the key Test.Hwp\shell\print\command.
    setDefault(docClass + "\\shell\\" + verb + "\\command", command);
}

void PrintRouteTest::RegisterFakePrinter()
{
    // Quoting the program path keeps a path that contains spaces as one token of the command line.
    std::string fake = std::string("\"") + FAKE_PRINTER_PROGRAM + "\"";
    RegisterVerb({".ppt", ".pptx", ".pptm"}, "Test.Presentation", "printto",
                 fake + " printto \"%1\" \"%2\" \"%3\" \"%4\"");
    RegisterVerb({".hwp", ".hwt"}, "Test.Hwp", "print", fake + " print \"%1\"");
}

std::vector<std::string> PrintRouteTest::RecordedArguments() const
{
    std::vector<std::string> args;
    if (!FakeWasStarted())
        return args;
    // The argv file separates arguments with NUL bytes, so "a\0b\0" yields {"a", "b"}.
    std::string all = testsupport::ReadFile(record_ + "/argv");
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::string PrintRouteTest::RecordedState(const std::string& name) const
{
    if (!testsupport::FileExists(record_ + "/state"))
        return "";
    // The leading newline lets the first line match "\nname=" like every other line, and stops
    // "xname=" from matching "name=".
    std::string state = "\n" + testsupport::ReadFile(record_ + "/state");
    size_t at = state.find("\n" + name + "=");
    if (at == std::string::npos)
        return "";
    // Skips the "\n" and "=" around the name; for the line "mode=go" and the name "mode", this
    // returns "go".
    at += name.size() + 2;
    return state.substr(at, state.find('\n', at) - at);
}

bool PrintRouteTest::FakeWasStarted() const
{
    return testsupport::FileExists(record_ + "/argv");
}

ConvertJob PrintRouteTest::JobFor(const std::string& source)
{
    ConvertJob job;
    // The outputs sit beside the source: "a.pptx" gives "a.pptx.pdf" and "a.pptx.tmp".
    job.sourcePath = source.c_str();
    job.pdfPath = (source + ".pdf").c_str();
    job.tempPath = (source + ".tmp").c_str();
    return job;
}

long long PrintRouteTest::ProductDword(const char* name)
{
    HKEY key = NULL;
    // Returns -1 when the key or value is missing or the value is not REG_DWORD. Every DWORD fits
    // in long long as a non-negative value, so -1 is never a stored value.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductRegistryKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return -1;
    DWORD value = 0, size = sizeof value, type = 0;
    LONG rc = RegQueryValueExA(key, name, NULL, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_DWORD ? static_cast<long long>(value) : -1;
}

std::vector<std::string> PrintRouteTest::UncapturedJobs() const
{
    std::vector<std::string> names;
    // Lists files in the root's windows directory whose names start with "LMPRT-"; if the
    // directory is missing, the list is empty.
    if (DIR* dir = opendir((root_.path() + "/windows").c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name).rfind("LMPRT-", 0) == 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

std::string SmallPostScript(const std::string& text)
{
    // text goes inside the PostScript string literal as it stands, so unbalanced parentheses or
    // backslashes in it change the program.
    return "%!PS-Adobe-3.0\n/Helvetica findfont 14 scalefont setfont\n72 720 moveto (" + text +
           ") show showpage\n%%EOF\n";
}
