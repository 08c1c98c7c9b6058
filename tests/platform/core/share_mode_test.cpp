// Share modes across processes: the exclusive open of the conversion run,
// the capture file held open by the port monitor, and the in-process table.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform_test_support.h"
#include "test_support.h"
#include "windows.h"

namespace {

using coretest::FinishHelper;
using coretest::StartHelper;
using testsupport::TempDir;

// Opens with OF_SHARE_EXCLUSIVE, then closes at once on success. On failure the handle is not
// closed, and the caller reads GetLastError left by OpenFile.
bool OpensExclusively(const std::string& path) {
    OFSTRUCT record{};
    HFILE file = OpenFile(path.c_str(), &record, OF_READ | OF_SHARE_EXCLUSIVE);
    if (file == HFILE_ERROR) return false;
    EXPECT_EQ(_lclose(file), 0);
    return true;
}

// Another process holding a file open for writing until released.
class Holder {
public:
    // Starts the helper with READY and RELEASE files in dir. The constructor blocks until READY
    // appears, so the file is already open before the test tries its own open.
    Holder(const char* mode, const TempDir& dir, const std::string& path)
        : ready_(dir.file("ready")), release_(dir.file("release")) {
        process_ = StartHelper({mode, path, ready_, release_});
        EXPECT_NE(process_, nullptr);
        EXPECT_TRUE(coretest::WaitForFile(ready_));
    }
    ~Holder() { Release(); }
    // Creating RELEASE ends the helper's polling loop. FinishHelper then waits for exit code 0.
    // Setting process_ to null makes a second call do nothing, so an explicit Release and the
    // destructor can both run.
    void Release() {
        if (!process_) return;
        testsupport::WriteFile(release_, "");
        EXPECT_EQ(FinishHelper(process_), 0);
        process_ = nullptr;
    }

private:
    std::string ready_, release_;
    HANDLE process_ = nullptr;
};

TEST(ShareModes, ExclusiveOpenFailsWhileAnotherProcessWritesThroughTheLayer) {
    TempDir dir;
    std::string path = dir.file("temp.ps");
    // The helper writes through the layer with FILE_SHARE_READ only. An exclusive open is refused
    // with a sharing violation until Release closes the helper's handle.
    Holder holder("hold-layer", dir, path);
    EXPECT_FALSE(OpensExclusively(path));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    holder.Release();
    EXPECT_TRUE(OpensExclusively(path));
}

TEST(ShareModes, ExclusiveOpenFailsWhileAPlainProcessWrites) {
    TempDir dir;
    std::string path = dir.file("doc.hwp");
    testsupport::WriteFile(path, "content");
    // The helper opens the file with plain open(), outside the layer. The exclusive open must
    // still fail while that descriptor is open, and succeed once it is closed.
    Holder holder("hold-plain", dir, path);
    EXPECT_FALSE(OpensExclusively(path));
    holder.Release();
    EXPECT_TRUE(OpensExclusively(path));
}

TEST(ShareModes, HeldCaptureFileCannotBeMovedOrDeletedUntilClosed) {
    TempDir dir;
    std::string path = dir.file("temp.ps"), moved = dir.file("temp.pst");
    Holder holder("hold-layer", dir, path);
    // While the helper holds the file, both move and delete fail with a sharing violation and the
    // file stays in place.
    EXPECT_FALSE(MoveFileA(path.c_str(), moved.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(testsupport::FileExists(path));
    holder.Release();
    EXPECT_TRUE(MoveFileA(path.c_str(), moved.c_str()));
    // After release, the file holds only the 5 bytes the helper wrote. Moving it back and then
    // deleting it shows that both operations now work.
    EXPECT_EQ(testsupport::ReadFile(moved), "%!PS\n");
    EXPECT_TRUE(MoveFileA(moved.c_str(), path.c_str()));
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(testsupport::FileExists(path));
}

struct OpenMode {
    DWORD access;
    DWORD share;
};

struct ShareCase {
    OpenMode first, second;
    // The expected result of opening second while the first handle is still open.
    bool secondOpens;
};

TEST(ShareModes, SecondOpenInTheSameProcess) {
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    // A second open succeeds only when each handle's share mode allows the other handle's access,
    // in both directions. For example, {W, SR} then {R, SR} fails because the second does not
    // share the first's write access.
    const ShareCase cases[] = {
        {{R, SR}, {R, SR}, true},
        {{R, SR}, {W, SR}, false},       // the first denies writing
        {{R, SR | SW}, {W, SR | SW}, true},
        {{W, SR}, {R, SR}, false},       // the second denies the first's writing
        {{W, SR}, {R, SR | SW}, true},   // the Ghostscript feed beside the port monitor
        {{R, 0}, {R, SR | SW}, false},   // exclusive
        {{R, SR | SW}, {R, 0}, false},
        {{R | W, SR | SW}, {R | W, SR | SW}, true},
        {{W, SW}, {R, SR | SW}, false},  // the first denies reading
    };
    TempDir dir;
    std::string path = dir.file("f");
    testsupport::WriteFile(path, "x");
    for (const ShareCase& c : cases) {
        // Both handles are closed at the end of each pass, so every case starts with no handle
        // open on the file.
        HANDLE a = CreateFileA(path.c_str(), c.first.access, c.first.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = CreateFileA(path.c_str(), c.second.access, c.second.share, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.secondOpens)
            << c.first.access << "/" << c.first.share << " then " << c.second.access << "/" << c.second.share;
        if (b != INVALID_HANDLE_VALUE) CloseHandle(b);
        else EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        CloseHandle(a);
    }
}

TEST(ShareModes, RefusedCreateAlwaysLeavesTheFileAlone) {
    TempDir dir;
    std::string path = dir.file("f");
    testsupport::WriteFile(path, "keep me");
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The reader shares only reading, so CREATE_ALWAYS for writing is refused. The final check
    // shows the file was not truncated by the refused open.
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // Copying a file onto itself fails and leaves the contents as they were.
    EXPECT_FALSE(CopyFileA(path.c_str(), path.c_str(), FALSE));  // onto itself
    CloseHandle(reader);
    EXPECT_EQ(testsupport::ReadFile(path), "keep me");
}

TEST(ShareModes, FsopenDenyReadWrite) {
    TempDir dir;
    std::string path = dir.file("f");
    // _SH_DENYRW refuses every other open of the file, even one that denies nothing, and the
    // refusal shows up as errno EACCES.
    FILE* writer = _fsopen(path.c_str(), "wb", _SH_DENYRW);
    ASSERT_NE(writer, nullptr);
    fputs("data", writer);
    EXPECT_EQ(_fsopen(path.c_str(), "rb", _SH_DENYNO), nullptr);
    EXPECT_EQ(errno, EACCES);
    fclose(writer);
    // fclose flushes the buffered "data", so the read sees exactly 4 bytes.
    FILE* reader = _fsopen(path.c_str(), "rb", _SH_DENYWR);
    ASSERT_NE(reader, nullptr);
    char text[8] = {};
    EXPECT_EQ(fread(text, 1, sizeof text, reader), 4u);
    EXPECT_STREQ(text, "data");
    fclose(reader);
}

TEST(Files, CreateReadWriteSize) {
    TempDir dir;
    std::string path = dir.file("f");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(file, "hello", 5, &done, nullptr));
    EXPECT_EQ(done, 5u);
    CloseHandle(file);
    // CREATE_NEW refuses a file that already exists and reports ERROR_FILE_EXISTS.
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

    file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD high = 99;
    // high starts at 99, so the check shows that the call writes the upper half (0) for a small
    // file.
    EXPECT_EQ(GetFileSize(file, &high), 5u);
    EXPECT_EQ(high, 0u);
    char buffer[16];
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "hello");
    // A read at the end of the file still succeeds but transfers 0 bytes.
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, 0u);  // end of file
    CloseHandle(file);

    EXPECT_EQ(CreateFileA(dir.file("missing").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    OFSTRUCT record{};
    // OpenFile reports its error through record.nErrCode as well as through its return value.
    EXPECT_EQ(OpenFile(dir.file("missing").c_str(), &record, OF_READ | OF_SHARE_EXCLUSIVE), HFILE_ERROR);
    EXPECT_EQ(record.nErrCode, ERROR_FILE_NOT_FOUND);
}

TEST(Files, MoveCopyDelete) {
    TempDir dir;
    std::string a = dir.file("a"), b = dir.file("b");
    testsupport::WriteFile(a, "one");
    testsupport::WriteFile(b, "two");
    // MoveFileA never overwrites: a target that exists gives ERROR_ALREADY_EXISTS and both files
    // stay as they were.
    EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str()));  // never replaces
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // With fail-if-exists TRUE, the copy is refused and b still reads "two". The FALSE call after
    // it overwrites b.
    EXPECT_FALSE(CopyFileA(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(testsupport::ReadFile(b), "two");
    EXPECT_TRUE(CopyFileA(a.c_str(), b.c_str(), FALSE));
    EXPECT_EQ(testsupport::ReadFile(b), "one");
    EXPECT_TRUE(DeleteFileA(b.c_str()));
    EXPECT_TRUE(MoveFileA(a.c_str(), b.c_str()));
    EXPECT_FALSE(testsupport::FileExists(a));
    EXPECT_FALSE(DeleteFileA(a.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Moving a file that no longer exists fails.
    EXPECT_FALSE(MoveFileA(a.c_str(), dir.file("c").c_str()));
}

TEST(ShareModes, ForeignFlockDelaysButNeverHangsAnOpen) {
    // A program outside the layer holding flock() on the file: the open
    // gives up after a short wait instead of waiting for ever.
    TempDir dir;
    std::string path = dir.file("locked.doc");
    testsupport::WriteFile(path, "x");
    // This descriptor and its flock come from plain POSIX calls, not from the layer.
    int foreign = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(foreign, 0);
    ASSERT_EQ(flock(foreign, LOCK_EX), 0);
    DWORD before = GetTickCount();
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The open must give up with a sharing violation well within 10 seconds. After the foreign
    // descriptor is closed, the same open succeeds.
    EXPECT_LT(GetTickCount() - before, 10000u);
    close(foreign);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

TEST(Files, FifoIsRefusedWithoutBlocking) {
    // A FIFO dropped in place of a document must not stall the program.
    TempDir dir;
    std::string fifo = dir.file("doc.hwp");
    // Opening a FIFO in POSIX can block until the other end is opened. Both opens must fail at
    // once instead, CreateFileA with ERROR_ACCESS_DENIED.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    OFSTRUCT record{};
    EXPECT_EQ(OpenFile(fifo.c_str(), &record, OF_READ | OF_SHARE_EXCLUSIVE), HFILE_ERROR);
    EXPECT_EQ(CreateFileA(fifo.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Deleting the FIFO still works, so the test leaves nothing behind.
    EXPECT_TRUE(DeleteFileA(fifo.c_str()));
}

}  // namespace
