// The print dispatch and the port routes: the end-marker check, the route
// each extension takes, the capture handshake with the real port monitor,
// the default-printer switch of the HWP routes, and the waits of the
// "printto" route (run faster through the time seam).
#include <signal.h>

#include <string>
#include <vector>

#include <lumetra_platform.h>
#include <windows.h>

#include "print_route_fixture.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

const size_t kBlock = 65535;

struct MarkerCase {
    const char* name;
    std::string content;
    int expected;
};

std::string Filler(size_t size)
{
    return std::string(size, 'x');
}

std::vector<MarkerCase> MarkerCases()
{
    std::vector<MarkerCase> cases = {
        {"whole marker", "%!PS\n%%EOF\n", 1},
        {"marker only", "%%EOF", 1},
        {"three percent signs", "%!PS\n%%%EOF", 1},
        {"four percent signs", "%%%%EOF\n", 1},
        {"cut marker at the end", "%!PS\nshowpage\n%%EO", -2},
        {"marker with a wrong letter", "%%E0F\n%EOF\n%%EOD", -2},
        {"empty file", "", -2},
        {"marker at the end of the second block", Filler(2 * kBlock - 5) + "%%EOF", 1},
        {"cut marker across the boundary", Filler(kBlock - 2) + "%%EO", -2},
        {"three percent signs across the boundary", Filler(kBlock - 2) + "%%%EOF", 1},
    };
    // The marker split after each of its bytes across the first boundary.
    for (size_t split = 1; split < 5; ++split)
        cases.push_back({"split across the boundary", Filler(kBlock - split) + "%%EOF\n", 1});
    return cases;
}

}  // namespace

TEST_F(PrintRouteTest, EndMarkerCheckFindsTheMarkerAnywhere)
{
    for (const MarkerCase& c : MarkerCases()) {
        std::string path = files_.file("marker.tmp");
        WriteFile(path, c.content);
        EXPECT_EQ(c.expected, CheckPostScriptEndMarker(path.c_str()))
            << c.name << " (" << c.content.size() << " bytes)";
    }
    EXPECT_EQ(-2, CheckPostScriptEndMarker(files_.file("missing.tmp").c_str()));
    EXPECT_EQ(-2, CheckPostScriptEndMarker(files_.path().c_str()));   // a folder reads as an error
}

// Each extension of the route table, in any case, reaches its route.
TEST_F(PrintRouteTest, EachExtensionReachesItsRoute)
{
    InstallPrinter();
    RegisterFakePrinter();
    LumetraTimeSeam_SetSpeed(20);
    // Word and Excel are not registered here: their routes show that they
    // are missing.
    const std::string kWord = "MS Word가 시스템에 설치 되어야 합니다.";
    const std::string kExcel = "MS Excel이 시스템에 설치 되어야 합니다.";
    struct RouteCase {
        const char* name;
        const char* verb;      // what the stand-in was started with; null: not started
        const std::string* box;  // the message the route showed
    };
    const RouteCase cases[] = {
        {"a.ppt", "printto", nullptr}, {"b.pptx", "printto", nullptr}, {"c.pptm", "printto", nullptr},
        {"Report.PPTX", "printto", nullptr}, {"d.hwp", "print", nullptr}, {"Memo.HWT", "print", nullptr},
        {"e.doc", nullptr, &kWord},    {"f.docx", nullptr, &kWord},    {"g.docm", nullptr, &kWord},
        {"h.RTF", nullptr, &kWord},    {"i.xls", nullptr, &kExcel},    {"j.xlsx", nullptr, &kExcel},
        {"k.xlsm", nullptr, &kExcel},  {"l.xlsb", nullptr, &kExcel},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RunProcess({"rm", "-f", record_ + "/argv", record_ + "/state"});
        seam::Reset();
        std::string source = files_.file(c.name);
        WriteFile(source, SmallPostScript(c.name));
        ConvertJob job = JobFor(source);
        int result = PrintDocumentToPostScript(job);
        if (c.verb == nullptr) {
            EXPECT_FALSE(FakeWasStarted());
            EXPECT_EQ(-2, result);
            auto boxes = ShownBoxTexts();
            ASSERT_EQ(1u, boxes.size());
            EXPECT_EQ(*c.box, boxes[0].second);
            continue;
        }
        EXPECT_TRUE(ShownBoxTexts().empty());
        std::vector<std::string> args = RecordedArguments();
        ASSERT_GE(args.size(), 3u);
        EXPECT_EQ(c.verb, args[1]);
        EXPECT_EQ(source, args[2]);
        EXPECT_EQ(1, result);
        EXPECT_EQ(SmallPostScript(c.name), ReadFile(job.tempPath.GetString()));
    }
}

