// Print jobs through the spooler to the product's port monitor.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "spool_fixture.h"

namespace {

// Every test starts with the monitor, its port, the driver and the printer installed, and uses a
// capture path inside the temporary windows folder.
class PrintJobTest : public SpoolTest {
protected:
    void SetUp() override {
        SpoolTest::SetUp();
        InstallAll("Lumetra");
        // The capture file the request names; each test that wants a capture passes it to
        // SetCaptureRequest before starting a job.
        capture_ = WindowsDir() + "/temp.ps";
    }

    // Opens "Lumetra" and starts a job on it.
    HANDLE StartJob() {
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterA("Lumetra", &h, nullptr));
        // Fields are document name, output file and datatype; the output file stays null and the
        // datatype is RAW, since JobCallsOutOfOrderFail shows that an output file or an EMF
        // datatype is refused.
        DOC_INFO_1A doc{const_cast<LPSTR>("Report"), nullptr, const_cast<LPSTR>("RAW")};
        // StartDocPrinterA returns the job id, and zero on failure; the last error is streamed to
        // explain the failure.
        EXPECT_NE(StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u) << GetLastError();
        return h;
    }

    static void Write(HANDLE h, const std::string& bytes) {
        DWORD written = 0;
        EXPECT_TRUE(WritePrinter(h, const_cast<char*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size()), &written))
            << GetLastError();
        // The whole string must be taken in one call, not just part of it.
        EXPECT_EQ(written, bytes.size());
    }

    // The files the monitor wrote on its own account.
    std::vector<std::string> NumberedFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(WindowsDir())) {
            std::string name = e.path().filename().string();
            if (name.rfind("LMPRT-", 0) == 0) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string capture_;
};

