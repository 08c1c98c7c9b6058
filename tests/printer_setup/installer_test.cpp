// The installer's code, run in this process over a temporary platform root,
// with the spooler's seam failing chosen calls on purpose.
#include <gtest/gtest.h>

#include <string>

#include "installer.h"
#include "installer_test_support.h"
#include "lumetra_testseam.h"

using namespace printer_setup;

namespace {

// Every test runs over SpoolTest's temporary platform root. Both seams and the global buffer flag
// are reset on the way in and on the way out, so counts, armed failures and answered boxes from
// one test cannot reach the next.
class InstallerTest : public SpoolTest {
protected:
    void SetUp() override {
        SpoolTest::SetUp();
        lumetra::testseam::Enable();
        lumetra::testseam::Reset();
        // g_enumBufferFails is read by LockEnumBuffer in test_enum_buffer.cpp; left true, every
        // later enumeration would see an out-of-memory buffer.
        g_enumBufferFails = false;
    }
    void TearDown() override {
        g_enumBufferFails = false;
        lumetra::testseam::Reset();
        SpoolTest::TearDown();
    }

    // RunPrinterSetup, with what it printed on the standard output.
    static int Run(const char* commandLine, std::string* out = nullptr) {
        // Output is always collected, even when out is null, so the capture is closed before
        // returning.
        testing::internal::CaptureStdout();
        int result = RunPrinterSetup(commandLine);
        std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return result;
    }

    // Calls the install steps directly with the NT spooler names, skipping command-line parsing,
    // so a test sees the sequence's negative codes. RunPrinterSetup itself returns 1 in the
    // missing-port case, as the program test shows.
    static int InstallSequence(const char* printerName) {
        const SpoolerNames& n = kNtNames;
        return InstallVirtualPrinter(n.monitorName, n.monitorLibrary, printerName, n.driverName,
                                     n.driverFile, n.dataFile, n.configFile, n.portName);
    }

    static const std::vector<lumetra::testseam::ShownBox>& Boxes() {
        return lumetra::testseam::ShownMessageBoxes();
    }
};

}  // namespace

TEST_F(InstallerTest, CleanInstallRegistersMonitorPortDriverAndPrinter) {
    EXPECT_EQ(Run("-i Lumetra"), 1);
    EXPECT_EQ(MonitorNames(), Names{"Lumetra Port Monitor"});
    EXPECT_EQ(PortNames(), Names{"LMPRT:"});
    EXPECT_EQ(DriverNames(), Names{"Lumetra"});
    EXPECT_EQ(PrinterNames(), Names{"Lumetra"});
    // One AddPortA call: the port appears only after the monitor has been registered.
    EXPECT_EQ(LumetraSpoolSeam_Calls("AddPortA"), 1u);  // the port came from the monitor

    // Each of the three enumerations below is given this same scratch, and every result is checked
    // before the next enumeration is made.
    std::vector<std::max_align_t> scratch;
    auto monitors = EnumerateAll<MONITOR_INFO_2A>(
        [](LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c) {
            return EnumMonitorsA(nullptr, 2, b, cb, n, c);
        },
        scratch);
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_STREQ(monitors[0].pDLLName, "LXMonNT.dll");

    auto drivers = EnumerateAll<DRIVER_INFO_3A>(
        [](LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c) {
            return EnumPrinterDriversA(nullptr, nullptr, 3, b, cb, n, c);
        },
        scratch);
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].cVersion, 4u);
    EXPECT_STREQ(drivers[0].pDriverPath, "pscript5.dll");
    EXPECT_STREQ(drivers[0].pDataFile, "Lumetrix.ppd");
    EXPECT_STREQ(drivers[0].pConfigFile, "ps5ui.dll");
    EXPECT_EQ(drivers[0].pHelpFile, nullptr);
    EXPECT_EQ(drivers[0].pDependentFiles, nullptr);
    EXPECT_EQ(drivers[0].pDefaultDataType, nullptr);

    auto printers = EnumerateAll<PRINTER_INFO_2A>(
        [](LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c) {
            return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, b, cb, n, c);
        },
        scratch);
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_STREQ(printers[0].pPortName, "LMPRT:");
    EXPECT_STREQ(printers[0].pDriverName, "Lumetra");
    EXPECT_STREQ(printers[0].pPrintProcessor, "WinPrint");
    EXPECT_STREQ(printers[0].pDatatype, "RAW");
    EXPECT_EQ(printers[0].Attributes, 0x42u);
    EXPECT_EQ(printers[0].pComment, nullptr);
    EXPECT_TRUE(Boxes().empty());

    // The converter's installation test: the printer opens by name.
    HANDLE h = nullptr;
    // Opening the printer by name is the check the converter makes to see that installation
    // succeeded.
    ASSERT_TRUE(OpenPrinterA("Lumetra", &h, nullptr));
    ClosePrinter(h);
}