TEST_F(PrintRouteTest, PrintToNamesTheProductPrinterDriverAndPort)
{
    InstallPrinter();
    RegisterFakePrinter();
    std::string source = files_.file("slides.pptx");
    WriteFile(source, SmallPostScript("slides"));
    PrintViaPrintTo(JobFor(source));
    EXPECT_EQ((std::vector<std::string>{FAKE_PRINTER_PROGRAM, "printto", source, "Lumetra", "Lumetra", "LMPRT:"}),
              RecordedArguments());
}

// The monitor captures the job while "Ask Name" is 0; the route ends the
// request and takes the capture file over.
TEST_F(PrintRouteTest, CaptureHandshakeAroundThePrint)
{
    InstallPrinter();
    RegisterFakePrinter();
    std::string source = files_.file("deck.pptx");
    WriteFile(source, SmallPostScript("deck"));
    ConvertJob job = JobFor(source);
    WriteFile(job.tempPath.GetString(), "stale");
    WriteFile(CapturePath(), "stale capture of an earlier job");

    DWORD before = GetTickCount();
    EXPECT_EQ(1, PrintViaPrintTo(job));
    DWORD after = GetTickCount();

    // What the printing program saw when it started.
    EXPECT_EQ("0", RecordedState("Ask Name"));
    EXPECT_EQ(CapturePath(), RecordedState("PSFileName"));
    unsigned long tick = std::stoul(RecordedState("Tick Count"));
    EXPECT_GE(tick, before);
    EXPECT_LE(tick, after);
    // Afterwards.
    EXPECT_EQ(1, ProductDword("Ask Name"));
    EXPECT_FALSE(FileExists(CapturePath()));
    EXPECT_EQ(SmallPostScript("deck"), ReadFile(job.tempPath.GetString()));
}

TEST_F(PrintRouteTest, CaptureRequestWritesItsValuesInOrderAndCreatesTheKey)
{
    BeginPortCapture("/x/temp.ps");
    std::string registry = ReadFile(root_.path() + "/registry.reg");
    size_t askName = registry.find("\"Ask Name\"=dword:00000000");
    size_t tickCount = registry.find("\"Tick Count\"=dword:");
    size_t fileName = registry.find("\"PSFileName\"=\"/x/temp.ps\"");
    ASSERT_NE(askName, std::string::npos) << registry;
    ASSERT_NE(tickCount, std::string::npos) << registry;
    ASSERT_NE(fileName, std::string::npos) << registry;
    EXPECT_LT(askName, tickCount);
    EXPECT_LT(tickCount, fileName);
    std::string stored;
    ASSERT_TRUE(GetProductValue("PSFileName", &stored));
    EXPECT_EQ("/x/temp.ps", stored);
    EndPortCapture();
    EXPECT_EQ(1, ProductDword("Ask Name"));
}

namespace {

// A presentation printed through the "printto" route by the stand-in in
// `mode` (see fake_printer.cpp), with time running `speed` times faster.
struct TimedPrint {
    int result;          // of the dispatch
    DWORD waited;        // milliseconds as the converter counts them
    std::string temp;    // the temporary file afterwards
    pid_t pid;           // the printing program
};

class TimedPrintToTest : public PrintRouteTest {
protected:
    TimedPrint PrintAs(const char* mode, DWORD speed)
    {
        InstallPrinter();
        RegisterFakePrinter();
        if (mode != nullptr)
            setenv("FAKE_PRINTER_MODE", mode, 1);
        LumetraTimeSeam_SetSpeed(speed);
        std::string source = files_.file("slides.pptx");
        WriteFile(source, SmallPostScript("slides"));
        ConvertJob job = JobFor(source);
        DWORD start = GetTickCount();
        TimedPrint run;
        run.result = PrintDocumentToPostScript(job);
        run.waited = GetTickCount() - start;
        run.temp = FileExists(job.tempPath.GetString()) ? ReadFile(job.tempPath.GetString()) : "";
        std::string pid = RecordedState("pid");
        run.pid = pid.empty() ? 0 : std::stoi(pid);
        return run;
    }
};

bool Running(pid_t pid)
{
    return pid > 0 && kill(pid, 0) == 0;
}

}  // namespace

