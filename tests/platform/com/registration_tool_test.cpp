// Registration of the automation servers by the set-up scripts' tool.
#include "com_test_support.h"

namespace {

// Runs the platform tool with one command and returns its exit code and output.
testsupport::ProcessResult RunTool(const std::string& command) {
    return testsupport::RunProcess({LUMETRA_PLATFORM_TOOL, command});
}

// Registration is visible through whether CLSIDFromProgID can resolve the progId.
bool WordRegistered() {
    CLSID id;
    return SUCCEEDED(CLSIDFromProgID(u"Word.Application", &id));
}

}  // namespace

TEST_F(ComTest, ToolRegistersTheServersOnlyWithLibreOffice) {
    // Pointing the office program variable at a path that does not exist must make registration
    // refuse, exit 1 and register nothing.
    setenv("LUMETRA_OFFICE_PROGRAM", root_.file("no-such-office").c_str(), 1);
    auto refused = RunTool("com-register");
    EXPECT_EQ(1, refused.exitCode);
    EXPECT_NE(std::string::npos, refused.err.find("LibreOffice is not installed")) << refused.err;
    EXPECT_FALSE(WordRegistered());

    unsetenv("LUMETRA_OFFICE_PROGRAM");
    EXPECT_EQ(0, RunTool("com-register").exitCode);
    EXPECT_TRUE(WordRegistered());
    // reg-get with "@" reads the default value of the key, here the CLSID registered for the
    // progId.
    EXPECT_EQ("{68416D7B-8FAB-4797-A076-EB8D8CFAF9B9}\n",
              testsupport::RunProcess({LUMETRA_PLATFORM_TOOL, "reg-get", "HKCR\\Excel.Application\\CLSID", "@"}).out);

    EXPECT_EQ(0, RunTool("com-unregister").exitCode);
    EXPECT_FALSE(WordRegistered());
    // An extra argument is a usage error, exit 2.
    EXPECT_EQ(2, testsupport::RunProcess({LUMETRA_PLATFORM_TOOL, "com-register", "extra"}).exitCode);
}
