// The conversion run through the real main dialog: documents dropped on the
// job list, Start, and every row printed through the real spooler and port
// monitor, turned into PDF by Ghostscript, stamped and encrypted. The
// printing application is the test's stand-in (it spools the document's own
// bytes, which are PostScript), so each run takes seconds; the run with real
// office documents through LibreOffice is in conversion_run_office_test.cpp.
#include "conversion_run_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "GhostscriptDriver.h"

extern char** environ;

namespace {

using testsupport::FileExists;
using testsupport::RunProcess;

// A process outside the program holding `path` open while it lives.
class FileHolder {
public:
    explicit FileHolder(const std::string& path)
    {
        std::string arg0 = "tail", arg1 = "-f", arg2 = path;
        char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawnp(&pid_, "tail", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // Until tail has the file open, a lease could still be taken.
        for (int i = 0; i < 200 && !HasOpen(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FileHolder()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

private:
    bool HasOpen(const std::string& path) const
    {
        std::string fds = "/proc/" + std::to_string(pid_) + "/fd/";
        for (int fd = 0; fd < 16; ++fd) {
            char target[4096];
            ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, size_t(n)) == path) return true;
        }
        return false;
    }
    pid_t pid_ = -1;
};

TEST_F(ConversionRunTest, EveryRowIsConvertedStampedAndCleanedUp)
{
    SetDevice("OtherPrinter,winspool,LPT1:");
    std::string one = MakeDocument("one.pptx", {"First document"});
    std::string two = MakeDocument("two page.pptx", {"Second A", "Second B"});
    RunOutcome run = Run({one, two});

    EXPECT_EQ(run.statuses, (std::vector<std::string>{"변환완료", "변환완료"}));
    EXPECT_TRUE(run.boxes.empty());
    ExpectStampedPdf(one + ".pdf", 1, {"First document"});
    ExpectStampedPdf(two + ".pdf", 2, {"Second A", "Second B"});
    for (const std::string& doc : {one, two}) {
        EXPECT_FALSE(FileExists(doc + ".tmp")) << doc;
        EXPECT_EQ(Encryption(doc + ".pdf", ""), "File is not encrypted\n");
    }
    EXPECT_EQ(Device(), "OtherPrinter,winspool,LPT1:");
    EXPECT_FALSE(FileExists(root_.path() + "/windows/temp.ps"));
}

TEST_F(ConversionRunTest, ChosenFolderReceivesThePdfs)
{
    std::string out = files_.file("out dir");
    RunProcess({"mkdir", "-p", out});
    std::string doc = MakeDocument("report.pptx", {"Chosen folder"});
    RunOptions options;
    options.chosenFolderMode = true;
    options.chosenFolder = out;
    RunOutcome run = Run({doc}, options);
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"변환완료"}));
    ExpectStampedPdf(out + "/report.pptx.pdf", 1, {"Chosen folder"});
    EXPECT_FALSE(FileExists(doc + ".pdf"));
    EXPECT_FALSE(FileExists(out + "/report.pptx.tmp"));
}

// The permission word by the passwords and the ticked boxes, as qpdf reads
// it back with each password.
struct SecurityCase {
    const char* name;
    const char* openPassword;
    const char* modifyPassword;
    std::vector<int> boxes;
    int permissions;
};

class ConversionRunSecurityTest : public ConversionRunTest,
                                  public ::testing::WithParamInterface<SecurityCase> {};