TEST_F(InstallerTest, InstallingAgainKeepsMonitorAndDriverAndAddsThePrinterAnew) {
    ASSERT_EQ(Run("-i Lumetra"), 1);
    // Counts are cleared so that only the second run is measured. The second run finds monitor and
    // driver and skips adding them, but it deletes the printer and adds it again, so the list
    // still holds a single name.
    LumetraSpoolSeam_Reset();
    EXPECT_EQ(Run("-i Lumetra"), 1);
    EXPECT_EQ(LumetraSpoolSeam_Calls("AddMonitorA"), 0u);
    EXPECT_EQ(LumetraSpoolSeam_Calls("AddPrinterDriverA"), 0u);
    EXPECT_EQ(LumetraSpoolSeam_Calls("DeletePrinter"), 1u);
    EXPECT_EQ(LumetraSpoolSeam_Calls("AddPrinterA"), 1u);
    EXPECT_EQ(MonitorNames(), Names{"Lumetra Port Monitor"});
    EXPECT_EQ(PortNames(), Names{"LMPRT:"});
    EXPECT_EQ(DriverNames(), Names{"Lumetra"});
    EXPECT_EQ(PrinterNames(), Names{"Lumetra"});
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(InstallerTest, WithoutANameNoPrinterIsTouched) {
    // In each of these lines nothing remains from the fourth character on, so no printer call is
    // made. Monitor, port and driver are still installed, and the run returns 1.
    for (const char* line : {"-i", "-i ", "-iX"}) {
        LumetraSpoolSeam_Reset();
        EXPECT_EQ(Run(line), 1) << line;
        EXPECT_EQ(LumetraSpoolSeam_Calls("EnumPrintersA"), 0u) << line;
        EXPECT_EQ(LumetraSpoolSeam_Calls("OpenPrinterA"), 0u) << line;
        EXPECT_EQ(LumetraSpoolSeam_Calls("AddPrinterA"), 0u) << line;
        EXPECT_EQ(LumetraSpoolSeam_Calls("DeletePrinter"), 0u) << line;
    }
    EXPECT_EQ(MonitorNames(), Names{"Lumetra Port Monitor"});
    EXPECT_EQ(PortNames(), Names{"LMPRT:"});
    EXPECT_EQ(DriverNames(), Names{"Lumetra"});
    EXPECT_TRUE(PrinterNames().empty());
}

TEST_F(InstallerTest, TheNameStartsAtTheFourthCharacter) {
    // The third character is never examined. "-iXYZW" gives "YZW", "-install" keeps "stall ...",
    // and a doubled blank leaves one blank at the front of the name. Each printer is uninstalled
    // by the same name before the next case, so the list holds one name at a time.
    struct Case {
        const char* line;
        const char* printer;
    } cases[] = {
        {"-iXYZW", "YZW"},
        {"-install Lumetra", "stall Lumetra"},
        {"-i  Two", " Two"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Run(c.line), 1);
        EXPECT_EQ(PrinterNames(), Names{c.printer}) << c.line;
        ASSERT_EQ(Run((std::string("-u ") + c.printer).c_str()), 1);
        EXPECT_TRUE(PrinterNames().empty()) << c.line;
    }
}

TEST_F(InstallerTest, AnyOtherCommandLineIsRefusedAndChangesNothing) {
    // Three characters plus 512 make a 515-character line, which is refused. The other lines are
    // refused because of an upper-case flag, an unknown flag, emptiness, a missing dash, a bare
    // dash or a leading blank; each prints "Invalid argument" and returns -1.
    std::string tooLong = "-i " + std::string(512, 'n');
    for (const char* line : {"-I", "-I Lumetra", "-x", "", "i", "-", "-U Lumetra", " -i Lumetra",
                             tooLong.c_str()}) {
        std::string out;
        EXPECT_EQ(Run(line, &out), -1) << line;
        EXPECT_EQ(out, "Invalid argument\n") << line;
    }
    EXPECT_EQ(RunPrinterSetup(nullptr), -1);
    // No spooler.ini and no EnumMonitorsA call show that refusal comes before the spooler is
    // touched.
    EXPECT_FALSE(testsupport::FileExists(Root() + "/spool/spooler.ini"));
    EXPECT_EQ(LumetraSpoolSeam_Calls("EnumMonitorsA"), 0u);
}

TEST_F(InstallerTest, UninstallRemovesWhatIsThereAndIgnoresTheRest) {
    // Even with nothing installed, monitor deletion is still attempted once and the run returns 1.
    EXPECT_EQ(Run("-u Lumetra"), 1);  // nothing installed: every step fails quietly
    EXPECT_EQ(LumetraSpoolSeam_Calls("DeleteMonitorA"), 1u);

    ASSERT_EQ(Run("-i Lumetra"), 1);
    // Without a name the printer stays, and so do the driver, port and
    // monitor it uses.
    EXPECT_EQ(Run("-u"), 1);
    EXPECT_EQ(PrinterNames(), Names{"Lumetra"});
    EXPECT_EQ(DriverNames(), Names{"Lumetra"});

    // With the name given, every item goes, and the monitor is removed last of the four checked.
    EXPECT_EQ(Run("-u Lumetra"), 1);
    EXPECT_TRUE(PrinterNames().empty());
    EXPECT_TRUE(DriverNames().empty());
    EXPECT_TRUE(PortNames().empty());
    EXPECT_TRUE(MonitorNames().empty());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(InstallerTest, MissingPortIsReportedAndNoPrinterAdded) {
    // Another port exists, but the monitor offers none.
    std::filesystem::create_directories(Root() + "/spool");
    testsupport::WriteFile(Root() + "/spool/spooler.ini",
                           "[Monitor]\nName=Local Port\nLibrary=localspl.dll\n"
                           "[Port]\nName=FILE:\nMonitor=Local Port\n");
    LumetraSpoolSeam_Fail("AddPortA", 0, ERROR_MOD_NOT_FOUND);
    lumetra::testseam::AnswerMessageBox(IDOK);
    EXPECT_EQ(InstallSequence("Lumetra"), -105);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Printer Port does not exist!");
    EXPECT_EQ(Boxes()[0].caption, "QVR");
    EXPECT_EQ(Boxes()[0].flags, static_cast<UINT>(MB_OK));
    EXPECT_EQ(Boxes()[0].owner, nullptr);
    EXPECT_EQ(LumetraSpoolSeam_Calls("AddPrinterA"), 0u);
    EXPECT_TRUE(PrinterNames().empty());
}

// With no port at all the lookup fails rather than finding nothing: the
// printer is tried, and the spooler refuses it.
TEST_F(InstallerTest, NoPortsAtAllShowNoBox) {
    // Compared with the test above, the port list here is empty, and LookupPort fails on an empty
    // list (kSpoolerFailed). No box is shown, AddPrinterA is tried once, and -105 comes from the
    // spooler's refusal.
    LumetraSpoolSeam_Fail("AddPortA", 0, ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(InstallSequence("Lumetra"), -105);
    EXPECT_EQ(LumetraSpoolSeam_Calls("AddPrinterA"), 1u);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(PrinterNames().empty());
}

TEST_F(InstallerTest, LookupsAnswerFoundAndNotFound) {
    // A clean spooler: nothing found; the port lookup fails on an empty list.
    EXPECT_EQ(LookupMonitor("Lumetra Port Monitor"), kNotFound);
    EXPECT_EQ(LookupPrinterDriver("Lumetra"), kNotFound);
    EXPECT_EQ(LookupPrinter("Lumetra", false), kNotFound);
    EXPECT_EQ(LookupPrinter("Lumetra", true), kNotFound);
    EXPECT_EQ(LookupPort("LMPRT:"), kSpoolerFailed);
    // The driver size query reported zero, so the buffer-filling second call was never made.
    EXPECT_EQ(LumetraSpoolSeam_Calls("EnumPrinterDriversA"), 1u);  // size 0: no second call

    InstallAll("Lumetra");
    // Names match whatever their case, as the upper-case monitor and lower-case driver and port
    // show.
    EXPECT_EQ(LookupMonitor("LUMETRA PORT MONITOR"), kFound);
    EXPECT_EQ(LookupPrinterDriver("lumetra"), kFound);
    EXPECT_EQ(LookupPrinter("Lumetra", false), kFound);
    EXPECT_EQ(LookupPort("lmprt:"), kFound);
    EXPECT_EQ(LookupMonitor("Other"), kNotFound);
    EXPECT_EQ(LookupPrinterDriver("Other"), kNotFound);
    EXPECT_EQ(LookupPrinter("Other", true), kNotFound);
    EXPECT_EQ(LookupPort("LPT1:"), kNotFound);

    // Found with the delete flag: deleted.
    EXPECT_EQ(LookupPrinter("Lumetra", true), kNotFound);
    EXPECT_TRUE(PrinterNames().empty());
}

TEST_F(InstallerTest, LookupsReportFailures) {
    InstallAll("Lumetra");
    // passCalls is how many calls to the failing function succeed first: 1 lets the size query
    // pass and fails the fill, 0 fails the very first call. noMemory makes LockEnumBuffer return
    // null.
    struct Case {
        const char* label;
        int (*lookup)();
        const char* failing;  // the spooler call made to fail, or null
        DWORD passCalls;
        bool noMemory;
        int expected;
    } cases[] = {
        {"monitor, memory", [] { return LookupMonitor("Lumetra Port Monitor"); }, nullptr, 0, true,
         kNoMemory},
        {"driver, memory", [] { return LookupPrinterDriver("Lumetra"); }, nullptr, 0, true,
         kNoMemory},
        {"printer, memory", [] { return LookupPrinter("Lumetra", true); }, nullptr, 0, true,
         kNoMemory},
        {"port, memory", [] { return LookupPort("LMPRT:"); }, nullptr, 0, true, kNoMemory},
        {"monitor, enumeration", [] { return LookupMonitor("Lumetra Port Monitor"); },
         "EnumMonitorsA", 1, false, kSpoolerFailed},
        {"driver, enumeration", [] { return LookupPrinterDriver("Lumetra"); },
         "EnumPrinterDriversA", 1, false, kSpoolerFailed},
        {"printer, enumeration", [] { return LookupPrinter("Lumetra", true); }, "EnumPrintersA", 1,
         false, kSpoolerFailed},
        {"port, enumeration", [] { return LookupPort("LMPRT:"); }, "EnumPortsA", 1, false,
         kSpoolerFailed},
        // A failed size query reports no size: nothing is installed.
        {"printer, size query", [] { return LookupPrinter("Lumetra", false); }, "EnumPrintersA", 0,
         false, kNotFound},
        {"printer, not opened", [] { return LookupPrinter("Lumetra", true); }, "OpenPrinterA", 0,
         false, kNotOpened},
        {"printer, not deleted", [] { return LookupPrinter("Lumetra", true); }, "DeletePrinter", 0,
         false, kNotDeleted},
    };
    for (const auto& c : cases) {
        // The seam is reset again before PrinterNames, which enumerates too, so the armed failure
        // cannot spoil that check. The printer remaining in every case shows that no failed lookup
        // removed it.
        LumetraSpoolSeam_Reset();
        if (c.failing) LumetraSpoolSeam_Fail(c.failing, c.passCalls, ERROR_ACCESS_DENIED);
        g_enumBufferFails = c.noMemory;
        EXPECT_EQ(c.lookup(), c.expected) << c.label;
        g_enumBufferFails = false;
        LumetraSpoolSeam_Reset();
        EXPECT_EQ(PrinterNames(), Names{"Lumetra"}) << c.label;  // still there
    }
    // The handle of a printer that could not be deleted is closed all the same.
    LumetraSpoolSeam_Reset();
    // Even when DeletePrinter fails, the opened handle is closed exactly once.
    LumetraSpoolSeam_Fail("DeletePrinter", 0, ERROR_ACCESS_DENIED);
    EXPECT_EQ(LookupPrinter("Lumetra", true), kNotDeleted);
    EXPECT_EQ(LumetraSpoolSeam_Calls("ClosePrinter"), 1u);
}

TEST_F(InstallerTest, InstallSequenceMapsEachFailure) {
    // before installs an item, and with it the size query returns a size and the failing second
    // call is reached. Without a driver, for example, the driver query returns zero and the fill
    // is never called, as the lookup test above shows.
    struct Case {
        const char* label;
        const char* before;   // command line run first, or null
        const char* failing;  // the spooler call made to fail
        DWORD passCalls;
        int expected;
        Names printersAfter;
    } cases[] = {
        {"monitor lookup", nullptr, "EnumMonitorsA", 1, -100, {}},
        {"monitor add", nullptr, "AddMonitorA", 0, -101, {}},
        {"driver lookup", "-i", "EnumPrinterDriversA", 1, -102, {}},
        {"driver add", nullptr, "AddPrinterDriverA", 0, -103, {}},
        {"printer lookup", "-i Lumetra", "EnumPrintersA", 1, -104, {"Lumetra"}},
        {"printer add", nullptr, "AddPrinterA", 0, -105, {}},
        {"printer delete", "-i Lumetra", "DeletePrinter", 0, -106, {"Lumetra"}},
        // A printer that cannot be opened for deletion is left as it is.
        {"printer open", "-i Lumetra", "OpenPrinterA", 0, 1, {"Lumetra"}},
        {"port add (result not examined)", "-i", "AddPortA", 0, 1, {"Lumetra"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts uninstalled, checked by the empty monitor list. The uninstall result is
        // not checked because uninstalling returns 1 even when there is nothing to remove.
        Run("-u Lumetra");
        ASSERT_TRUE(MonitorNames().empty());
        if (c.before) {
            ASSERT_EQ(Run(c.before), 1);
        }
        LumetraSpoolSeam_Reset();
        LumetraSpoolSeam_Fail(c.failing, c.passCalls, ERROR_ACCESS_DENIED);
        EXPECT_EQ(InstallSequence("Lumetra"), c.expected);
        LumetraSpoolSeam_Reset();
        EXPECT_EQ(PrinterNames(), c.printersAfter);
    }
    EXPECT_TRUE(Boxes().empty());
}

// Out of memory, the monitor and driver lookups count their item as
// present and the printer lookup leaves the printer alone: nothing is added
// or deleted, and the sequence still ends well.
TEST_F(InstallerTest, OutOfMemoryLookupsSkipTheirSteps) {
    ASSERT_EQ(Run("-i Lumetra"), 1);
    LumetraSpoolSeam_Reset();
    g_enumBufferFails = true;
    EXPECT_EQ(InstallSequence("Lumetra"), 1);
    g_enumBufferFails = false;
    // None of the add, open or delete calls is made while the buffer fails.
    for (const char* call : {"AddMonitorA", "AddPrinterDriverA", "OpenPrinterA", "AddPrinterA"})
        EXPECT_EQ(LumetraSpoolSeam_Calls(call), 0u) << call;
    EXPECT_EQ(PrinterNames(), Names{"Lumetra"});
}

TEST_F(InstallerTest, OnlyAWindows9xVersionWordTakesThe9xPath) {
    // The process running the tests is not on the 9x path; the words below check only the version
    // classifier.
    EXPECT_FALSE(IsWindows9x());
    EXPECT_TRUE(IsWindows9xVersion(0xC0000004u));   // 95
    EXPECT_TRUE(IsWindows9xVersion(0xC0005A04u));   // 98
    EXPECT_FALSE(IsWindows9xVersion(0x80000003u));  // Win32s on 3.x
    EXPECT_FALSE(IsWindows9xVersion(0x0A280105u));  // NT 5.1
    EXPECT_FALSE(IsWindows9xVersion(0x00000004u));  // NT 4
}
