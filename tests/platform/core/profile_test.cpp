// WIN.INI: values, defaults, the key-list form and Windows' buffer rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumetra_platform.h"
#include "platform_test_support.h"
#include "test_support.h"
#include "windows.h"

namespace {

// Builds on PlatformRootTest, so each test starts with an empty root and no win.ini until
// something is written.
class Profile : public coretest::PlatformRootTest {
protected:
    // The buffer holds size + 1 bytes, all '#', so the check can see that a NUL sits right after
    // the n returned characters and that nothing was written past size. Only those n characters
    // are returned.
    std::string Get(const char* section, const char* key, const char* def, DWORD size = 255) {
        std::vector<char> buffer(size + 1, '#');
        DWORD n = GetProfileStringA(section, key, def, buffer.data(), size);
        EXPECT_EQ(buffer[n], '\0');
        return std::string(buffer.data(), n);
    }
    // The raw bytes of a list answer, final NUL included.
    std::string List(const char* section, DWORD size, DWORD* returned) {
        std::vector<char> buffer(size, '#');
        *returned = GetProfileStringA(section, nullptr, "default", buffer.data(), size);
        return std::string(buffer.data(), buffer.size());
    }
};

// Section and key names match regardless of case, but the file keeps the spelling that was written
// first ("[windows]", "device") even after the later write that uses "Windows"/"DEVICE". The call
// with three nulls stands for a flush and must succeed.
TEST_F(Profile, DeviceEntryRoundTrip) {
    EXPECT_EQ(Get("windows", "device", "default"), "default");
    ASSERT_TRUE(WriteProfileStringA("windows", "device", "Lumetra,winspool,LMPRT:"));
    ASSERT_TRUE(WriteProfileStringA(nullptr, nullptr, nullptr));  // flush
    EXPECT_EQ(Get("WINDOWS", "Device", "default"), "Lumetra,winspool,LMPRT:");
    ASSERT_TRUE(WriteProfileStringA("Windows", "DEVICE", "PDF,winspool,PDF:"));
    EXPECT_EQ(testsupport::ReadFile(RootFile("windows/win.ini")), "[windows]\ndevice=PDF,winspool,PDF:\n");
}

TEST_F(Profile, KeyListIsDoubleNulTerminated) {
    WriteProfileStringA("devices", "Lumetra", "winspool,LMPRT:");
    WriteProfileStringA("devices", "Other Printer", "winspool,LPT1:");
    WriteProfileStringA("devices", "한글 프린터", "winspool,USB1:");
    DWORD n = 0;
    std::string list = List("devices", 100, &n);
    // Byte count: "Lumetra" 7 + NUL 1 + "Other Printer" 13 + NUL 1 + 16 bytes for the UTF-8 name +
    // two NULs = 40. The return value leaves out the final NUL, so it is 39.
    std::string expected = std::string("Lumetra\0Other Printer\0한글 프린터\0\0", 7 + 1 + 13 + 1 + 16 + 2);
    EXPECT_EQ(n, expected.size() - 1);
    EXPECT_EQ(list.substr(0, expected.size()), expected);

    // Too small: the last name is cut and followed by two NULs; nSize - 2.
    list = List("devices", 12, &n);
    // With 12 bytes, "Lumetra\0" takes 8 and leaves 4. The second name is cut to "Ot" so that two
    // NULs still fit. The return value is 12 - 2 = 10.
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(list, std::string("Lumetra\0Ot\0\0", 12));
}

// When the section is missing, the list form returns the default as a one-item list: 7 characters,
// then the two NULs that end the list.
TEST_F(Profile, MissingSectionListsTheDefault) {
    DWORD n = 0;
    std::string list = List("devices", 20, &n);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(list.substr(0, 9), std::string("default\0\0", 9));
}

// A null default gives an empty string, and trailing blanks are dropped from the default. A size
// of 8 yields 7 characters plus the NUL, and a size of 1 yields only the NUL. A size of 0 writes
// nothing, not even a NUL, and returns 0.
TEST_F(Profile, DefaultsAndTruncation) {
    EXPECT_EQ(Get("windows", "device", nullptr), "");
    EXPECT_EQ(Get("windows", "device", "spaced   "), "spaced");  // trailing blanks dropped
    WriteProfileStringA("windows", "device", "Lumetra,winspool,LMPRT:");
    EXPECT_EQ(Get("windows", "device", "default", 8), "Lumetra");  // nSize - 1 characters
    EXPECT_EQ(Get("windows", "device", "default", 1), "");
    char untouched = '#';
    EXPECT_EQ(GetProfileStringA("windows", "device", "default", &untouched, 0), 0u);
    EXPECT_EQ(untouched, '#');
}

// RootDir has to run before the file is written because it creates the windows/ directory. The
// reader accepts CRLF, trims blanks around '=' and strips the quotes around a value. The rewrite
// uses LF, keeps the comment and the blank line, keeps the untouched "  load = " line exactly as
// it was, and writes changed keys as key=value.
TEST_F(Profile, HandWrittenFileKeepsCommentsAndStripsQuotes) {
    platform::RootDir();  // creates windows/
    testsupport::WriteFile(RootFile("windows/win.ini"),
                           "; WIN.INI\r\n"
                           "[windows]\r\n"
                           "  load = \r\n"
                           "device = \"Quoted,winspool,LPT1:\" \r\n"
                           "\r\n"
                           "[Ports]\r\n"
                           "LPT1:=\r\n"
                           "Count=42\r\n");
    EXPECT_EQ(Get("windows", "device", "default"), "Quoted,winspool,LPT1:");
    EXPECT_EQ(Get("windows", "load", "default"), "");
    // "ports" finds the "[Ports]" section written by hand, which shows that integer reads also
    // ignore case.
    EXPECT_EQ(GetProfileIntA("ports", "count", 7), 42u);
    EXPECT_EQ(GetProfileIntA("ports", "missing", 7), 7u);
    ASSERT_TRUE(WriteProfileStringA("windows", "device", "Lumetra,winspool,LMPRT:"));
    ASSERT_TRUE(WriteProfileStringA("ports", "LPT1:", nullptr));  // delete a key
    EXPECT_EQ(testsupport::ReadFile(RootFile("windows/win.ini")),
              "; WIN.INI\n[windows]\n  load = \ndevice=Lumetra,winspool,LMPRT:\n\n[Ports]\nCount=42\n");
    // A null key deletes the whole section. Listing the section names afterwards gives only
    // "windows" followed by two NULs.
    ASSERT_TRUE(WriteProfileStringA("Ports", nullptr, nullptr));  // delete a section
    DWORD n = 0;
    EXPECT_EQ(List(nullptr, 40, &n).substr(0, 9), std::string("windows\0\0", 9));
}

// Each of these texts would either add a line break, put a bracket in a section name, put '=' in a
// key, leave the key empty, or make a key that reads back as a section or a comment. Because every
// write is refused, win.ini is never created. The last error is checked only after the final call,
// the one with a null section.
TEST_F(Profile, RefusesTextsThatWouldBreakTheFile) {
    EXPECT_FALSE(WriteProfileStringA("windows", "device", "a\n[evil]\nx=1"));
    EXPECT_FALSE(WriteProfileStringA("win]dows", "device", "x"));
    EXPECT_FALSE(WriteProfileStringA("windows", "de=vice", "x"));
    EXPECT_FALSE(WriteProfileStringA("windows", "", "x"));
    EXPECT_FALSE(WriteProfileStringA("devices", "[evil]", "x"));  // would read back as a section
    EXPECT_FALSE(WriteProfileStringA("devices", " ;printer", "x"));  // ... as a comment
    EXPECT_FALSE(WriteProfileStringA(nullptr, "device", "x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(testsupport::FileExists(RootFile("windows/win.ini")));
}

}  // namespace
