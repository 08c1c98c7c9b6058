// Benchmark of printing office documents to PostScript. For each document
// (.docx, .xlsx, .pptx, .rtf, .hwp, made at the start with Latin and Korean
// text) it times, in the same run and in rotating order:
//   direct   LibreOffice's own --print-to-file (soffice --headless
//            --print-to-file with a PostScript profile printer), with a fresh
//            profile each time as our path has, and with one reused profile;
//   library  LumetraPrintDocumentToPostScript;
//   program  lumetra-print printto, the job captured by the port monitor
//            through the spooler.
// Figures: the median of the rounds (first argument, default 3) per
// document and method, and the ratios library / direct and program / direct
// (target: at most 1.2).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lumetra_office.h"
#include "office_test_support.h"
#include "test_support.h"
#include "winbase.h"
#include "winreg.h"
#include "winspool.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::RunProcess;

// Times the call and stores its result in `ok`. The time is returned even when the call fails, so
// callers must check `ok` before using the figure.
double Seconds(const std::function<bool()>& run, bool& ok) {
    auto start = Clock::now();
    ok = run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A platform root with the product's monitor, port, driver and printer
// "Lumetra", its captures going to `capture`.
bool InstallPrinter(const std::string& root, const std::string& capture) {
    // The last argument 1 overwrites any value already in the environment, so this run always uses
    // the scratch root passed in.
    setenv("LUMETRA_PLATFORM_ROOT", root.c_str(), 1);
    fs::create_directories(root + "/system32");
    // `copy_file` with default options throws if the target already exists, so the install only
    // works on a fresh root. Copy failures throw; they do not return false.
    fs::copy_file(LUMETRA_MONITOR_LIBRARY, root + "/system32/LXMonNT.so");
    for (const char* f : {"pscript5.dll", "ps5ui.dll", "Lumetrix.ppd"})
        fs::copy_file(testsupport::SourceDir() + "/printer_setup/driver/" + f,
                      root + "/system32/" + f);
    MONITOR_INFO_2A monitor{const_cast<LPSTR>("Lumetra Port Monitor"), nullptr,
                            const_cast<LPSTR>("LXMonNT.dll")};
    // The fields in order are version 4, the name "Lumetra", no environment, the driver path, the
    // data file (the PPD) and the config file (ps5ui.dll).
    DRIVER_INFO_2A driver{4, const_cast<LPSTR>("Lumetra"), nullptr,
                          const_cast<LPSTR>("pscript5.dll"), const_cast<LPSTR>("Lumetrix.ppd"),
                          const_cast<LPSTR>("ps5ui.dll")};
    PRINTER_INFO_2A printer{};
    printer.pPrinterName = const_cast<LPSTR>("Lumetra");
    printer.pPortName = const_cast<LPSTR>("LMPRT:");
    printer.pDriverName = const_cast<LPSTR>("Lumetra");
    printer.pPrintProcessor = const_cast<LPSTR>("WinPrint");
    printer.pDatatype = const_cast<LPSTR>("RAW");
    // The printer is registered as local and direct, with the WinPrint processor and the RAW
    // datatype.
    printer.Attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_DIRECT;
    // Short-circuit order is monitor, then port, then driver. The first failure returns false, and
    // steps that already succeeded are left in place. The port is added through the monitor named
    // here; the printer below refers to it as "LMPRT:".
    if (!AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)) ||
        !AddPortA(nullptr, nullptr, const_cast<LPSTR>("Lumetra Port Monitor")) ||
        !AddPrinterDriverA(nullptr, 2, reinterpret_cast<LPBYTE>(&driver)))
        return false;
    // Only the registration matters, so the handle is closed at once.
    HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&printer));
    if (!h) return false;
    ClosePrinter(h);
    HKEY key = nullptr;
    DWORD askName = 0;
    // Creates the key if it is missing. "Ask Name" is set to 0 and "PSFileName" to the capture
    // path. The program method's check that the capture file exists depends on these values.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talveron\\Lumetra Ver", 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    RegSetValueExA(key, "Ask Name", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&askName),
                   sizeof askName);
    // The two `RegSetValueExA` results are not checked. Only a failure to create the key makes the
    // install fail.
    RegSetValueExA(key, "PSFileName", 0, REG_SZ, reinterpret_cast<const BYTE*>(capture.c_str()),
                   static_cast<DWORD>(capture.size()));
    RegCloseKey(key);
    return true;
}

