// Registry and WIN.INI files damaged or edited by hand: reading them never
// fails badly, and the next write leaves a file that reads back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "lumetra_platform.h"
#include "platform_test_support.h"
#include "test_support.h"
#include "windows.h"

namespace {

// Text made of the pieces that matter to the two parsers.
std::string ScrambledText(std::mt19937& random) {
    using namespace std::string_view_literals;
    // The "\0"sv piece keeps the NUL as one character; a plain "\0" would give an empty view.
    static const std::string_view pieces[] = {
        "[", "]", "\"", "\\", "=", "@", "\n", "\r\n", " ", ";", "REGEDIT4", "HKEY_LOCAL_MACHINE",
        "\\SOFTWARE", "hex:", "hex(2):", "hex(1):", "dword:", "0a", ",", "ff", "-", "windows", "device", "값", "\t",
        "\0"sv,
    };
    // From 0 to 60 pieces, so some rounds write an empty file.
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1), length(0, 60);
    std::string text;
    for (size_t n = length(random); n > 0; --n) text += pieces[pick(random)];
    // About one round in seven also ends with a NUL and two bytes that are not valid UTF-8.
    if (random() % 7 == 0) text += std::string("\0\xff\x80", 3);
    return text;
}

class DamagedFiles : public coretest::PlatformRootTest {};

TEST_F(DamagedFiles, RegistryStillReadsAndWrites) {
    platform::RootDir();
    // The fixed seed gives the same 60 texts on every run, so a failure repeats.
    std::mt19937 random(20261217);
    for (int round = 0; round < 60; ++round) {
        testsupport::WriteFile(RootFile("registry.reg"), ScrambledText(random));
        HKEY key = nullptr;
        // Opening and reading may fail or succeed on damaged text; only the write and read-back
        // below must succeed.
        LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_ALL_ACCESS, &key);
        if (rc == ERROR_SUCCESS) {
            char data[64];
            DWORD size = sizeof data, type = 0;
            RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
            RegCloseKey(key);
        }
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talveron", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // Quotes, a backslash and Korean exercise the writer's escaping; the size leaves out the
        // terminator.
        const char value[] = "round \"trip\" \\ 값";
        ASSERT_EQ(RegSetValueExA(key, "V", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value - 1),
                  ERROR_SUCCESS);
        // The zeroed buffer lets the string compare work even if the value comes back without a
        // terminator.
        char back[64] = {};
        DWORD size = sizeof back;
        ASSERT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &size),
                  ERROR_SUCCESS);
        EXPECT_STREQ(back, value) << "round " << round;
        RegCloseKey(key);
    }
}

TEST_F(DamagedFiles, ProfileStillReadsAndWrites) {
    platform::RootDir();
    std::mt19937 random(1217);
    for (int round = 0; round < 60; ++round) {
        testsupport::WriteFile(RootFile("windows/win.ini"), ScrambledText(random));
        char buffer[64];
        // A null key lists the keys of the section, and a null section lists the sections; only
        // returning matters here.
        GetProfileStringA("windows", nullptr, "", buffer, sizeof buffer);
        GetProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer);
        GetProfileStringA("windows", "device", "default", buffer, sizeof buffer);
        ASSERT_TRUE(WriteProfileStringA("windows", "device", "Lumetra,winspool,LMPRT:"));
        // Section and key names are looked up without regard to case.
        GetProfileStringA("Windows", "DEVICE", "default", buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "Lumetra,winspool,LMPRT:") << "round " << round;
    }
}

}  // namespace
