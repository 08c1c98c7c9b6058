// The lumetra-platform tool of the set-up scripts.
#include <gtest/gtest.h>

#include <string>

#include "platform_test_support.h"
#include "test_support.h"
#include "windows.h"

namespace {

using testsupport::RunProcess;

class Tool : public coretest::PlatformRootTest {
protected:
    // Prepends the tool's path so that each call reads like a command line; args is taken by value
    // for that insert.
    testsupport::ProcessResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), LUMETRA_PLATFORM_TOOL);
        return RunProcess(args);
    }
};

// The full hive name; the second reg-set uses the short HKLM form for the same key, so both must
// be accepted.
const char kKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Talveron\\Lumetra Ver";

TEST_F(Tool, WritesWhatTheProgramsRead) {
    EXPECT_EQ(Run({"reg-set", kKey, "GSLibPath", "sz", "/opt/제품 \"lib\""}).exitCode, 0);
    EXPECT_EQ(Run({"reg-set", "HKLM\\SOFTWARE\\Talveron\\Lumetra Ver", "Ask Name", "dword", "0x10"}).exitCode, 0);
    EXPECT_EQ(Run({"profile-set", "windows", "device", "Lumetra,winspool,LMPRT:"}).exitCode, 0);

    HKEY key = nullptr;
    // Reading back through the registry and profile calls checks that the tool writes where
    // programs look, and that a non-ASCII value with spaces and quotes passes through intact.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talveron\\Lumetra Ver", 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    char text[256];
    DWORD size = sizeof text;
    ASSERT_EQ(RegQueryValueExA(key, "GSLibPath", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "/opt/제품 \"lib\"");
    RegCloseKey(key);
    char device[64];
    GetProfileStringA("windows", "device", "", device, sizeof device);
    EXPECT_STREQ(device, "Lumetra,winspool,LMPRT:");

    // The names asked for differ in case from those written, so value, section and key names match
    // without regard to case; the dword given as 0x10 is printed in decimal as 16.
    EXPECT_EQ(Run({"reg-get", kKey, "gslibpath"}).out, "/opt/제품 \"lib\"\n");
    EXPECT_EQ(Run({"reg-get", kKey, "Ask Name"}).out, "16\n");
    EXPECT_EQ(Run({"profile-get", "Windows", "Device"}).out, "Lumetra,winspool,LMPRT:\n");
    // With no key named, profile-get lists the section's key names, one per line.
    EXPECT_EQ(Run({"profile-get", "windows"}).out, "device\n");
    EXPECT_EQ(Run({"reg-delete", kKey, "Ask Name"}).exitCode, 0);
    EXPECT_EQ(Run({"reg-get", kKey, "Ask Name"}).exitCode, 1);
    EXPECT_EQ(Run({"root"}).out, root_.path() + "\n");
}

// Exit codes: 0 for help and success, 2 for no command, an unparsable number or an unknown type,
// and 1 for a well-formed request that fails, such as an unsupported hive or a missing value.
TEST_F(Tool, UsageAndFailures) {
    auto help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("reg-set KEY NAME"), std::string::npos);
    EXPECT_EQ(Run({}).exitCode, 2);
    EXPECT_EQ(Run({"reg-set", kKey, "X", "dword", "not-a-number"}).exitCode, 2);
    EXPECT_EQ(Run({"reg-set", kKey, "X", "qword", "1"}).exitCode, 2);
    EXPECT_EQ(Run({"reg-set", "HKEY_USERS\\X", "X", "sz", "1"}).exitCode, 1);
    EXPECT_EQ(Run({"reg-get", kKey, "Missing"}).exitCode, 1);
    EXPECT_EQ(Run({"profile-get", "windows", "missing"}).exitCode, 1);
}

}  // namespace