// Tries MoveFileA in another process, as the converter does: true when the
// move succeeded there.
bool MovedByAnotherProcess(const std::string& from, const std::string& to) {
    // The move runs in a forked child so the sharing check is made from a process that does not
    // hold the job's handle; the child reports the result as exit status 0 or 1.
    pid_t child = fork();
    // _exit ends the child without running exit handlers or flushing the parent's buffered output
    // a second time.
    if (child == 0) _exit(MoveFileA(from.c_str(), to.c_str()) ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that did not exit normally counts as a failed move.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A small complete PostScript job; tests compare captured files with it byte for byte.
const std::string kJob = "%!PS-Adobe-3.0\n/Helvetica findfont 12 scalefont setfont\n"
                         "72 72 moveto (Lumetra) show showpage\n%%EOF\n";

}  // namespace

TEST_F(PrintJobTest, CapturedJobIsLockedUntilItsLastByte) {
    // Ask Name 0 with PSFileName set makes the monitor capture the job into capture_;
    // WithoutARequestJobsGoToNumberedFiles shows that 1 sends jobs to numbered files instead.
    SetCaptureRequest(0, capture_);
    HANDLE h = StartJob();
    ASSERT_TRUE(testsupport::FileExists(capture_));  // created when the job starts
    // Only the first 20 bytes are written, so the job is still in progress.
    Write(h, kJob.substr(0, 20));

    // While the job is being written, the file can be neither moved nor deleted.
    std::string moved = capture_ + "t";
    EXPECT_FALSE(MoveFileA(capture_.c_str(), moved.c_str()));
    // A sharing violation, not a missing file, shows the monitor holds the file open.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileA(capture_.c_str()));
    Write(h, kJob.substr(20));
    // Even with every byte of the job written the file stays held, because the job's end is only
    // known at EndDocPrinter.
    EXPECT_FALSE(MoveFileA(capture_.c_str(), moved.c_str()));

    EXPECT_TRUE(EndDocPrinter(h));
    // The move works after EndDocPrinter and before ClosePrinter, so the file is released at the
    // end of the job, not when the handle closes.
    EXPECT_TRUE(MoveFileA(capture_.c_str(), moved.c_str())) << GetLastError();
    EXPECT_EQ(testsupport::ReadFile(moved), kJob);
    EXPECT_TRUE(ClosePrinter(h));
    // A captured job must not also be written to a numbered file.
    EXPECT_TRUE(NumberedFiles().empty());
}

TEST_F(PrintJobTest, AnotherProcessCannotMoveTheFileUntilTheJobEnds) {
    SetCaptureRequest(0, capture_);
    HANDLE h = StartJob();
    Write(h, kJob);
    std::string moved = capture_ + "t";
    EXPECT_FALSE(MovedByAnotherProcess(capture_, moved));
    EXPECT_TRUE(EndDocPrinter(h));
    EXPECT_TRUE(MovedByAnotherProcess(capture_, moved));
    EXPECT_EQ(testsupport::ReadFile(moved), kJob);
    ClosePrinter(h);
}

// A job without data is a job all the same: the capture file is created at
// its start, held until its end and then let go, empty. lumetra-print ends
// a print that failed this way.
TEST_F(PrintJobTest, JobWithoutDataLeavesAnEmptyReleasedCapture) {
    SetCaptureRequest(0, capture_);
    HANDLE h = StartJob();
    ASSERT_TRUE(testsupport::FileExists(capture_));
    std::string moved = capture_ + "t";
    // Even with no data written, the capture file is held from the job's start.
    EXPECT_FALSE(MovedByAnotherProcess(capture_, moved));
    EXPECT_TRUE(EndDocPrinter(h));
    EXPECT_TRUE(MovedByAnotherProcess(capture_, moved));
    EXPECT_EQ(testsupport::ReadFile(moved), "");
    EXPECT_TRUE(ClosePrinter(h));
    EXPECT_TRUE(NumberedFiles().empty());
}

TEST_F(PrintJobTest, CaptureReplacesAnOlderFile) {
    // The older file is longer than kJob, so any tail it left behind would make the final
    // comparison fail.
    testsupport::WriteFile(capture_, std::string(10000, 'x'));
    SetCaptureRequest(0, capture_);
    HANDLE h = StartJob();
    Write(h, kJob);
    EXPECT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    EXPECT_EQ(testsupport::ReadFile(capture_), kJob);
}

TEST_F(PrintJobTest, WithoutARequestJobsGoToNumberedFiles) {
    // Ask Name 1: capture_ must never be created.
    SetCaptureRequest(1, capture_);
    for (const char* body : {"first job\n", "second job\n"}) {
        HANDLE h = StartJob();
        Write(h, body);
        EXPECT_TRUE(EndDocPrinter(h));
        ClosePrinter(h);
    }
    EXPECT_FALSE(testsupport::FileExists(capture_));
    auto files = NumberedFiles();
    ASSERT_EQ(files.size(), 2u);
    // The sorted file order need not match the job order, so each body is searched in both files
    // joined together.
    std::string all = testsupport::ReadFile(WindowsDir() + "/" + files[0]) +
                      testsupport::ReadFile(WindowsDir() + "/" + files[1]);
    EXPECT_NE(all.find("first job\n"), std::string::npos);
    EXPECT_NE(all.find("second job\n"), std::string::npos);
}

// A capture file that cannot be written (its folder is missing) does not
// lose the job either.
TEST_F(PrintJobTest, UnwritableCaptureFileFallsBackToANumberedFile) {
    // The folder does not exist, so the capture file cannot be created there.
    SetCaptureRequest(0, Root() + "/no/such/folder/temp.ps");
    HANDLE h = StartJob();
    Write(h, kJob);
    EXPECT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    auto files = NumberedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(testsupport::ReadFile(WindowsDir() + "/" + files[0]), kJob);
}

TEST_F(PrintJobTest, ClosingThePrinterEndsAnOpenJob) {
    SetCaptureRequest(0, capture_);
    HANDLE h = StartJob();
    Write(h, kJob);
    // No EndDocPrinter: closing the handle must end the job and release the file, which
    // DeleteFileA then proves.
    EXPECT_TRUE(ClosePrinter(h));
    EXPECT_TRUE(DeleteFileA(capture_.c_str())) << GetLastError();
}

TEST_F(PrintJobTest, JobCallsOutOfOrderFail) {
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA("Lumetra", &h, nullptr));
    // Preset to a non-zero value so the check below proves that a failed WritePrinter sets it to
    // 0.
    DWORD written = 5;
    char byte = 'x';
    // No job has been started on this handle, so both the write and EndDocPrinter are refused.
    EXPECT_FALSE(WritePrinter(h, &byte, 1, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(EndDocPrinter(h));

    // A job may not name its own output file.
    DOC_INFO_1A toFile{const_cast<LPSTR>("Doc"), const_cast<LPSTR>("/tmp/elsewhere.ps"), nullptr};
    EXPECT_EQ(StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&toFile)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    DOC_INFO_1A emf{const_cast<LPSTR>("Doc"), nullptr, const_cast<LPSTR>("NT EMF 1.008")};
    EXPECT_EQ(StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&emf)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATATYPE));

    // A printer deleted after it was opened takes no more jobs.
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE admin = nullptr;
    ASSERT_TRUE(OpenPrinterA("Lumetra", &admin, &all));
    ASSERT_TRUE(DeletePrinter(admin));
    ClosePrinter(admin);
    // Datatype left null, which JobNumbersIncrease shows starts a job normally, so only the
    // deletion can make this call fail.
    DOC_INFO_1A doc{const_cast<LPSTR>("Doc"), nullptr, nullptr};
    EXPECT_EQ(StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DELETED));
    ClosePrinter(h);
}

TEST_F(PrintJobTest, JobNumbersIncrease) {
    SetCaptureRequest(1, capture_);
    // Starting from 0 also makes the first check prove that StartDocPrinterA succeeded.
    DWORD last = 0;
    for (int i = 0; i < 3; ++i) {
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterA("Lumetra", &h, nullptr));
        DOC_INFO_1A doc{const_cast<LPSTR>("Doc"), nullptr, nullptr};
        DWORD id = StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc));
        // Ids increase strictly across separate handles, not just within one.
        EXPECT_GT(id, last);
        last = id;
        EndDocPrinter(h);
        ClosePrinter(h);
    }
}