// LibreOffice's --print-to-file as a user would call it: a profile whose
// default printer writes PostScript.
void WritePrintProfile(const std::string& profile) {
    // The profile's psprint.conf turns CUPS off and makes a PSFile printer the default. Its
    // command `cat > /dev/null` throws away what the printer is sent, so the result is judged only
    // by the files written to `--outdir`.
    fs::create_directories(profile + "/user/psprint");
    testsupport::WriteFile(profile + "/user/psprint/psprint.conf",
                           "[__Global_Printer_Defaults__]\nDisableCUPS=1\nPDFDevice=-1\n\n"
                           "[PSFile]\nPrinter=SGENPRT/PSFile\nDefaultPrinter=1\n"
                           "Command=cat > /dev/null\nPDFDevice=-1\nPSLevel=3\n");
}

// Success means some file in `outDir` contains "%%EOF". The exit code of soffice is not looked at.
bool DirectPrint(const std::string& document, const std::string& profile,
                 const std::string& outDir) {
    // The folder is emptied and recreated first, so a file left by an earlier call cannot count as
    // this call's output.
    fs::remove_all(outDir);
    fs::create_directories(outDir);
    RunProcess({"soffice", "-env:UserInstallation=file://" + profile, "--headless",
                "--norestore", "--print-to-file", "--outdir", outDir, document});
    // Only the top level of `outDir` is searched, and each file is read whole.
    for (const auto& e : fs::directory_iterator(outDir))
        if (testsupport::ReadFile(e.path().string()).find("%%EOF") != std::string::npos) return true;
    return false;
}

