// The registry: values round-trip through registry.reg, sizes and errors
// behave as the programs expect, names ignore case.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform_test_support.h"
#include "test_support.h"
#include "windows.h"

namespace {

// Most tests create or open this key, and each test starts from an empty root.
const char kProductKey[] = "SOFTWARE\\Talveron\\Lumetra Ver";

// Create reports failure with EXPECT rather than ASSERT, so a failed create returns null and the
// test keeps running.
class Registry : public coretest::PlatformRootTest {
protected:
    HKEY Create(const char* path = kProductKey, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    // Writes a string the way the product does: without its NUL.
    LONG SetString(HKEY key, const char* name, const std::string& value) {
        // The byte count is value.size(), so the NUL is not passed. Reads must still return the
        // string ended by a NUL.
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                              static_cast<DWORD>(value.size()));
    }
    LONG SetDword(HKEY key, const char* name, DWORD value) {
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    // Reads as the converter does: a 65,535-byte buffer.
    std::string GetString(HKEY key, const char* name, LONG* status = nullptr) {
        // The buffer starts as 65,535 NULs. The result is cut at the first NUL within the returned
        // size, so the stored terminator is dropped. Any error gives an empty string and is
        // reported only through status.
        std::string buffer(65535, '\0');
        DWORD size = static_cast<DWORD>(buffer.size()), type = 0;
        LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
        if (status) *status = rc;
        if (rc != ERROR_SUCCESS) return {};
        return buffer.substr(0, strnlen(buffer.data(), size));
    }
};

// Each value has quotes, backslashes, non-ASCII bytes, nothing at all, or control characters, so
// all of them must survive the escaping in registry.reg. Every value overwrites the one before it.
TEST_F(Registry, StringsRoundTripWithQuotesBackslashesAndKorean) {
    HKEY key = Create();
    const std::string values[] = {
        "/opt/lumetra/lib",
        "C:\\Program Files\\HNC\\HwpView.exe",
        "say \"hi\" \\\" end\\",
        "한글 뷰어 경로/보고서.hwp",
        "",
        "line\nbreak\tand\rcontrol",
    };
    for (const std::string& value : values) {
        ASSERT_EQ(SetString(key, "HwpvwPath", value), ERROR_SUCCESS);
        EXPECT_EQ(GetString(key, "HwpvwPath"), value);
    }
    RegCloseKey(key);
    // Another handle (and a fresh read of the file) sees the last value.
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &again), ERROR_SUCCESS);
    // This is read through a fresh handle opened after the close, so it must come back as the last
    // value written, the one with control characters.
    EXPECT_EQ(GetString(again, "HwpvwPath"), values[5]);
    RegCloseKey(again);
}

