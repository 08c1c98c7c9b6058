// Start-up: the application runs the main dialog once; the dialog reads the
// product's settings and reports a broken installation before it shows.
#include <windows.h>

#include "converter_fixture.h"

namespace {

const char kInstallError[] = "Lumetra의 설치가 잘못되었습니다. 다시 설치해 주십시오.";

struct StartupCase {
    const char* name;
    bool createKey;
    const char* libPath;     // nullptr: value absent
    const char* fontPath;
    const char* viewerPath;
    int installErrors;       // boxes expected, all the same message
};

void PrintTo(const StartupCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartupTest : public ConverterTest, public ::testing::WithParamInterface<StartupCase> {};

// Runs the program's start-up as the entry does and returns the boxes the
// user saw before the dialog showed, checking each is owned by the dialog.
std::vector<seam::ShownBox> StartProgram()
{
    HWND dialog = nullptr;
    CWnd* mainWndDuringRun = nullptr;
    size_t boxesBeforeShown = 0;
    seam::OnDialogOpen(IDD_VEMOCONVERTER_DIALOG, [&](CDialog& dlg) {
        dialog = dlg.GetSafeHwnd();
        mainWndDuringRun = AfxGetMainWnd();
        boxesBeforeShown = seam::ShownMessageBoxes().size();
        dlg.EndDialog(IDCANCEL);
    });
    BOOL keepRunning = theApp.InitInstance();
    EXPECT_FALSE(keepRunning);
    EXPECT_NE(nullptr, dialog);
    EXPECT_NE(nullptr, mainWndDuringRun);
    std::vector<seam::ShownBox> boxes = seam::ShownMessageBoxes();
    // Every box came while the dialog was initialising, none after it showed.
    EXPECT_EQ(boxes.size(), boxesBeforeShown);
    for (const seam::ShownBox& box : boxes)
        EXPECT_EQ(dialog, box.owner) << box.text;
    return boxes;
}

}  // namespace

TEST_P(StartupTest, ReportsEachMissingSettingOnceAndStillOpens)
{
    const StartupCase& c = GetParam();
    if (c.createKey) {
        HKEY key = NULL;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductRegistryKey, 0, NULL, 0,
                                                 KEY_ALL_ACCESS, NULL, &key, NULL));
        RegCloseKey(key);
    }
    if (c.libPath)
        SetProductValue("GSLibPath", c.libPath);
    if (c.fontPath)
        SetProductValue("GSFontPath", c.fontPath);
    if (c.viewerPath)
        SetProductValue("HwpvwPath", c.viewerPath);
    for (int i = 0; i < c.installErrors; ++i)
        seam::AnswerMessageBox(IDOK);

    std::vector<seam::ShownBox> boxes = StartProgram();

    ASSERT_EQ(static_cast<size_t>(c.installErrors), boxes.size());
    for (const seam::ShownBox& box : boxes) {
        EXPECT_EQ(kInstallError, box.text);
        EXPECT_EQ("Lumetra Error", box.caption);
        EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONSTOP), box.flags);
        EXPECT_TRUE(box.answered);
    }
    EXPECT_STREQ(c.libPath ? c.libPath : "", g_gsLibPath);
    EXPECT_STREQ(c.fontPath ? c.fontPath : "", g_gsFontPath);
    EXPECT_STREQ(c.viewerPath ? c.viewerPath : "", g_hwpViewerPath);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StartupTest,
    ::testing::Values(
        // The key itself is missing: one box for the key, one per required value.
        StartupCase{"KeyMissing", false, nullptr, nullptr, nullptr, 3},
        StartupCase{"ValuesMissing", true, nullptr, nullptr, nullptr, 2},
        StartupCase{"FontFolderMissing", true, "/opt/gs/lib", nullptr, "/opt/hwp/HwpView.exe", 1},
        StartupCase{"LibraryFolderMissing", true, nullptr, "/opt/gs/fonts", nullptr, 1},
        // The viewer is optional: no message.
        StartupCase{"ViewerAbsent", true, "/opt/gs/lib", "/opt/gs/fonts", nullptr, 0},
        StartupCase{"Complete", true, "/opt/gs/lib", "/opt/gs/fonts", "/opt/hwp/HwpView.exe", 0},
        // Korean, blanks and quotes come back as they were stored.
        StartupCase{"KoreanPaths", true, "/home/사용자/gs \"lib\"", "/home/사용자/gs fonts",
                    "/opt/한글/HwpView.exe", 0}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

TEST_F(StartupTest, ValueLargerThanTheReadBufferIsReportedAndLeftEmpty)
{
    InstallProduct();
    SetProductValue("GSLibPath", std::string(70000, 'x'));
    seam::AnswerMessageBox(IDOK);

    std::vector<seam::ShownBox> boxes = StartProgram();

    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(kInstallError, boxes[0].text);
    EXPECT_LT(g_gsLibPath.GetLength(), 65536);
    EXPECT_STREQ("/opt/gs/fonts", g_gsFontPath);
}

TEST_F(StartupTest, ValueOfExactlyTheBufferSizeIsReadWhole)
{
    InstallProduct();
    // Stored without a NUL, as the product's own writer does.
    std::string longPath(65534, 'p');
    SetProductValue("HwpvwPath", longPath);

    std::vector<seam::ShownBox> boxes = StartProgram();

    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(longPath, g_hwpViewerPath.str());
}

TEST_F(StartupTest, TheApplicationObjectIsTheProgramsOnlyApplication)
{
    EXPECT_EQ(static_cast<CWinApp*>(&theApp), AfxGetApp());
    InstallProduct();
    StartProgram();
    // The dialog is gone once InitInstance returns: no main window is left behind.
    EXPECT_EQ(nullptr, theApp.m_pMainWnd);
}