// `values` is taken by value, so sorting leaves the caller's list untouched. With an even count
// the upper middle value is taken: for four values, index 2, the third smallest.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // `atoi` gives 0 for text that is not a number, and `max` raises that to 1. So at least one
    // round runs and every list handed to Median has at least one value.
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    if (!LumetraOfficeInstalled()) {
        fprintf(stderr, "bench_print: LibreOffice is not installed\n");
        return 1;
    }
    testsupport::TempDir work;
    const std::string capture = work.file("captured.ps");
    if (!InstallPrinter(work.file("root"), capture)) {
        fprintf(stderr, "bench_print: cannot install the printer\n");
        return 1;
    }
    const std::vector<std::string> kinds = {"docx", "xlsx", "pptx", "rtf", "hwp"};
    std::map<std::string, std::string> documents;
    for (const std::string& kind : kinds) {
        fs::create_directories(work.file("docs-" + kind));
        documents[kind] = officetest::MakeDocument(kind, work.file("docs-" + kind), work.file("mk"));
        // An empty path means the document could not be made. The run stops before any timing.
        if (documents[kind].empty()) {
            fprintf(stderr, "bench_print: cannot make the %s document\n", kind.c_str());
            return 1;
        }
    }
    const std::string warmProfile = work.file("warm-profile");
    WritePrintProfile(warmProfile);
    // This untimed print of the RTF document with the reused profile happens before any timed run.
    // Its result is not checked, because the first timed run overwrites `ok`.
    bool ok = DirectPrint(documents["rtf"], warmProfile, work.file("out"));  // warms caches

    using Method = std::function<bool(const std::string&, int)>;
    // Each method receives the document and a call counter. Only "direct" uses the counter: it
    // names a new profile folder for every call, writes the profile and removes it afterwards, so
    // each such print starts from an unused profile.
    const std::vector<std::pair<std::string, Method>> methods = {
        {"direct", [&](const std::string& doc, int n) {
             std::string profile = work.file("fresh-" + std::to_string(n));
             WritePrintProfile(profile);
             bool printed = DirectPrint(doc, profile, work.file("out"));
             fs::remove_all(profile);
             return printed;
         }},
        {"direct-warm", [&](const std::string& doc, int) {
             return DirectPrint(doc, warmProfile, work.file("out"));
         }},
        {"library", [&](const std::string& doc, int) {
             return LumetraPrintDocumentToPostScript(doc.c_str(), work.file("lib.ps").c_str(), 0) ==
                    LUMETRA_PRINT_OK;
         }},
        {"program", [&](const std::string& doc, int) {
             // The previous capture is deleted first, so `exists` afterwards shows that this job
             // wrote it.
             fs::remove(capture);
             auto r = RunProcess({LUMETRA_PRINT_PROGRAM, "printto", doc, "Lumetra", "Lumetra",
                                  "LMPRT:"});
             // The job counts only if the program exits with 0 and the capture file then exists.
             return r.exitCode == 0 && fs::exists(capture);
         }},
    };

    // Results are kept per document kind and method name, one seconds value per round.
    std::map<std::string, std::map<std::string, std::vector<double>>> times;
    int n = 0;
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < kinds.size(); ++k) {
            const std::string& kind = kinds[k];
            for (size_t m = 0; m < methods.size(); ++m) {
                // The start position rotates with both the round and the document. With four
                // methods, round 0 on docx runs direct, direct-warm, library, program; round 0 on
                // xlsx and round 1 on docx both start with direct-warm. This spreads the cost of
                // going first or last across the methods.
                const auto& [name, run] = methods[(m + round + k) % methods.size()];
                // `n` grows once per timed call, so the fresh profile names never repeat within
                // the run.
                double s = Seconds([&] { return run(documents[kind], ++n); }, ok);
                // One failed call of any method ends the whole benchmark with exit status 1, and
                // no table is printed.
                if (!ok) {
                    fprintf(stderr, "bench_print: %s failed on the %s document\n", name.c_str(),
                            kind.c_str());
                    return 1;
                }
                times[kind][name].push_back(s);
            }
        }
    }

    printf("median of %d rounds, seconds per document\n", rounds);
    printf("%-5s %8s %12s %8s %8s   %14s %14s\n", "doc", "direct", "direct-warm", "library",
           "program", "library/direct", "program/direct");
    double worst = 0;
    std::map<std::string, double> totals;
    for (const std::string& kind : kinds) {
        auto& t = times[kind];
        double direct = Median(t["direct"]), warm = Median(t["direct-warm"]);
        double library = Median(t["library"]), program = Median(t["program"]);
        printf("%-5s %8.2f %12.2f %8.2f %8.2f   %14.2f %14.2f\n", kind.c_str(), direct, warm,
               library, program, library / direct, program / direct);
        // `worst` is taken only from the per-document ratios, not from the "all" row printed
        // below.
        worst = std::max({worst, library / direct, program / direct});
        // The totals add up each document's medians. The "all" row is therefore a sum of medians,
        // not the median of summed rounds.
        for (const char* name : {"direct", "direct-warm", "library", "program"})
            totals[name] += Median(t[name]);
    }
    // The "all" ratios divide these totals. A slow document therefore weighs more here than in the
    // per-document ratios.
    printf("%-5s %8.2f %12.2f %8.2f %8.2f   %14.2f %14.2f\n", "all", totals["direct"],
           totals["direct-warm"], totals["library"], totals["program"],
           totals["library"] / totals["direct"], totals["program"] / totals["direct"]);
    printf("largest ratio to the direct call: %.2f (target <= 1.2)\n", worst);
    return 0;
}