TEST_F(Registry, TypesSizesAndMoreData) {
    HKEY key = Create();
    ASSERT_EQ(SetDword(key, "Ask Name", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "PSFileName", "/root/windows/temp.ps"), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // With null data, only the type and size are reported. A DWORD is 4 bytes.
    ASSERT_EQ(RegQueryValueExA(key, "Ask Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    DWORD number = 0;
    size = sizeof number;
    ASSERT_EQ(RegQueryValueExA(key, "Ask Name", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 1u);

    // Size-only query of a string counts its NUL.
    size = 0;
    ASSERT_EQ(RegQueryValueExA(key, "PSFileName", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // "/root/windows/temp.ps" has 21 characters. It was stored without a NUL, yet the size counts
    // one: 21 + 1 = 22.
    EXPECT_EQ(size, 22u);
    char small[8];
    memset(small, 'x', sizeof small);
    size = sizeof small;
    // An 8-byte buffer is too small for 22 bytes. The call returns ERROR_MORE_DATA, sets size to
    // the 22 bytes needed and writes nothing into the buffer.
    EXPECT_EQ(RegQueryValueExA(key, "PSFileName", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 22u);
    EXPECT_EQ(small[0], 'x');  // untouched
    char exact[22];
    size = sizeof exact;
    ASSERT_EQ(RegQueryValueExA(key, "PSFileName", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(exact, "/root/windows/temp.ps");

    // A byte count with the NUL, or with bytes after it, stores the same string.
    const char withNul[] = "abc\0junk";
    // sizeof withNul is 9: "abc", NUL, "junk", NUL. Only the text before the first NUL is kept, so
    // the stored size is "abc" plus NUL, which is 4.
    ASSERT_EQ(RegSetValueExA(key, "S", 0, REG_SZ, reinterpret_cast<const BYTE*>(withNul), sizeof withNul),
              ERROR_SUCCESS);
    size = 0;
    RegQueryValueExA(key, "S", nullptr, nullptr, nullptr, &size);
    EXPECT_EQ(size, 4u);

    // Binary data and a short DWORD.
    const BYTE bytes[] = {0, 1, 0xfe, 0xff};
    ASSERT_EQ(RegSetValueExA(key, "B", 0, REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);
    BYTE back[4] = {};
    size = sizeof back;
    ASSERT_EQ(RegQueryValueExA(key, "B", nullptr, &type, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(memcmp(back, bytes, 4), 0);
    // A REG_DWORD needs 4 bytes. A 2-byte source is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(RegSetValueExA(key, "D", 0, REG_DWORD, bytes, 2), ERROR_INVALID_PARAMETER);
    // Any other type keeps its number and bytes (11 is written as hex(b)).
    ASSERT_EQ(RegSetValueExA(key, "Q", 0, 11, bytes, sizeof bytes), ERROR_SUCCESS);
    size = sizeof back;
    ASSERT_EQ(RegQueryValueExA(key, "Q", nullptr, &type, back, &size), ERROR_SUCCESS);
    // Type 11 has no special handling here; its number and its 4 bytes come back as they were
    // stored.
    EXPECT_EQ(type, 11u);
    EXPECT_EQ(size, 4u);
    RegCloseKey(key);
}

TEST_F(Registry, MissingKeysAndValues) {
    HKEY key = nullptr;
    // A failed open of a key that does not exist sets the out handle to null.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    key = Create();
    LONG status = 0;
    GetString(key, "GSLibPath", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "GSLibPath"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(SetString(key, "GSLibPath", "x"), ERROR_SUCCESS);
    // Deleting with a lower-case name removes the value stored as "GSLibPath", because value names
    // ignore case.
    EXPECT_EQ(RegDeleteValueA(key, "gslibpath"), ERROR_SUCCESS);
    GetString(key, "GSLibPath", &status);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    // A leading backslash, or an empty part between two backslashes, gives ERROR_BAD_PATHNAME
    // rather than a not-found error.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\SOFTWARE", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A\\\\B", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    HKEY key = Create("SOFTWARE\\Talveron\\Lumetra Ver");
    DWORD disposition = 0;
    HKEY same = nullptr;
    // A different case and a trailing backslash still reach the key created above, which the
    // disposition REG_OPENED_EXISTING_KEY confirms.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\TALVERON\\lumetra ver\\", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &same, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(SetString(key, "GSFontPath", "/fonts"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(same, "gsfontpath", "/other"), ERROR_SUCCESS);  // the same value
    EXPECT_EQ(GetString(key, "GSFONTPATH"), "/other");
    RegCloseKey(key);
    RegCloseKey(same);
    std::string text = testsupport::ReadFile(RootFile("registry.reg"));
    // The file keeps the key's first spelling and the value name's first spelling, "GSFontPath",
    // but the data is the last one written through the other handle.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talveron\\Lumetra Ver]\n\"GSFontPath\"=\"/other\"\n"),
              std::string::npos)
        << text;
}

// Access is a property of the handle. A KEY_QUERY_VALUE handle cannot set or delete a value, and
// the value keeps the data written by the earlier full-access handle.
TEST_F(Registry, AccessRightsOfTheHandle) {
    HKEY writer = Create();
    ASSERT_EQ(SetString(writer, "V", "1"), ERROR_SUCCESS);
    RegCloseKey(writer);
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &reader), ERROR_SUCCESS);
    EXPECT_EQ(SetString(reader, "V", "2"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(reader, "V"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetString(reader, "V"), "1");
    RegCloseKey(reader);
}

TEST_F(Registry, DefaultValuesAndClassesRoot) {
    HKEY ext = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ".pptx", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &ext, nullptr),
              ERROR_SUCCESS);
    // A null name and an empty name both mean the key's default value, which registry.reg writes
    // as @= under a HKEY_CLASSES_ROOT section.
    ASSERT_EQ(SetString(ext, nullptr, "PowerPoint.Show.12"), ERROR_SUCCESS);
    EXPECT_EQ(GetString(ext, ""), "PowerPoint.Show.12");
    RegCloseKey(ext);
    std::string text = testsupport::ReadFile(RootFile("registry.reg"));
    EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\.pptx]\n@=\"PowerPoint.Show.12\"\n"), std::string::npos) << text;
}

TEST_F(Registry, ReadsAHandWrittenFile) {
    // The file written by hand uses CRLF, a comment, a hex line continued with a trailing
    // backslash, a hex(2) string and a dword. A garbage line and two dwords that do not parse are
    // among the lines.
    testsupport::WriteFile(RootFile("registry.reg"),
                           "REGEDIT4\r\n"
                           "\r\n"
                           "; written by hand\r\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\HNC\\Shared\\Fonts]\r\n"
                           "\"Font Path\"=\"/hnc/fonts/\"\r\n"
                           "\"Bytes\"=hex:01,02,\\\r\n"
                           "  03\r\n"
                           "\"Expand\"=hex(2):41,42,00\r\n"
                           "\"Number\"=dword:0000ff01\r\n"
                           "garbage line\r\n"
                           "\"Broken\"=dword:xyz\r\n"
                           "\"Negative\"=dword:-1\r\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\HNC\\Shared\\Fonts", 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(GetString(key, "Font Path"), "/hnc/fonts/");
    // The hex(2) bytes 41,42,00 read back as the string "AB".
    EXPECT_EQ(GetString(key, "Expand"), "AB");
    BYTE bytes[8];
    DWORD size = sizeof bytes, type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "Bytes", nullptr, &type, bytes, &size), ERROR_SUCCESS);
    // The continued line joins into three bytes, 01 02 03.
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(bytes[2], 3);
    DWORD number = 0;
    size = 4;
    ASSERT_EQ(RegQueryValueExA(key, "Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 0xff01u);
    size = 4;
    // Dwords that do not parse are dropped, so those names are not found. The good values read
    // above still load.
    EXPECT_EQ(RegQueryValueExA(key, "Broken", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(key, "Negative", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

}  // namespace

namespace {

// Uses its own fixture name, so tests of leftover write files stay apart from the main registry
// tests.
class RegistryAfterACrash : public coretest::PlatformRootTest {};

TEST_F(RegistryAfterACrash, HalfWrittenSiblingIsIgnoredAndReplaced) {
    // A writer that died before its rename leaves only the sibling behind.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talveron\\Lumetra Ver", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Stands for a half-written registry.reg.new left next to the file. It is created after the
    // key exists and before the value write.
    testsupport::WriteFile(RootFile("registry.reg.new"), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTW");
    DWORD zero = 0, size = sizeof zero;
    ASSERT_EQ(RegSetValueExA(key, "Ask Name", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4),
              ERROR_SUCCESS);
    DWORD back = 1;
    EXPECT_EQ(RegQueryValueExA(key, "Ask Name", nullptr, nullptr, reinterpret_cast<BYTE*>(&back), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(back, 0u);
    // The write succeeds and reads back 0, so the broken sibling was not loaded. After the write,
    // the sibling no longer exists.
    EXPECT_FALSE(testsupport::FileExists(RootFile("registry.reg.new")));
    RegCloseKey(key);
}

}  // namespace