TEST_P(ConversionRunSecurityTest, EncryptsWithRc4Of128BitsAndThePermissionWord)
{
    const SecurityCase& security = GetParam();
    std::string doc = MakeDocument("secret.pptx", {"Secret page"});
    RunOptions options;
    options.openPassword = security.openPassword;
    options.modifyPassword = security.modifyPassword;
    options.boxes = security.boxes;
    RunOutcome run = Run({doc}, options);
    ASSERT_EQ(run.statuses, (std::vector<std::string>{"변환완료"}));
    const std::string pdf = doc + ".pdf";
    struct Opening {
        const char* password;
        bool owner;
    };
    std::vector<Opening> openings;
    if (*security.modifyPassword != '\0') openings.push_back({security.modifyPassword, true});
    if (*security.openPassword != '\0') openings.push_back({security.openPassword, false});
    for (const Opening& opening : openings) {
        std::string shown = Encryption(pdf, opening.password);
        EXPECT_NE(shown.find("R = 3\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("P = " + std::to_string(security.permissions) + "\n"), std::string::npos) << shown;
        std::string json = EncryptionJson(pdf, opening.password);
        for (const char* field : {"\"bits\": 128", "\"method\": \"RC4\"", "\"V\": 2", "\"R\": 3"})
            EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
        auto check = RunProcess({"qpdf", "--password=" + std::string(opening.password), "--check", pdf});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_NE(PageText(pdf, 1, opening.password, opening.owner).find("Secret page"), std::string::npos)
            << opening.password;
        std::string why;
        EXPECT_TRUE(MarkInBottomRightCorner(pdf, 1, opening.password, opening.owner, 20.0, 20.0, &why)) << why;
    }
    if (*security.openPassword != '\0') {
        auto wrong = RunProcess({"qpdf", "--password=wrong", "--check", pdf});
        EXPECT_NE(wrong.exitCode, 0);
    }
    EXPECT_FALSE(FileExists(doc + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, ConversionRunSecurityTest,
    ::testing::Values(
        SecurityCase{"OpenOnly", "user1", "", {}, -4},
        SecurityCase{"ModifyOnlyNoBox", "", "owner1", {}, -64},
        SecurityCase{"ModifyOnlyAllBoxes", "", "owner1",
                     {IDC_CHK_ALLOW_PRINT, IDC_CHK_ALLOW_MODIFY, IDC_CHK_ALLOW_COPY, IDC_CHK_ALLOW_ANNOTATIONS}, -4},
        SecurityCase{"BothPrintAndCopy", "user2", "owner2", {IDC_CHK_ALLOW_PRINT, IDC_CHK_ALLOW_COPY}, -44}),
    [](const ::testing::TestParamInfo<SecurityCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Failures, each by a real cause

TEST_F(ConversionRunTest, EmptyListChangesNothing)
{
    SetDevice("OtherPrinter,winspool,LPT1:");
    std::string before = testsupport::ReadFile(root_.path() + "/windows/win.ini");
    RunOutcome run = Run({});
    EXPECT_TRUE(run.statuses.empty());
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(testsupport::ReadFile(root_.path() + "/windows/win.ini"), before);
}

TEST_F(ConversionRunTest, ChosenFolderModeWithoutAFolderStopsBeforeAnything)
{
    SetDevice("OtherPrinter,winspool,LPT1:");
    std::string before = testsupport::ReadFile(root_.path() + "/windows/win.ini");
    std::string doc = MakeDocument("a.pptx", {"x"});
    RunOptions options;
    options.chosenFolderMode = true;
    RunOutcome run = Run({doc}, options);
    EXPECT_EQ(run.boxes, (std::vector<std::pair<std::string, std::string>>{
                             {"Lumetra Error", "변환할 파일 경로가 지정되지 않았습니다."}}));
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"변환대기"}));
    EXPECT_TRUE(run.inputsEnabledAfter);
    EXPECT_EQ(testsupport::ReadFile(root_.path() + "/windows/win.ini"), before);
}

TEST_F(ConversionRunTest, MissingPrinterConvertsNothing)
{
    auto removed = RunProcess({"env", "LUMETRA_PLATFORM_ROOT=" + root_.path(),
                               testsupport::BinaryDir() + "/printer_setup/printer_setup", "-u Lumetra"});
    SetDevice("OtherPrinter,winspool,LPT1:");
    std::string doc = MakeDocument("a.pptx", {"x"});
    RunOutcome run = Run({doc});
    EXPECT_EQ(run.boxes, (std::vector<std::pair<std::string, std::string>>{
                             {"Lumetra Error", "Invalid installation : Lumetra Driver"}}))
        << removed.out << removed.err;
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"변환대기"}));
    EXPECT_EQ(Device(), "OtherPrinter,winspool,LPT1:");
    EXPECT_FALSE(FileExists(doc + ".pdf"));
}

