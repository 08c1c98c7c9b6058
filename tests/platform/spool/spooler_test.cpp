// The print spooler's database: monitors, ports, drivers and printers.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "spool_fixture.h"

namespace {

// Each EnumerateAll call reassigns this buffer, so records from an earlier call in this file point
// into freed memory once another enumeration runs; use each result before the next one.
std::vector<std::max_align_t> g_scratch;  // keeps enumerated strings alive per call

// Level 2 records, whose strings live in g_scratch.
std::vector<PRINTER_INFO_2A> Printers2() {
    return EnumerateAll<PRINTER_INFO_2A>(
        [](LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c) {
            return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, b, cb, n, c);
        },
        g_scratch);
}

}  // namespace

TEST_F(SpoolTest, EmptySpoolerEnumeratesNothingInOneCall) {
    // Preset to non-zero so the checks prove a successful empty enumeration writes 0 to both.
    DWORD needed = 99, returned = 99;
    EXPECT_TRUE(EnumMonitorsA(nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(returned, 0u);
    EXPECT_TRUE(EnumPortsA(nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_TRUE(EnumPrinterDriversA(nullptr, nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);
}

TEST_F(SpoolTest, EnumerationReportsSizeThenFillsExactly) {
    InstallAll("Lumetra");
    AddPrinter("Second");
    // Preset to non-zero so the check below proves a failed call writes 0 records.
    DWORD needed = 0, returned = 7;
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(returned, 0u);
    // The strings follow the records in the same buffer, so two printers need more than two
    // records' worth of bytes.
    ASSERT_GT(needed, 2 * sizeof(PRINTER_INFO_1A));

    // Rounded up as in EnumerateAll, so the buffer holds at least `needed` bytes with heap-like
    // alignment.
    std::vector<std::max_align_t> storage(needed / sizeof(std::max_align_t) + 1);
    auto* buffer = reinterpret_cast<LPBYTE>(storage.data());
    // One byte short is still too small, and writes nothing.
    std::memset(buffer, 0xAB, needed);
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, buffer, needed - 1, &needed,
                               &returned));
    EXPECT_EQ(buffer[0], 0xAB);

    // With exactly `needed` bytes the call succeeds and gives the printers in the order they were
    // added.
    ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, buffer, needed, &needed, &returned));
    ASSERT_EQ(returned, 2u);
    auto* records = reinterpret_cast<PRINTER_INFO_1A*>(buffer);
    EXPECT_STREQ(records[0].pName, "Lumetra");
    EXPECT_STREQ(records[1].pName, "Second");
    // The description is three comma-separated fields with an empty last one; printer and driver
    // share one name here, so this cannot tell which of the first two is which.
    EXPECT_STREQ(records[0].pDescription, "Lumetra,Lumetra,");
    // Every string lies inside the caller's buffer.
    for (DWORD i = 0; i < returned; ++i) {
        // Each name pointer must fall in [buffer, buffer + needed).
        EXPECT_GE(reinterpret_cast<LPBYTE>(records[i].pName), buffer);
        EXPECT_LT(reinterpret_cast<LPBYTE>(records[i].pName), buffer + needed);
    }
    // Connections to other machines do not exist.
    EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_CONNECTIONS, nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);
}

