// Path splitting, string comparison, time and the Windows folder.
#include <gtest/gtest.h>

#include <string>

#include "platform_test_support.h"
#include "test_support.h"
#include "windows.h"

namespace {

// One row of the split table: the path given to _splitpath and the directory, file name and
// extension it must yield; the drive is checked apart, as always empty.
struct SplitCase {
    const char* path;
    const char* dir;
    const char* fname;
    const char* ext;
};

// Only the last dot starts the extension ("archive.tar" and ".gz"), a dot in a directory does not
// count, a leading dot makes the whole name the extension, and a trailing separator leaves name
// and extension empty.
TEST(SplitPath, Table) {
    const SplitCase cases[] = {
        {"/home/u/report.doc", "/home/u/", "report", ".doc"},
        {"C:\\a\\report.doc", "C:\\a\\", "report", ".doc"},  // no drives here: "C:" is a folder name
        {"/a/b.c/file", "/a/b.c/", "file", ""},
        {"/a/archive.tar.gz", "/a/", "archive.tar", ".gz"},
        {"/a/.hidden", "/a/", "", ".hidden"},
        {"/a/dir/", "/a/dir/", "", ""},
        {"report.PPTX", "", "report", ".PPTX"},
        {"/문서/보고서 최종.hwp", "/문서/", "보고서 최종", ".hwp"},
        {"/mixed\\sep/x.y", "/mixed\\sep/", "x", ".y"},  // either separator
        {"", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        // The drive buffer starts as "?" so that the empty-drive check proves _splitpath wrote it.
        char drive[_MAX_DRIVE] = "?", dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
        _splitpath(c.path, drive, dir, fname, ext);
        EXPECT_STREQ(drive, "") << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(fname, c.fname) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
}

TEST(SplitPath, NullOutputsAndLongPartsAreCut) {
    char ext[_MAX_EXT];
    _splitpath("/x/y.hwt", nullptr, nullptr, nullptr, ext);
    EXPECT_STREQ(ext, ".hwt");
    // The directory is 602 characters and the name 300, both too long for their buffers, so the
    // expected values are the first _MAX_DIR - 1 and _MAX_FNAME - 1 characters, keeping room for
    // the terminator; the extension still arrives whole.
    std::string longDir = "/" + std::string(600, 'd') + "/";
    std::string path = longDir + std::string(300, 'f') + ".doc";
    char dir[_MAX_DIR], fname[_MAX_FNAME];
    _splitpath(path.c_str(), nullptr, dir, fname, ext);
    EXPECT_EQ(std::string(dir), longDir.substr(0, _MAX_DIR - 1));
    EXPECT_EQ(std::string(fname), std::string(_MAX_FNAME - 1, 'f'));
    EXPECT_STREQ(ext, ".doc");
}

TEST(CompareIgnoringCase, AsciiFoldsOtherBytesDoNot) {
    auto mbs = [](const char* a, const char* b) {
        // _mbsicmp takes unsigned byte strings, hence the casts.
        return _mbsicmp(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b));
    };
    EXPECT_EQ(mbs(".PPTX", ".pptx"), 0);
    // The exact results -1 and 1 are checked, not just their signs: 'p' sorts before 't'.
    EXPECT_EQ(mbs(".hwp", ".hwt"), -1);
    EXPECT_EQ(mbs(".hwt", ".hwp"), 1);
    EXPECT_EQ(mbs("한글.HWP", "한글.hwp"), 0);
    // The two words differ only in non-ASCII bytes, which are not folded, so they stay unequal.
    EXPECT_NE(mbs("한글", "한굴"), 0);
    EXPECT_LT(mbs(".doc", ".docx"), 0);
    EXPECT_EQ(lstrcmpiA("Lumetra Port Monitor", "LUMETRA PORT MONITOR"), 0);
    EXPECT_NE(lstrcmpiA("LMPRT:", "Lumetra Port:"), 0);
}

TEST(Time, TickCountAdvancesAcrossSleep) {
    DWORD before = GetTickCount();
    Sleep(50);
    // Unsigned subtraction keeps the elapsed time right even if the tick count wraps between the
    // two reads.
    DWORD elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, 50u);
    EXPECT_LT(elapsed, 5000u);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2024);
    EXPECT_TRUE(now.wMonth >= 1 && now.wMonth <= 12);
    EXPECT_TRUE(now.wDay >= 1 && now.wDay <= 31);
    EXPECT_LT(now.wMilliseconds, 1000);
}

class WindowsFolder : public coretest::PlatformRootTest {};

TEST_F(WindowsFolder, IsUnderTheRootAndReportsItsSize) {
    // root_ comes from PlatformRootTest; the Windows folder and its siblings spool and system32
    // are expected directly below it.
    std::string expected = root_.path() + "/windows";
    char buffer[512];
    UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
    EXPECT_EQ(n, expected.size());
    EXPECT_EQ(std::string(buffer), expected);
    char small[4];
    // On success the length without the terminator comes back; when the buffer is too small, the
    // length with it: a root of 20 characters gives 28, then 29.
    EXPECT_EQ(GetWindowsDirectoryA(small, sizeof small), expected.size() + 1);  // the size needed
    EXPECT_TRUE(testsupport::FileExists(root_.path() + "/spool"));
    EXPECT_TRUE(testsupport::FileExists(root_.path() + "/system32"));
}

}  // namespace

namespace {

TEST(SystemVersion, IsTheNtFamily) {
    DWORD version = GetVersion();
    // A clear top bit marks the NT family, and the low byte is the major version, at least 4.
    EXPECT_EQ(version & 0x80000000u, 0u);
    EXPECT_GE(version & 0xFFu, 4u);
}

TEST(GlobalMemory, MovableZeroFilledBlock) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 64u);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
    bytes[63] = 1;
    // GlobalUnlock returns FALSE, without an error, once the lock count falls to zero.
    EXPECT_FALSE(GlobalUnlock(block));  // no lock left
    // A successful free returns null; after it the handle is dead, so locking fails and a second
    // free fails by handing the handle back.
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalLock(block), nullptr);  // freed
    EXPECT_EQ(GlobalFree(block), block);
}

TEST(GlobalMemory, FixedBlockIsItsAddressAndEmptyBlocksExist) {
    // GPTR gives a fixed, zeroed block whose handle is its address, so locking returns it
    // unchanged; GHND gives a movable, zeroed block, and even a zero-byte one gets a handle and a
    // lockable pointer.
    HGLOBAL fixed = GlobalAlloc(GPTR, 16);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(GlobalLock(fixed), fixed);
    HGLOBAL empty = GlobalAlloc(GHND, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(GlobalLock(empty), nullptr);
    EXPECT_EQ(GlobalFree(empty), nullptr);
    EXPECT_EQ(GlobalFree(fixed), nullptr);
}

}  // namespace