TEST_F(ConversionRunTest, SourceOrTargetHeldOpenFailsOnlyItsRow)
{
    std::string held = MakeDocument("held.pptx", {"held"});
    std::string busy = MakeDocument("busy.pptx", {"busy"});
    std::string fine = MakeDocument("fine.pptx", {"fine"});
    testsupport::WriteFile(busy + ".pdf", "old pdf");
    RunOutcome run;
    {
        FileHolder holdSource(held);
        FileHolder holdTarget(busy + ".pdf");
        run = Run({held, busy, fine});
    }
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"변환실패", "변환실패", "변환완료"}));
    EXPECT_EQ(run.boxes, (std::vector<std::pair<std::string, std::string>>{
                             {"Lumetra Error", "'" + held + "' 파일이 열려있거나, 올바르지 않는 파일입니다."},
                             {"Lumetra Error", "'" + busy + ".pdf' 파일이 열려있습니다."}}));
    EXPECT_EQ(testsupport::ReadFile(busy + ".pdf"), "old pdf");
    EXPECT_FALSE(FileExists(held + ".pdf"));
    ExpectStampedPdf(fine + ".pdf", 1, {"fine"});
}

TEST_F(ConversionRunTest, DocumentTheApplicationCannotPrintFails)
{
    setenv("FAKE_PRINTER_MODE", "fail", 1);
    LumetraTimeSeam_SetSpeed(400);
    std::string doc = MakeDocument("broken.pptx", {"x"});
    RunOutcome run = Run({doc});
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"변환실패"}));
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_FALSE(FileExists(doc + ".pdf"));
    EXPECT_FALSE(FileExists(doc + ".tmp"));
}

// A damaged Ghostscript library folder stops the interpreter before it
// writes anything; an older PDF of the same name must not be passed off as
// this run's result.
TEST_F(ConversionRunTest, GhostscriptFailingLeavesNoPdfAndNoOldOne)
{
    testsupport::WriteFile(product_ + "/lib/gs_init.ps", "this is not an initialisation file\n");
    std::string doc = MakeDocument("doc.pptx", {"x"});
    testsupport::WriteFile(doc + ".pdf", "%PDF-1.4 an older conversion");
    RunOutcome run = Run({doc});
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"변환실패"}));
    EXPECT_FALSE(FileExists(doc + ".pdf"));
    EXPECT_FALSE(FileExists(doc + ".tmp"));
}

TEST_F(ConversionRunTest, MissingMarkImageFailsTheStamp)
{
    ASSERT_EQ(unlink((product_ + "/lib/mark.gif").c_str()), 0);
    std::string doc = MakeDocument("doc.pptx", {"x"});
    std::string other = MakeDocument("other.pptx", {"y"});
    RunOutcome run = Run({doc, other});
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"변환실패", "변환실패"}));
    EXPECT_FALSE(FileExists(doc + ".pdf"));
    EXPECT_FALSE(FileExists(doc + ".tmp"));
}

