// Pictures of the dialogs as they show, written to <build>/screenshots for
// people to look at; the test checks that each one was made.
#include <sys/stat.h>

#include <windows.h>

#include "converter_fixture.h"

namespace {

// Every test here needs the product installed and the screenshot folder present; the result of
// mkdir is not checked, so a folder already made by an earlier run is simply reused.
class ScreenshotTest : public ConverterTest {
protected:
    void SetUp() override
    {
        ConverterTest::SetUp();
        InstallProduct();
        mkdir(CONVERTER_SCREENSHOT_DIR, 0755);
    }

    // Saves the window's picture and checks the file is a PNG of its size.
    void Save(HWND window, const std::string& name)
    {
        std::string path = std::string(CONVERTER_SCREENSHOT_DIR) + "/" + name;
        ASSERT_TRUE(seam::SaveGrab(window, path)) << path;
        std::string png = testsupport::ReadFile(path);
        // Asserting more than eight bytes first keeps the prefix comparison from running on an
        // empty or cut-short file.
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), png.substr(0, 8));
    }
};

}  // namespace

TEST_F(ScreenshotTest, MainDialogEmptyAndWithJobs)
{
    std::string doc = MakeFile("분기 보고서.docx");
    std::string hwp = MakeFile("회의록.hwp");
    RunMainDialog([&](CVemoConverterDlg&, HWND dlg) {
        Save(dlg, "main_dialog_empty.png");
        // The jobs are dropped onto the list, and the folder browser's answer is queued before the
        // browse button is clicked, so the click takes the test folder without a real dialog
        // showing.
        ASSERT_TRUE(seam::DropFiles(seam::Control(dlg, IDC_LIST_JOBS), {doc, hwp}));
        ASSERT_TRUE(seam::Click(dlg, IDC_RADIO_CHOSEN_FOLDER));
        seam::AnswerFolderBrowser(files_.path());
        ASSERT_TRUE(seam::Click(dlg, IDC_BTN_BROWSE_FOLDER));
        ASSERT_TRUE(seam::Type(dlg, IDC_EDIT_MODIFY_PASSWORD, "secret"));
        Save(dlg, "main_dialog_jobs.png");
    });
}

TEST_F(ScreenshotTest, ViewerPathDialog)
{
    // The hook is set before the main dialog runs, so it fires when the menu command opens the
    // viewer dialog; ending it with Cancel lets the menu command return.
    seam::OnDialogOpen(IDD_HWPVIEWER_DIALOG, [&](CDialog& dlg) {
        Save(dlg.GetSafeHwnd(), "viewer_path_dialog.png");
        dlg.EndDialog(IDCANCEL);
    });
    RunMainDialog([](CVemoConverterDlg&, HWND dlg) {
        EXPECT_TRUE(seam::ChooseMenuCommand(dlg, ID_MENU_HWPVIEWER_PATH));
    });
}

TEST_F(ScreenshotTest, AboutBox)
{
    seam::OnDialogOpen(IDD_ABOUTBOX, [&](CDialog& dlg) {
        Save(dlg.GetSafeHwnd(), "about_box.png");
        dlg.EndDialog(IDOK);
    });
    RunMainDialog([](CVemoConverterDlg&, HWND dlg) {
        EXPECT_TRUE(seam::ChooseMenuCommand(dlg, IDM_ABOUTBOX));
    });
}