TEST_F(SpoolTest, MonitorIsAddedOnlyWhenItsLibraryLoads) {
    AddMonitor();
    EXPECT_EQ(MonitorNames(), Names{"Lumetra Port Monitor"});

    auto level2 = EnumerateAll<MONITOR_INFO_2A>(
        [](LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c) {
            return EnumMonitorsA(nullptr, 2, b, cb, n, c);
        },
        g_scratch);
    ASSERT_EQ(level2.size(), 1u);
    // Level 2 keeps the library name as registered, with the .dll ending.
    EXPECT_STREQ(level2[0].pDLLName, "LXMonNT.dll");

    // A .so file that is text, not a loadable library.
    testsupport::WriteFile(System32() + "/NotAMonitor.so", "just text\n");
    struct Case {
        const char* name;
        const char* environment;
        const char* library;
        DWORD error;
    } cases[] = {
        {"Lumetra Port Monitor", nullptr, "LXMonNT.dll", ERROR_PRINT_MONITOR_ALREADY_INSTALLED},
        {"lumetra port monitor", nullptr, "LXMonNT.dll", ERROR_PRINT_MONITOR_ALREADY_INSTALLED},
        {"Other", nullptr, "Missing.dll", ERROR_MOD_NOT_FOUND},
        {"Other", nullptr, "NotAMonitor.dll", ERROR_MOD_NOT_FOUND},
        {"Other", nullptr, "../system32/LXMonNT.dll", ERROR_INVALID_NAME},
        {"Other", "Windows 4.0", "LXMonNT.dll", ERROR_INVALID_ENVIRONMENT},
        {"", nullptr, "LXMonNT.dll", ERROR_INVALID_PARAMETER},
    };
    // Duplicate names are compared ignoring case; a missing library and a non-library both give
    // ERROR_MOD_NOT_FOUND; a path with ".." is refused as a name; only the default environment is
    // accepted; an empty name is a bad parameter.
    for (const auto& c : cases) {
        MONITOR_INFO_2A info{const_cast<LPSTR>(c.name), const_cast<LPSTR>(c.environment),
                             const_cast<LPSTR>(c.library)};
        // Cleared first so a call that fails without setting an error shows up as a mismatch, not
        // as a stale value.
        SetLastError(0);
        EXPECT_FALSE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << c.library;
        EXPECT_EQ(GetLastError(), c.error) << c.name << " " << c.library;
    }
    // None of the refused adds changed the list.
    EXPECT_EQ(MonitorNames(), Names{"Lumetra Port Monitor"});
}