// The output folder is made immutable in the moment between the stamp and
// the encrypted save (even root cannot write into it then).
TEST_F(ConversionRunTest, EncryptedSaveIntoAFolderMadeReadOnlyFails)
{
    std::string out = files_.file("out");
    RunProcess({"mkdir", "-p", out});
    if (RunProcess({"chattr", "+i", out}).exitCode != 0 || RunProcess({"chattr", "-i", out}).exitCode != 0)
        GTEST_SKIP() << "chattr cannot make folders immutable here";
    LumetraTimeSeam_SetSpeed(1);
    std::string doc = MakeDocument("doc.pptx", {"x"});
    const std::string pdf = out + "/doc.pptx.pdf", tmp = out + "/doc.pptx.tmp";

    std::atomic<bool> stop{false}, locked{false};
    std::thread watcher([&] {
        bool stamped = false;
        while (!stop && !locked) {
            bool havePdf = FileExists(pdf), haveTmp = FileExists(tmp);
            if (havePdf && !haveTmp) stamped = true;
            if (stamped && !havePdf && haveTmp) {
                locked = RunProcess({"chattr", "+i", out}).exitCode == 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    RunOptions options;
    options.chosenFolderMode = true;
    options.chosenFolder = out;
    options.openPassword = "user";
    RunOutcome run = Run({doc}, options);
    stop = true;
    watcher.join();
    RunProcess({"chattr", "-i", out});
    ASSERT_TRUE(locked.load());
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"변환실패"}));
    EXPECT_FALSE(FileExists(pdf));
    // Nothing but the stamped copy the run could not delete in the locked
    // folder: no half-written PDF, no stray temporary file of the save.
    auto listing = RunProcess({"ls", "-A", out});
    EXPECT_EQ(listing.out, "doc.pptx.tmp\n");
}

// ---------------------------------------------------------------------------
// Steps that throw

// A row's step throws while Ghostscript writes its PDF: that row fails and
// leaves neither its temporary file nor the PDF, the interpreter is ended,
// and the next row is converted as usual.
TEST_F(ConversionRunTest, RowWhoseStepThrowsFailsAndLeavesNoFiles)
{
    std::string doc = MakeDocument("throws.pptx", {"thrown"});
    std::string next = MakeDocument("next.pptx", {"next"});
    int pumps = 0;
    RunOutcome run = Run({doc, next}, {}, [&](HWND) {
        // The second pump of the run: the document has been handed over.
        if (++pumps == 2)
            throw std::runtime_error("injected fault in the Ghostscript step");
    });
    EXPECT_GE(pumps, 2);
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"변환실패", "변환완료"}));
    EXPECT_FALSE(FileExists(doc + ".tmp"));
    EXPECT_FALSE(FileExists(doc + ".pdf"));
    EXPECT_EQ(std::count(run.ghostscriptEvents.begin(), run.ghostscriptEvents.end(), "new_instance"), 2);
    EXPECT_EQ(std::count(run.ghostscriptEvents.begin(), run.ghostscriptEvents.end(), "delete_instance"), 2);
    ExpectStampedPdf(next + ".pdf", 1, {"next"});
    EXPECT_FALSE(FileExists(next + ".tmp"));
}

// Code of the run outside a row throws, here in the broadcast of WIN.INI's
// change: the default printer is put back, the inputs come back and the run
// ends, so Start works again in the same window.
struct RunFaultCase {
    const char* name;
    int throwAt;         // which broadcast throws: 1 the switch, 2 the restore
    const char* status;  // the row's status after the run that threw
};

class ConversionRunFaultTest : public ConversionRunTest, public ::testing::WithParamInterface<RunFaultCase> {};

TEST_P(ConversionRunFaultTest, RunEndsAndRestoresWinIni)
{
    const RunFaultCase& fault = GetParam();
    SetDevice("OtherPrinter,winspool,LPT1:");
    std::string doc = MakeDocument("doc.pptx", {"x"});
    ThrowingBroadcastWindow window(fault.throwAt);
    std::string deviceAfterRun;
    std::vector<std::string> statusesAfterNextRun;
    RunOutcome run = Run({doc}, {}, {}, [&](HWND dlg, const char* moment) {
        if (std::string(moment) != "after")
            return;
        deviceAfterRun = Device();
        EXPECT_TRUE(seam::Click(dlg, IDC_BTN_START));
        for (const auto& row : seam::ListRows(seam::Control(dlg, IDC_LIST_JOBS)))
            statusesAfterNextRun.push_back(row.at(1));
    });
    EXPECT_GE(window.received(), fault.throwAt);
    EXPECT_EQ(run.statuses, (std::vector<std::string>{fault.status}));
    EXPECT_TRUE(run.inputsEnabledAfter);
    EXPECT_EQ(deviceAfterRun, "OtherPrinter,winspool,LPT1:");
    EXPECT_EQ(statusesAfterNextRun, (std::vector<std::string>{"변환완료"}));
    EXPECT_EQ(Device(), "OtherPrinter,winspool,LPT1:");
    ExpectStampedPdf(doc + ".pdf", 1, {"x"});
}