// A printing program that never prints: given up after 181 one-second
// rounds and terminated; the row fails.
TEST_F(TimedPrintToTest, GivesUpWithoutACaptureFile)
{
    TimedPrint run = PrintAs("idle", 100);
    EXPECT_EQ(-2, run.result);
    EXPECT_GE(run.waited, 181000u);
    EXPECT_LT(run.waited, 260000u);
    EXPECT_FALSE(Running(run.pid));   // terminated and reaped
    EXPECT_EQ(1, ProductDword("Ask Name"));
}

// A capture file that stays locked: 1,200 rounds, then the program is
// terminated and whatever it wrote becomes the temporary file.
TEST_F(TimedPrintToTest, PollsALockedCaptureFor1200Rounds)
{
    TimedPrint run = PrintAs("hold", 200);
    EXPECT_EQ(1, run.result);
    EXPECT_GE(run.waited, 1200000u);
    EXPECT_LT(run.waited, 3000000u);
    EXPECT_EQ(SmallPostScript("slides"), run.temp);
    EXPECT_FALSE(Running(run.pid));
}

// Written at once and released: the route returns after the short pauses,
// without the long waits.
TEST_F(TimedPrintToTest, ReturnsSoonAfterTheCaptureIsReleased)
{
    TimedPrint run = PrintAs(nullptr, 1);
    EXPECT_EQ(1, run.result);
    EXPECT_LT(run.waited, 10000u);
}

// A printing program that stays after its job has been captured: the
// route waits at most 10 seconds for it and returns, leaving it running.
TEST_F(TimedPrintToTest, WaitsBrieflyForAProgramThatStays)
{
    TimedPrint run = PrintAs("linger", 100);
    EXPECT_EQ(1, run.result);
    EXPECT_LT(run.waited, 181000u);
    EXPECT_EQ(SmallPostScript("slides"), run.temp);
    EXPECT_TRUE(Running(run.pid));   // not terminated
    kill(run.pid, SIGKILL);
}

TEST_F(PrintRouteTest, WithoutARegisteredVerbNothingIsPrinted)
{
    InstallPrinter();
    std::string source = files_.file("orphan.pptx");
    WriteFile(source, SmallPostScript("orphan"));
    DWORD start = GetTickCount();
    EXPECT_EQ(-2, PrintDocumentToPostScript(JobFor(source)));
    EXPECT_LT(GetTickCount() - start, 5000u);   // no process to wait for
    EXPECT_EQ(1, ProductDword("Ask Name"));
}

// The viewer prints on the default printer, which is the product's printer
// only while it prints.
TEST_F(PrintRouteTest, HwpViewerPrintsOnTheProductPrinterAndRestoresTheDefault)
{
    InstallPrinter();
    WriteProfileStringA("windows", "device", "Office,winspool,LPT1:");
    g_hwpViewerPath = (std::string(" \t") + FAKE_PRINTER_PROGRAM + "  ").c_str();
    std::string source = files_.file("보고서 $(id) 'a'.hwp");
    WriteFile(source, SmallPostScript("hwp"));
    ConvertJob job = JobFor(source);

    EXPECT_EQ(1, PrintDocumentToPostScript(job));
    EXPECT_STREQ(FAKE_PRINTER_PROGRAM, g_hwpViewerPath.GetString());   // trimmed in place
    EXPECT_EQ((std::vector<std::string>{FAKE_PRINTER_PROGRAM, "/pt", source}), RecordedArguments());
    EXPECT_EQ("Lumetra,winspool,LMPRT:", RecordedState("device"));
    EXPECT_EQ("0", RecordedState("Ask Name"));
    EXPECT_EQ(SmallPostScript("hwp"), ReadFile(job.tempPath.GetString()));

    char device[256];
    GetProfileStringA("windows", "device", "", device, sizeof device);
    EXPECT_STREQ("Office,winspool,LPT1:", device);
    EXPECT_EQ(1, ProductDword("Ask Name"));
}

