// A temporary platform root with the product's port monitor and driver files
// in system32/, as the product set-up leaves them, and a clean spooler seam.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lumetra_spoolseam.h"
#include "test_support.h"
#include "winbase.h"
#include "winreg.h"
#include "winspool.h"

class SpoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The spooler keeps its state under this root, so each test starts from an empty database;
        // the final 1 replaces a value an earlier test left.
        setenv("LUMETRA_PLATFORM_ROOT", root_.path().c_str(), 1);
        std::filesystem::create_directories(System32());
        // Copied as LXMonNT.so but registered by AddMonitor as LXMonNT.dll; the monitor tests name
        // NotAMonitor.so as NotAMonitor.dll the same way.
        std::filesystem::copy_file(LUMETRA_MONITOR_LIBRARY, System32() + "/LXMonNT.so");
        // AddPrinterDriverA refuses a driver whose files are not in system32, as
        // DriverNeedsItsFilesInSystem32 shows.
        for (const char* f : {"pscript5.dll", "ps5ui.dll", "Lumetrix.ppd"})
            std::filesystem::copy_file(testsupport::SourceDir() + "/printer_setup/driver/" + f,
                                       System32() + "/" + f);
        // Clears failures and call counts set by the seam in an earlier test; TearDown repeats
        // this so none outlive this test.
        LumetraSpoolSeam_Reset();
    }
    void TearDown() override {
        LumetraSpoolSeam_Reset();
        unsetenv("LUMETRA_PLATFORM_ROOT");
    }

    std::string Root() const { return root_.path(); }
    std::string System32() const { return root_.path() + "/system32"; }
    std::string WindowsDir() const { return root_.path() + "/windows"; }

    // The product's monitor, its port, the driver "Lumetra" and a printer.
    static void AddMonitor(const char* name = "Lumetra Port Monitor",
                           const char* library = "LXMonNT.dll") {
        // Fields are name, environment (null for the default) and library name.
        MONITOR_INFO_2A info{const_cast<LPSTR>(name), nullptr, const_cast<LPSTR>(library)};
        ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
    }
    static void AddDriver(const char* name = "Lumetra") {
        // Fields are version 4, name, environment (null), driver path, data file and config file,
        // all named as they lie in system32.
        DRIVER_INFO_2A info{4, const_cast<LPSTR>(name), nullptr, const_cast<LPSTR>("pscript5.dll"),
                            const_cast<LPSTR>("Lumetrix.ppd"), const_cast<LPSTR>("ps5ui.dll")};
        ASSERT_TRUE(AddPrinterDriverA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)))
            << GetLastError();
    }
    // The default port "LMPRT:" is the one the monitor adds, as PortComesFromTheMonitor shows.
    static PRINTER_INFO_2A PrinterInfo(const char* name, const char* port = "LMPRT:",
                                       const char* driver = "Lumetra") {
        PRINTER_INFO_2A info{};
        info.pPrinterName = const_cast<LPSTR>(name);
        info.pPortName = const_cast<LPSTR>(port);
        info.pDriverName = const_cast<LPSTR>(driver);
        info.pPrintProcessor = const_cast<LPSTR>("WinPrint");
        info.pDatatype = const_cast<LPSTR>("RAW");
        info.Attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_DIRECT;
        return info;
    }
    static void AddPrinter(const char* name) {
        PRINTER_INFO_2A info = PrinterInfo(name);
        // An ASSERT in a void helper returns only from the helper, so the calling test goes on
        // after a failed add.
        HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(h, nullptr) << GetLastError();
        ClosePrinter(h);
    }
    void InstallAll(const char* printer = "Lumetra") {
        AddMonitor();
        // The port is added by monitor name and the monitor chooses its name; it fails until the
        // monitor exists, and the printer needs both port and driver, so this order is required.
        ASSERT_TRUE(AddPortA(nullptr, nullptr, "Lumetra Port Monitor")) << GetLastError();
        AddDriver();
        // A null name installs everything but the printer, for tests that add printers themselves.
        if (printer) AddPrinter(printer);
    }

    // The product key's capture request.
    static void SetCaptureRequest(DWORD askName, const std::string& psFileName) {
        HKEY key = nullptr;
        // Creates the key under HKEY_LOCAL_MACHINE, or opens it if an earlier call made it.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talveron\\Lumetra Ver", 0,
                                  nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "Ask Name", 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&askName), sizeof askName),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "PSFileName", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(psFileName.c_str()),
                                 static_cast<DWORD>(psFileName.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

private:
    // Owns the temporary folder that serves as the platform root.
    testsupport::TempDir root_;
};

// The names an enumeration returns, through the two-call protocol. The
// buffer is aligned as a heap block is.
template <typename Record, typename Enumerate>
std::vector<Record> EnumerateAll(Enumerate enumerate, std::vector<std::max_align_t>& storage) {
    DWORD needed = 0, returned = 0;
    // A first call that succeeds without a buffer means there is nothing to list, and the needed
    // size must then be 0.
    if (enumerate(nullptr, 0, &needed, &returned)) {
        EXPECT_EQ(needed, 0u);
        return {};
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Rounds up to whole max_align_t elements with one spare; e.g. needed 100 with a 16-byte
    // max_align_t gives 7 elements, 112 bytes.
    storage.assign(needed / sizeof(std::max_align_t) + 1, {});
    auto* buffer = reinterpret_cast<LPBYTE>(storage.data());
    EXPECT_TRUE(enumerate(buffer, needed, &needed, &returned)) << GetLastError();
    // The records lie at the start of the buffer with their strings after them in the same buffer,
    // so the returned copies point into `storage`, which the caller must keep alive while using
    // them.
    auto* records = reinterpret_cast<Record*>(buffer);
    return std::vector<Record>(records, records + returned);
}

// The names of every record an enumeration returns.
template <typename Record, typename Enumerate>
std::vector<std::string> NamesOf(Enumerate enumerate) {
    std::vector<std::max_align_t> storage;
    std::vector<std::string> names;
    // Names are copied into std::string before `storage` is freed at return.
    for (const auto& r : EnumerateAll<Record>(enumerate, storage)) names.emplace_back(r.pName);
    return names;
}

inline std::vector<std::string> MonitorNames() {
    return NamesOf<MONITOR_INFO_1A>([](LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c) {
        return EnumMonitorsA(nullptr, 1, b, cb, n, c);
    });
}

inline std::vector<std::string> PortNames() {
    return NamesOf<PORT_INFO_1A>([](LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c) {
        return EnumPortsA(nullptr, 1, b, cb, n, c);
    });
}

inline std::vector<std::string> DriverNames() {
    return NamesOf<DRIVER_INFO_1A>([](LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c) {
        return EnumPrinterDriversA(nullptr, nullptr, 1, b, cb, n, c);
    });
}

inline std::vector<std::string> PrinterNames() {
    return NamesOf<PRINTER_INFO_1A>([](LPBYTE b, DWORD cb, LPDWORD n, LPDWORD c) {
        // Only local printers are listed.
        return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, b, cb, n, c);
    });
}

using Names = std::vector<std::string>;