const RunFaultCase kRunFaultCases[] = {
    {"SwitchToTheProductPrinter", 1, "변환대기"},
    {"RestoreOfTheDefaultPrinter", 2, "변환완료"},
};

INSTANTIATE_TEST_SUITE_P(Broadcast, ConversionRunFaultTest, ::testing::ValuesIn(kRunFaultCases),
                         [](const ::testing::TestParamInfo<RunFaultCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// While Ghostscript is fed, the dialog dispatches its messages

TEST_F(ConversionRunTest, DocumentsDroppedDuringARunAreConvertedInIt)
{
    std::string first = MakeDocument("first.pptx", {"first"});
    std::string late = MakeDocument("late.pptx", {"late"});
    bool dropped = false;
    RunOutcome run = Run({first}, {}, [&](HWND dlg) {
        if (!dropped) dropped = seam::DropFiles(seam::Control(dlg, IDC_LIST_JOBS), {late});
    });
    EXPECT_TRUE(dropped);
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"변환완료", "변환완료"}));
    ExpectStampedPdf(late + ".pdf", 1, {"late"});
}

TEST_F(ConversionRunTest, StartFromTheMenuDuringARunDoesNothing)
{
    std::string doc = MakeDocument("doc.pptx", {"x"});
    int startsDuringRun = 0;
    RunOutcome run = Run({doc}, {}, [&](HWND dlg) {
        if (startsDuringRun++ == 0) {
            EXPECT_FALSE(seam::IsEnabled(seam::Control(dlg, IDC_BTN_START)));
            seam::ChooseMenuCommand(dlg, ID_MENU_START);
        }
    });
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"변환완료"}));
    EXPECT_EQ(std::count(run.ghostscriptEvents.begin(), run.ghostscriptEvents.end(), "new_instance"), 1);
}

TEST_F(ConversionRunTest, ClosingTheDialogDuringARunLetsItFinish)
{
    std::string a = MakeDocument("a.pptx", {"a"});
    std::string b = MakeDocument("b.pptx", {"b"});
    bool closed = false;
    RunOutcome run = Run({a, b}, {}, [&](HWND dlg) {
        if (!closed) closed = seam::ChooseMenuCommand(dlg, ID_MENU_CLOSE);
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"변환완료", "변환완료"}));
    ExpectStampedPdf(b + ".pdf", 1, {"b"});
}

// A row deleted while its Ghostscript step runs gets no more statuses, and
// the row that moves into its place is still converted in the same run.
TEST_F(ConversionRunTest, StatusesFollowTheirJobWhenRowsAreDeleted)
{
    std::string gone = MakeDocument("gone.pptx", {"gone"});
    std::string next = MakeDocument("next.pptx", {"next"});
    bool deleted = false;
    RunOutcome run = Run({gone, next}, {}, [&](HWND dlg) {
        if (deleted) return;
        HWND list = seam::Control(dlg, IDC_LIST_JOBS);
        deleted = seam::SelectListRows(list, {0});
        seam::AnswerPopupMenu(ID_LIST_DELETE);
        seam::OpenContextMenu(list, POINT{30, 30});
    });
    ASSERT_TRUE(deleted);
    ASSERT_EQ(run.paths, (std::vector<std::string>{next}));
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"변환완료"}));
    ExpectStampedPdf(next + ".pdf", 1, {"next"});
}

}  // namespace