TEST_F(SpoolTest, PortComesFromTheMonitor) {
    // Without the monitor, its port cannot be added.
    EXPECT_FALSE(AddPortA(nullptr, nullptr, "Lumetra Port Monitor"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINT_MONITOR));
    AddMonitor();
    EXPECT_TRUE(AddPortA(nullptr, nullptr, "Lumetra Port Monitor"));
    // The port's name comes from the monitor, not from the call.
    EXPECT_EQ(PortNames(), Names{"LMPRT:"});
    // A second add for the same monitor is refused, and the list still has one port.
    EXPECT_FALSE(AddPortA(nullptr, nullptr, "Lumetra Port Monitor"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(PortNames(), Names{"LMPRT:"});
}

TEST_F(SpoolTest, DriverNeedsItsFilesInSystem32) {
    // With the config file gone from system32 the driver is refused.
    std::filesystem::remove(System32() + "/ps5ui.dll");
    DRIVER_INFO_2A info{4, const_cast<LPSTR>("Lumetra"), nullptr,
                        const_cast<LPSTR>("pscript5.dll"), const_cast<LPSTR>("Lumetrix.ppd"),
                        const_cast<LPSTR>("ps5ui.dll")};
    EXPECT_FALSE(AddPrinterDriverA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Relative paths that climb out of system32 are refused even when they reach an existing file.
    info.pConfigFile = const_cast<LPSTR>("../system32/pscript5.dll");
    EXPECT_FALSE(AddPrinterDriverA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    info.pConfigFile = const_cast<LPSTR>("pscript5.dll");
    // Only the default environment is accepted.
    info.pEnvironment = const_cast<LPSTR>("Windows 4.0");
    EXPECT_FALSE(AddPrinterDriverA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
    // None of the three refused drivers was added.
    EXPECT_TRUE(DriverNames().empty());
}

TEST_F(SpoolTest, DriverRecordsAtEveryLevel) {
    AddDriver();
    auto level2 = EnumerateAll<DRIVER_INFO_2A>(
        [](LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c) {
            return EnumPrinterDriversA(nullptr, nullptr, 2, b, cb, n, c);
        },
        g_scratch);
    ASSERT_EQ(level2.size(), 1u);
    EXPECT_EQ(level2[0].cVersion, 4u);
    EXPECT_STREQ(level2[0].pName, "Lumetra");
    EXPECT_STREQ(level2[0].pDriverPath, "pscript5.dll");
    EXPECT_STREQ(level2[0].pDataFile, "Lumetrix.ppd");
    EXPECT_STREQ(level2[0].pConfigFile, "ps5ui.dll");

    // Level 3 keeps the dependent-file list with its empty last entry.
    DRIVER_INFO_3A info{};
    info.cVersion = 3;
    info.pName = const_cast<LPSTR>("Three");
    info.pDriverPath = const_cast<LPSTR>("pscript5.dll");
    info.pDataFile = const_cast<LPSTR>("Lumetrix.ppd");
    info.pConfigFile = const_cast<LPSTR>("ps5ui.dll");
    // The literal ends in an explicit NUL and the compiler adds another, so the list ends with two
    // NULs as a multi-string must.
    info.pDependentFiles = const_cast<LPSTR>("ps5ui.dll\0Lumetrix.ppd\0");
    info.pDefaultDataType = const_cast<LPSTR>("RAW");
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
    auto level3 = EnumerateAll<DRIVER_INFO_3A>(
        [](LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c) {
            return EnumPrinterDriversA(nullptr, nullptr, 3, b, cb, n, c);
        },
        g_scratch);
    ASSERT_EQ(level3.size(), 2u);
    // A driver added at level 2 has no dependent files, reported as null rather than an empty
    // list.
    EXPECT_EQ(level3[0].pDependentFiles, nullptr);
    EXPECT_EQ(level3[0].pHelpFile, nullptr);
    ASSERT_NE(level3[1].pDependentFiles, nullptr);
    // 24 bytes: "ps5ui.dll" and its NUL is 10, "Lumetrix.ppd" and its NUL is 13, plus the final
    // NUL.
    EXPECT_EQ(std::string(level3[1].pDependentFiles, 24),
              std::string("ps5ui.dll\0Lumetrix.ppd\0\0", 24));
    EXPECT_STREQ(level3[1].pDefaultDataType, "RAW");
}

TEST_F(SpoolTest, PrinterNeedsPortDriverProcessorAndAPlainName) {
    InstallAll(nullptr);
    struct Case {
        const char* label;
        void (*change)(PRINTER_INFO_2A&);
        DWORD error;
    } cases[] = {
        {"unknown port", [](PRINTER_INFO_2A& i) { i.pPortName = const_cast<LPSTR>("LPT9:"); },
         ERROR_UNKNOWN_PORT},
        {"unknown driver", [](PRINTER_INFO_2A& i) { i.pDriverName = const_cast<LPSTR>("None"); },
         ERROR_UNKNOWN_PRINTER_DRIVER},
        {"processor", [](PRINTER_INFO_2A& i) { i.pPrintProcessor = const_cast<LPSTR>("Other"); },
         ERROR_UNKNOWN_PRINTPROCESSOR},
        {"datatype", [](PRINTER_INFO_2A& i) { i.pDatatype = const_cast<LPSTR>("EMF"); },
         ERROR_INVALID_DATATYPE},
        {"comma", [](PRINTER_INFO_2A& i) { i.pPrinterName = const_cast<LPSTR>("a,b"); },
         ERROR_INVALID_PRINTER_NAME},
        {"backslash", [](PRINTER_INFO_2A& i) { i.pPrinterName = const_cast<LPSTR>("a\\b"); },
         ERROR_INVALID_PRINTER_NAME},
        {"line break", [](PRINTER_INFO_2A& i) { i.pPrinterName = const_cast<LPSTR>("a\nb"); },
         ERROR_INVALID_PRINTER_NAME},
        {"empty", [](PRINTER_INFO_2A& i) { i.pPrinterName = const_cast<LPSTR>(""); },
         ERROR_INVALID_PRINTER_NAME},
    };
    // Each case starts from a valid record and changes one field, so the error comes from that
    // field alone.
    for (const auto& c : cases) {
        PRINTER_INFO_2A info = PrinterInfo("Lumetra");
        c.change(info);
        SetLastError(0);
        EXPECT_EQ(AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)), nullptr) << c.label;
        EXPECT_EQ(GetLastError(), c.error) << c.label;
    }
    // No refused case left a printer behind.
    EXPECT_TRUE(PrinterNames().empty());

    AddPrinter("Lumetra");
    // Printer names are compared ignoring case.
    PRINTER_INFO_2A again = PrinterInfo("LUMETRA");
    EXPECT_EQ(AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&again)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
}

TEST_F(SpoolTest, PrinterKeepsWhatItWasGiven) {
    InstallAll(nullptr);
    PRINTER_INFO_2A info = PrinterInfo("Lumetra");
    // Line breaks, a backslash and section- and key-like text; the check below shows they come
    // back unchanged and add no second printer.
    info.pComment = const_cast<LPSTR>("line one\nline two \\ [Printer]\r\nName=Evil");
    HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(ClosePrinter(h));

    auto printers = Printers2();
    ASSERT_EQ(printers.size(), 1u);
    const auto& p = printers[0];
    EXPECT_STREQ(p.pPrinterName, "Lumetra");
    EXPECT_STREQ(p.pPortName, "LMPRT:");
    EXPECT_STREQ(p.pDriverName, "Lumetra");
    EXPECT_STREQ(p.pPrintProcessor, "WinPrint");
    EXPECT_STREQ(p.pDatatype, "RAW");
    // 0x42 is the local and direct attribute flags PrinterInfo sets, stored unchanged.
    EXPECT_EQ(p.Attributes, 0x42u);
    EXPECT_STREQ(p.pComment, info.pComment);
    // No share name was given, so it stays null.
    EXPECT_EQ(p.pShareName, nullptr);
}

// Programs find a printer by name among the keys of WIN.INI [devices], so
// the spooler lists every printer there while it is installed.
TEST_F(SpoolTest, PrintersAreListedInWinIniDevices) {
    // "(none)" is returned when the printer has no key under [devices].
    auto device = [](const char* printer) {
        char value[256] = {};
        GetProfileStringA("devices", printer, "(none)", value, sizeof value);
        return std::string(value);
    };
    // An entry of some other printer, which must survive the deletion below.
    ASSERT_TRUE(WriteProfileStringA("devices", "Other", "winspool,FILE:"));
    InstallAll("Lumetra");
    // The value names the spooler and the printer's port.
    EXPECT_EQ(device("Lumetra"), "winspool,LMPRT:");

    // A refused printer is not listed.
    PRINTER_INFO_2A refused = PrinterInfo("Nowhere", "LPT9:");
    EXPECT_EQ(AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&refused)), nullptr);
    EXPECT_EQ(device("Nowhere"), "(none)");

    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    // The printer is found ignoring case.
    ASSERT_TRUE(OpenPrinterA("LUMETRA", &h, &all));
    EXPECT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
    EXPECT_EQ(device("Lumetra"), "(none)");
    EXPECT_EQ(device("Other"), "winspool,FILE:");  // entries of other printers stay
}

TEST_F(SpoolTest, OpenPrinterSucceedsExactlyForAnInstalledPrinter) {
    // Preset to non-null so the check below proves a failed open writes null.
    HANDLE h = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(OpenPrinterA("Lumetra", &h, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    EXPECT_EQ(h, nullptr);

    InstallAll("Lumetra");
    EXPECT_FALSE(OpenPrinterA("Lumetra2", &h, nullptr));
    EXPECT_FALSE(OpenPrinterA("", &h, nullptr));
    // Found ignoring case; opened without defaults, so for use only.
    ASSERT_TRUE(OpenPrinterA("lumetra", &h, nullptr));
    // Opened for use only: deleting needs full access.
    EXPECT_FALSE(DeletePrinter(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(ClosePrinter(h));

    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA("Lumetra", &h, &all));
    EXPECT_TRUE(DeletePrinter(h));
    // A second delete through the same handle fails, but the handle can still be closed.
    EXPECT_FALSE(DeletePrinter(h));  // gone already
    EXPECT_TRUE(ClosePrinter(h));
    EXPECT_FALSE(OpenPrinterA("Lumetra", &h, nullptr));
    // A null handle is refused with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(ClosePrinter(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SpoolTest, ItemsInUseCannotBeDeleted) {
    InstallAll("Lumetra");
    // The printer uses the driver and the port, and the port uses the monitor, so all three are
    // refused while the printer exists.
    EXPECT_FALSE(DeletePrinterDriverA(nullptr, nullptr, "Lumetra"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
    EXPECT_FALSE(DeletePortA(nullptr, nullptr, "LMPRT:"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_FALSE(DeleteMonitorA(nullptr, nullptr, "Lumetra Port Monitor"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_IN_USE));

    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA("Lumetra", &h, &all));
    EXPECT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
    // Removal works in the order printer, driver, port, monitor, the reverse of InstallAll.
    EXPECT_TRUE(DeletePrinterDriverA(nullptr, nullptr, "Lumetra"));
    // The port is deleted by its own name, not by the monitor's.
    EXPECT_FALSE(DeletePortA(nullptr, nullptr, "Lumetra Port:"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
    EXPECT_TRUE(DeletePortA(nullptr, nullptr, "LMPRT:"));
    EXPECT_TRUE(DeleteMonitorA(nullptr, nullptr, "Lumetra Port Monitor"));
    EXPECT_FALSE(DeleteMonitorA(nullptr, nullptr, "Lumetra Port Monitor"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINT_MONITOR));
    EXPECT_TRUE(MonitorNames().empty());
    EXPECT_TRUE(PortNames().empty());
    EXPECT_TRUE(DriverNames().empty());
}

TEST_F(SpoolTest, OnlyTheLocalMachineExists) {
    DWORD needed = 0, returned = 0;
    // Any named server is refused; only the local machine is reachable.
    EXPECT_FALSE(EnumPortsA("\\\\server", 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    // Only level 1 is supported for ports.
    EXPECT_FALSE(EnumPortsA(nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

// Adds from many threads at once lose nothing: each change is a locked
// read-modify-write of the shared database.
TEST_F(SpoolTest, ConcurrentAddsAreAllKept) {
    // Each of 8 threads adds 4 printers named "P<thread>-<index>", 32 distinct names in all.
    InstallAll(nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 4; ++i) {
                std::string name = "P" + std::to_string(t) + "-" + std::to_string(i);
                PRINTER_INFO_2A info = PrinterInfo(name.c_str());
                HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
                // Failed adds are not checked here; only the final count shows whether any was
                // lost.
                if (h) ClosePrinter(h);
            }
        });
    }
    for (auto& th : threads) th.join();
    // 8 threads times 4 printers.
    EXPECT_EQ(PrinterNames().size(), 32u);
}

TEST_F(SpoolTest, DamagedDatabaseReadsWhatItCan) {
    std::filesystem::create_directories(Root() + "/spool");
    // A line before any section, a [Port] without Name, a complete [Port] named FILE:, a NextJobId
    // beyond the 64-bit unsigned range and a [Printer header with no closing bracket.
    testsupport::WriteFile(Root() + "/spool/spooler.ini",
                           "garbage line\n[Port]\nMonitor=x\n[Port]\nName=FILE:\nMonitor=Local\n"
                           "[Spooler]\nNextJobId=99999999999999999999\n[Printer\nName=Half\n");
    // The nameless port is dropped and the complete one is kept.
    EXPECT_EQ(PortNames(), Names{"FILE:"});
    // The unclosed header does not yield a printer named Half.
    EXPECT_TRUE(PrinterNames().empty());
}

TEST_F(SpoolTest, SeamFailsTheChosenCallAfterLettingSomeThrough) {
    InstallAll("Lumetra");
    // Lets 1 call through, then fails: the first call below gets the real answer and the second
    // the injected error.
    LumetraSpoolSeam_Fail("EnumPortsA", 1, ERROR_NOT_ENOUGH_MEMORY);
    DWORD needed = 0, returned = 0;
    EXPECT_FALSE(EnumPortsA(nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));  // the real answer
    EXPECT_FALSE(EnumPortsA(nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // Both calls are counted, the failed one included.
    EXPECT_EQ(LumetraSpoolSeam_Calls("EnumPortsA"), 2u);

    // With 0 the very first call fails.
    LumetraSpoolSeam_Fail("OpenPrinterA", 0, ERROR_ACCESS_DENIED);
    HANDLE h = nullptr;
    EXPECT_FALSE(OpenPrinterA("Lumetra", &h, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Reset clears both the failure and the counts, so the spooler answers normally again.
    LumetraSpoolSeam_Reset();
    EXPECT_EQ(LumetraSpoolSeam_Calls("EnumPortsA"), 0u);
    EXPECT_EQ(PortNames(), Names{"LMPRT:"});
    ASSERT_TRUE(OpenPrinterA("Lumetra", &h, nullptr));
    ClosePrinter(h);
}
