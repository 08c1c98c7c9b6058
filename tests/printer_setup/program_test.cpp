// The built printer_setup program and the product set-up step that runs it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "installer_test_support.h"

namespace {

class ProgramTest : public SpoolTest {
protected:
    static testsupport::ProcessResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), PRINTER_SETUP_PROGRAM);
        return testsupport::RunProcess(args);
    }
};

}  // namespace

TEST_F(ProgramTest, InstallsAndUninstallsTheNamedPrinter) {
    auto result = Run({"-i", "Lumetra"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(PrinterNames(), Names{"Lumetra"});
    EXPECT_EQ(PortNames(), Names{"LMPRT:"});

    // The words after the program's name are joined by single blanks.
    EXPECT_EQ(Run({"-i", "Two", "Words"}).exitCode, 1);
    EXPECT_EQ(Run({"-iXYZW"}).exitCode, 1);
    EXPECT_EQ(PrinterNames(), (Names{"Lumetra", "Two Words", "YZW"}));

    EXPECT_EQ(Run({"-u", "Two", "Words"}).exitCode, 1);
    EXPECT_EQ(Run({"-uXYZW"}).exitCode, 1);
    EXPECT_EQ(Run({"-u", "Lumetra"}).exitCode, 1);
    EXPECT_TRUE(PrinterNames().empty());
    EXPECT_TRUE(MonitorNames().empty());
}

TEST_F(ProgramTest, BadCommandLinesExitWithMinusOne) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"-I"}, {"-x"}, {}, {"-I", "Lumetra"}}) {
        auto result = Run(args);
        EXPECT_EQ(result.out, "Invalid argument\n");
        EXPECT_EQ(result.exitCode, 255);  // -1 as a shell sees it
    }
    EXPECT_FALSE(testsupport::FileExists(Root() + "/spool/spooler.ini"));
}

TEST_F(ProgramTest, UninstallingNothingExitsWithOne) {
    auto result = Run({"-u", "Lumetra"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
}

// The monitor is registered, but its library has gone: it offers no port,
// so the box is shown and no printer is added.
TEST_F(ProgramTest, MissingPortShowsTheBox) {
    std::filesystem::create_directories(Root() + "/spool");
    testsupport::WriteFile(Root() + "/spool/spooler.ini",
                           "[Monitor]\nName=Lumetra Port Monitor\nLibrary=LXMonNT.dll\n"
                           "[Monitor]\nName=Local Port\nLibrary=localspl.dll\n"
                           "[Port]\nName=FILE:\nMonitor=Local Port\n");
    std::filesystem::remove(System32() + "/LXMonNT.so");
    std::string record = Root() + "/boxes.txt";
    setenv("LUMETRA_TEST_SEAM", "ok", 1);
    setenv("LUMETRA_TEST_SEAM_RECORD", record.c_str(), 1);
    auto result = Run({"-i", "Lumetra"});
    unsetenv("LUMETRA_TEST_SEAM");
    unsetenv("LUMETRA_TEST_SEAM_RECORD");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(testsupport::ReadFile(record),
              "owner=0\tflags=0x0\tcaption=QVR\ttext=Printer Port does not exist!\tanswer=1\n");
    EXPECT_TRUE(PrinterNames().empty());
    EXPECT_EQ(DriverNames(), Names{"Lumetra"});
}

// The product set-up step places the monitor and driver files and registers
// "Lumetra"; running it again changes nothing.
TEST_F(ProgramTest, SetupStepIsIdempotent) {
    testsupport::TempDir fresh;
    setenv("LUMETRA_PLATFORM_ROOT", fresh.path().c_str(), 1);
    setenv("LUMETRA_BUILD_DIR", testsupport::BinaryDir().c_str(), 1);
    std::string script = testsupport::SourceDir() + "/scripts/setup.d/10-printer.sh";
    for (int round = 0; round < 2; ++round) {
        auto result = testsupport::RunProcess({"bash", script});
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }
    unsetenv("LUMETRA_BUILD_DIR");
    for (const char* f : {"LXMonNT.so", "pscript5.dll", "ps5ui.dll", "Lumetrix.ppd"})
        EXPECT_TRUE(testsupport::FileExists(fresh.path() + "/system32/" + f)) << f;
    EXPECT_EQ(MonitorNames(), Names{"Lumetra Port Monitor"});
    EXPECT_EQ(PortNames(), Names{"LMPRT:"});
    EXPECT_EQ(DriverNames(), Names{"Lumetra"});
    EXPECT_EQ(PrinterNames(), Names{"Lumetra"});
}

// The whole road the converter relies on: after the product set-up,
// "Lumetra" is among WIN.INI's devices, and a job printed on it while a
// capture is requested lands, complete, in the file named in "PSFileName".
TEST_F(ProgramTest, JobOnTheSetUpPrinterLandsInTheCaptureFile) {
    testsupport::TempDir fresh;
    setenv("LUMETRA_PLATFORM_ROOT", fresh.path().c_str(), 1);
    setenv("LUMETRA_BUILD_DIR", testsupport::BinaryDir().c_str(), 1);
    auto setup = testsupport::RunProcess(
        {"bash", testsupport::SourceDir() + "/scripts/setup.d/10-printer.sh"});
    unsetenv("LUMETRA_BUILD_DIR");
    ASSERT_EQ(setup.exitCode, 0) << setup.err;

    // The converter finds the printer among WIN.INI's devices.
    char device[64] = {};
    GetProfileStringA("devices", "Lumetra", "", device, sizeof device);
    EXPECT_STREQ(device, "winspool,LMPRT:");

    const std::string capture = fresh.path() + "/windows/temp.ps";
    SetCaptureRequest(0, capture);
    const std::string job = "%!PS-Adobe-3.0\nshowpage\n%%EOF\n";
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA("Lumetra", &h, nullptr)) << GetLastError();
    DOC_INFO_1A doc{const_cast<LPSTR>("Report"), nullptr, const_cast<LPSTR>("RAW")};
    ASSERT_NE(StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>(job.data()), static_cast<DWORD>(job.size()),
                             &written));
    EXPECT_FALSE(MoveFileA(capture.c_str(), (capture + "t").c_str()));  // still being written
    EXPECT_TRUE(EndDocPrinter(h));
    EXPECT_TRUE(ClosePrinter(h));
    EXPECT_EQ(testsupport::ReadFile(capture), job);
}