TEST_F(PrintRouteTest, ViewerThatCannotStartFailsTheRow)
{
    InstallPrinter();
    WriteProfileStringA("windows", "device", "Office,winspool,LPT1:");
    g_hwpViewerPath = files_.file("no-such-viewer").c_str();
    std::string source = files_.file("a.hwp");
    WriteFile(source, SmallPostScript("a"));
    EXPECT_EQ(-2, PrintDocumentToPostScript(JobFor(source)));
    char device[256];
    GetProfileStringA("windows", "device", "", device, sizeof device);
    EXPECT_STREQ("Office,winspool,LPT1:", device);
    EXPECT_EQ(1, ProductDword("Ask Name"));
}

TEST_F(PrintRouteTest, BlankViewerPathTakesTheShellRoute)
{
    InstallPrinter();
    RegisterFakePrinter();
    WriteProfileStringA("windows", "device", "Office,winspool,LPT1:");
    g_hwpViewerPath = "   \t ";
    std::string source = files_.file("Memo.HWT");
    WriteFile(source, SmallPostScript("memo"));
    ConvertJob job = JobFor(source);
    EXPECT_EQ(1, PrintDocumentToPostScript(job));
    EXPECT_TRUE(g_hwpViewerPath.IsEmpty());
    EXPECT_EQ((std::vector<std::string>{FAKE_PRINTER_PROGRAM, "print", source}), RecordedArguments());
    EXPECT_EQ("Lumetra,winspool,LMPRT:", RecordedState("device"));
    char device[256];
    GetProfileStringA("windows", "device", "", device, sizeof device);
    EXPECT_STREQ("Office,winspool,LPT1:", device);
}

TEST_F(PrintRouteTest, SelectingTheProductPrinterNeedsItsExactDevicesKey)
{
    WriteProfileStringA("windows", "device", "Office,winspool,LPT1:");
    WriteProfileStringA("devices", "Office", "winspool,LPT1:");
    WriteProfileStringA("devices", "Lumetra2", "winspool,LMPRT:");
    SelectProductPrinter();
    char device[256];
    GetProfileStringA("windows", "device", "", device, sizeof device);
    EXPECT_STREQ("Office,winspool,LPT1:", device);   // no key named exactly "Lumetra"
    EXPECT_STREQ("Office,winspool,LPT1:", g_savedDevice);
    RestoreDefaultPrinter();
    GetProfileStringA("windows", "device", "", device, sizeof device);
    EXPECT_STREQ("Office,winspool,LPT1:", device);

    WriteProfileStringA("devices", "Lumetra", "winspool,LMPRT:");
    SelectProductPrinter();
    GetProfileStringA("windows", "device", "", device, sizeof device);
    EXPECT_STREQ("Lumetra,winspool,LMPRT:", device);
    RestoreDefaultPrinter();
    GetProfileStringA("windows", "device", "", device, sizeof device);
    EXPECT_STREQ("Office,winspool,LPT1:", device);

    // Without a default printer the saved text is "default", written back.
    WriteProfileStringA("windows", "device", NULL);
    SelectProductPrinter();
    RestoreDefaultPrinter();
    GetProfileStringA("windows", "device", "", device, sizeof device);
    EXPECT_STREQ("default", device);
}

TEST_F(PrintRouteTest, RunAndWaitWaitsForTheProgram)
{
    std::string marker = files_.file("ran");
    std::string line = "touch " + platform::QuoteCommandLineArgument(marker);
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    EXPECT_NE(0, RunAndWait(commandLine.data()));
    EXPECT_TRUE(FileExists(marker));
    char missing[] = "\"/no/such/program\" /pt x";
    EXPECT_EQ(0, RunAndWait(missing));
}
