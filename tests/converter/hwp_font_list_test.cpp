// The HWP suite's font list during a print through the shell: the
// product's list while the document prints, the suite's own list back
// afterwards, and never lost when a copy fails.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "HwpFontList.h"
#include "print_route_fixture.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

const char kSuiteList[] = "; the suite's own list\n바탕=HANBatang.ttf\n";
const char kProductList[] = "; Lumetra font list\n바탕=/usr/share/fonts/nanum.ttf\n";

class HwpFontListTest : public PrintRouteTest {
protected:
    void SetUp() override
    {
        PrintRouteTest::SetUp();
        fonts_ = files_.file("hnc fonts") + "/";
        product_ = files_.file("product");
        testsupport::RunProcess({"mkdir", "-p", fonts_, product_});
        WriteFile(SuiteList(), kSuiteList);
        WriteFile(product_ + "/FontList.lst", kProductList);
        g_gsLibPath = product_.c_str();
        g_hwpViewerPath.Empty();
    }

    std::string SuiteList() const { return fonts_ + "FontList.lst"; }
    // The suite's list as the printing program saw it.
    std::string Watched() const { return ReadFile(record_ + "/watched"); }

    void RegisterFontPath(const std::string& path)
    {
        HKEY key = NULL;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\HNC\\Shared\\Fonts", 0, NULL,
                                                 0, KEY_ALL_ACCESS, NULL, &key, NULL));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Font Path", 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(path.c_str()),
                                                static_cast<DWORD>(path.size())));
        RegCloseKey(key);
    }

    // The backup files in the suite's font folder.
    std::vector<std::string> Backups() const
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(fonts_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name.size() > 4 && name.substr(name.size() - 4) == ".bak")
                    names.push_back(name);
            }
            closedir(dir);
        }
        return names;
    }

    // Prints an HWP document through the shell route with the stand-in.
    int PrintHwp()
    {
        InstallPrinter();
        RegisterFakePrinter();
        setenv("FAKE_PRINTER_WATCH", SuiteList().c_str(), 1);
        std::string source = files_.file("doc.hwp");
        WriteFile(source, SmallPostScript("hwp"));
        return PrintDocumentToPostScript(JobFor(source));
    }

    std::string fonts_;
    std::string product_;
};

HANDLE LockExclusively(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

}  // namespace

TEST(FontListTimeStampTest, TwoDigitFieldsAfterAnUnderscore)
{
    std::string stamp = FontListTimeStamp();
    EXPECT_TRUE(std::regex_match(stamp, std::regex("_[0-9]{12}"))) << stamp;
}

TEST_F(HwpFontListTest, WithoutTheSuiteKeyNothingIsSwapped)
{
    EXPECT_EQ(1, PrintHwp());
    EXPECT_EQ(kSuiteList, ReadFile(SuiteList()));
    EXPECT_TRUE(Backups().empty());
}

TEST_F(HwpFontListTest, ProductListDuringThePrintSuiteListAfterIt)
{
    RegisterFontPath(fonts_);
    EXPECT_EQ(1, PrintHwp());
    EXPECT_EQ(kProductList, Watched());
    EXPECT_EQ(kSuiteList, ReadFile(SuiteList()));
    EXPECT_TRUE(Backups().empty());
}

TEST_F(HwpFontListTest, FontPathOver512BytesMeansNoSwap)
{
    RegisterFontPath(fonts_ + std::string(520, 'x') + "/");
    EXPECT_EQ(1, PrintHwp());
    EXPECT_EQ(kSuiteList, Watched());
}

// The suite holds its list open: no backup can be made, so the list is not
// replaced at all.
TEST_F(HwpFontListTest, FailedBackupLeavesTheSuiteListAlone)
{
    RegisterFontPath(fonts_);
    HANDLE lock = LockExclusively(SuiteList());
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    EXPECT_EQ(1, PrintHwp());
    CloseHandle(lock);
    EXPECT_EQ(kSuiteList, ReadFile(SuiteList()));
    EXPECT_TRUE(Backups().empty());
}

// The suite's list cannot be written back: the backup, the only copy of
// the suite's list, stays.
TEST_F(HwpFontListTest, FailedCopyBackKeepsTheBackup)
{
    RegisterFontPath(fonts_);
    std::string go = files_.file("go");
    setenv("FAKE_PRINTER_GO", go.c_str(), 1);
    HANDLE lock = INVALID_HANDLE_VALUE;
    std::thread suite([&] {
        // While the document prints, the suite opens its list for good.
        for (int i = 0; i < 2000 && !FileExists(go + ".waiting"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lock = LockExclusively(SuiteList());
        WriteFile(go, "");
    });
    EXPECT_EQ(1, PrintHwp());
    suite.join();
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    CloseHandle(lock);

    std::vector<std::string> backups = Backups();
    ASSERT_EQ(1u, backups.size());
    EXPECT_EQ(kSuiteList, ReadFile(fonts_ + backups[0]));
    EXPECT_TRUE(std::regex_match(backups[0], std::regex("FontList_[0-9]{12}\\.bak"))) << backups[0];
}

// A step of the route throws while the product's list stands in the suite's
// place: the suite's own list is still put back and its backup removed.
TEST_F(HwpFontListTest, RouteLeftByAnExceptionPutsTheSuiteListBack)
{
    RegisterFontPath(fonts_);
    ThrowingBroadcastWindow window(1);
    EXPECT_THROW(PrintHwp(), std::runtime_error);
    EXPECT_EQ(1, window.received());
    EXPECT_EQ(kSuiteList, ReadFile(SuiteList()));
    EXPECT_TRUE(Backups().empty());
}
