// The HWP viewer path dialog and the About box.
#include <windows.h>

#include <lumetra_resources.h>
#include <shellapi.h>

#include "AboutDlg.h"
#include "HvwDlg.h"
#include "converter_fixture.h"

namespace {

class SettingsTest : public ConverterTest {
protected:
    void SetUp() override
    {
        ConverterTest::SetUp();
        InstallProduct();
    }

    // Opens the viewer-path dialog from the main dialog's menu; `drive`
    // runs inside it and ends it.
    void ChooseViewerPath(const std::function<void(HWND viewerDlg)>& drive)
    {
        // `opened` tells a dialog that never appeared apart from one whose checks passed; the hook
        // must be set before RunMainDialog, whose menu command returns only after `drive` has
        // ended the dialog.
        bool opened = false;
        seam::OnDialogOpen(IDD_HWPVIEWER_DIALOG, [&](CDialog& dlg) {
            opened = true;
            drive(dlg.GetSafeHwnd());
        });
        RunMainDialog([](CVemoConverterDlg&, HWND main) {
            EXPECT_TRUE(seam::ChooseMenuCommand(main, ID_MENU_HWPVIEWER_PATH));
        });
        EXPECT_TRUE(opened);
    }
};

}  // namespace

TEST_F(SettingsTest, ViewerPathIsStoredOnOk)
{
    SetProductValue("HwpvwPath", "/opt/old/HwpView.exe");
    ChooseViewerPath([](HWND dlg) {
        EXPECT_EQ("한/글 뷰어 경로", seam::Text(dlg));
        EXPECT_EQ("/opt/old/HwpView.exe", seam::Text(seam::Control(dlg, IDC_EDIT_VIEWER_PATH)));
        // Typed as it is: leading blanks too.
        ASSERT_TRUE(seam::Type(dlg, IDC_EDIT_VIEWER_PATH, "  /opt/새 뷰어/HwpView.exe"));
        ASSERT_TRUE(seam::Click(dlg, IDOK));
    });
    // The global and the stored value keep the typed text as it is, leading blanks included; the
    // HWP print route trims the global only when it prints.
    EXPECT_STREQ("  /opt/새 뷰어/HwpView.exe", g_hwpViewerPath);
    std::string stored;
    ASSERT_TRUE(GetProductValue("HwpvwPath", &stored));
    EXPECT_EQ("  /opt/새 뷰어/HwpView.exe", stored);
}

TEST_F(SettingsTest, ViewerPathIsStoredUnchangedOnCancel)
{
    SetProductValue("HwpvwPath", "/opt/old/HwpView.exe");
    ChooseViewerPath([](HWND dlg) {
        ASSERT_TRUE(seam::Type(dlg, IDC_EDIT_VIEWER_PATH, "/somewhere/else"));
        ASSERT_TRUE(seam::Click(dlg, IDCANCEL));
    });
    // Text typed before Cancel is thrown away: both the global and the stored value keep the old
    // path.
    EXPECT_STREQ("/opt/old/HwpView.exe", g_hwpViewerPath);
    std::string stored;
    ASSERT_TRUE(GetProductValue("HwpvwPath", &stored));
    EXPECT_EQ("/opt/old/HwpView.exe", stored);
}

TEST_F(SettingsTest, CancelWithoutAViewerStoresAnEmptyPath)
{
    ChooseViewerPath([](HWND dlg) { ASSERT_TRUE(seam::PressEscape(dlg)); });
    // Seeding `stored` with a non-empty text proves that GetProductValue overwrote it, so Escape
    // with no earlier path still writes an empty value.
    std::string stored = "not written";
    ASSERT_TRUE(GetProductValue("HwpvwPath", &stored));
    EXPECT_EQ("", stored);
}

TEST_F(SettingsTest, EmptiedPathIsStoredEmpty)
{
    SetProductValue("HwpvwPath", "/opt/old/HwpView.exe");
    ChooseViewerPath([](HWND dlg) {
        ASSERT_TRUE(seam::Type(dlg, IDC_EDIT_VIEWER_PATH, ""));
        // Enter acts as OK, so the emptied field is stored as an empty path instead of the old one
        // being kept.
        ASSERT_TRUE(seam::PressEnter(dlg));
    });
    EXPECT_STREQ("", g_hwpViewerPath);
    std::string stored = "not written";
    ASSERT_TRUE(GetProductValue("HwpvwPath", &stored));
    EXPECT_EQ("", stored);
}

TEST_F(SettingsTest, StoringCreatesTheProductKeyWhenMissing)
{
    testsupport::TempDir fresh;
    // Pointing the platform root at a fresh folder leaves no product key, so StoreViewerPath has
    // to create it for the read-back to succeed.
    setenv("LUMETRA_PLATFORM_ROOT", fresh.path().c_str(), 1);
    ASSERT_TRUE(CHvwDlg::StoreViewerPath("/opt/hwp/HwpView.exe"));
    std::string stored;
    ASSERT_TRUE(GetProductValue("HwpvwPath", &stored));
    EXPECT_EQ("/opt/hwp/HwpView.exe", stored);
}

TEST_F(SettingsTest, BrowsingChoosesTheViewerProgram)
{
    ChooseViewerPath([](HWND dlg) {
        // Each answer is queued before the browse click that shows the file dialog; nullopt
        // answers it as if the user had cancelled.
        seam::AnswerFileDialog(std::string("/opt/hwp/HwpView.exe"));
        ASSERT_TRUE(seam::Click(dlg, IDC_BTN_BROWSE_VIEWER));
        EXPECT_EQ("/opt/hwp/HwpView.exe", seam::Text(seam::Control(dlg, IDC_EDIT_VIEWER_PATH)));

        // Cancelling the file dialog keeps the field.
        seam::AnswerFileDialog(std::nullopt);
        ASSERT_TRUE(seam::Click(dlg, IDC_BTN_BROWSE_VIEWER));
        EXPECT_EQ("/opt/hwp/HwpView.exe", seam::Text(seam::Control(dlg, IDC_EDIT_VIEWER_PATH)));

        // Both browses are recorded, and the filter and default extension that the first one
        // passed to the file dialog are checked.
        const auto& shown = seam::ShownFileDialogs();
        ASSERT_EQ(2u, shown.size());
        EXPECT_EQ("HwpViewer File (HwpView.exe)|HwpView.exe||", shown[0].filter);
        EXPECT_EQ("HWP Viewer", shown[0].defaultExt);
        ASSERT_TRUE(seam::Click(dlg, IDOK));
    });
    EXPECT_STREQ("/opt/hwp/HwpView.exe", g_hwpViewerPath);
}

namespace {

class AboutTest : public SettingsTest {
protected:
    // Opens the main dialog, runs `open` on it, and tells whether the About
    // box opened (showing the product's name and web address).
    bool AboutOpensBy(const std::function<void(HWND main)>& open)
    {
        bool opened = false;
        // The hook checks the box's title and the text of its homepage button, then closes it with
        // OK so RunMainDialog can return.
        seam::OnDialogOpen(IDD_ABOUTBOX, [&](CDialog& about) {
            opened = true;
            EXPECT_EQ("Lumetra", seam::Text(about.GetSafeHwnd()));
            EXPECT_EQ(kProductWebAddress,
                      seam::Text(seam::Control(about.GetSafeHwnd(), IDC_BTN_HOMEPAGE)));
            EXPECT_TRUE(seam::Click(about.GetSafeHwnd(), IDOK));
        });
        RunMainDialog([&](CVemoConverterDlg&, HWND main) { open(main); });
        // Each test calls this several times, so the seam is reset after every run, before the
        // next hook is set.
        seam::Reset();
        return opened;
    }
};

}  // namespace

TEST_F(AboutTest, OpensFromTheMenuBarAndTheSystemMenu)
{
    EXPECT_TRUE(AboutOpensBy([](HWND main) { EXPECT_TRUE(seam::ChooseMenuCommand(main, IDM_ABOUTBOX)); }));
    EXPECT_TRUE(AboutOpensBy([](HWND main) { EXPECT_TRUE(seam::ChooseSystemCommand(main, IDM_ABOUTBOX)); }));
    // The low four bits of a system command are the system's own.
    EXPECT_TRUE(AboutOpensBy([](HWND main) { ::SendMessageA(main, WM_SYSCOMMAND, 17, 0); }));
    // Command 17 opens the box once its low four bits are set aside, while 32 does not.
    EXPECT_FALSE(AboutOpensBy([](HWND main) { ::SendMessageA(main, WM_SYSCOMMAND, 32, 0); }));
}

TEST_F(AboutTest, WithoutItsStringTheSystemMenuHasNoAboutItem)
{
    using namespace lumetra::res;
    // A resource table that maps the About string to empty text is registered before the main
    // dialog builds its system menu, so no About item is added there.
    static const ResourceTable kNoAboutString = [] {
        ResourceTable table;
        table.strings = {{IDS_ABOUTBOX, ""}};
        return table;
    }();
    RegisterResources(&kNoAboutString);

    RunMainDialog([](CVemoConverterDlg&, HWND main) {
        for (const auto& item : seam::SystemMenu(main))
            EXPECT_NE(static_cast<UINT>(IDM_ABOUTBOX), item.first) << item.second;
        EXPECT_FALSE(seam::ChooseSystemCommand(main, IDM_ABOUTBOX));
    });
    // The menu bar still opens it.
    EXPECT_TRUE(AboutOpensBy([](HWND main) { EXPECT_TRUE(seam::ChooseMenuCommand(main, IDM_ABOUTBOX)); }));

    // The table is unregistered at the end so the empty string stays confined to this test.
    UnregisterResources(&kNoAboutString);
}

TEST_F(AboutTest, HomepageButtonOpensTheWebAddressAndStaysOpen)
{
    FakeOpener opener;
    bool stillOpen = false;
    seam::OnDialogOpen(IDD_ABOUTBOX, [&](CDialog& about) {
        EXPECT_TRUE(seam::Click(about.GetSafeHwnd(), IDC_BTN_HOMEPAGE));
        // Checked right after the click: the homepage button leaves the About box as the active
        // modal dialog, so the test ends it itself.
        stillOpen = seam::ActiveModalDialog() == &about;
        about.EndDialog(IDOK);
    });
    RunMainDialog([](CVemoConverterDlg&, HWND main) {
        EXPECT_TRUE(seam::ChooseMenuCommand(main, IDM_ABOUTBOX));
    });
    EXPECT_TRUE(stillOpen);
    // The fake opener gives back what it was started with; the address arrives followed by one
    // newline.
    EXPECT_EQ(std::string(kProductWebAddress) + "\n", opener.WaitForArguments());
}

TEST(ShellOpenTest, OnlyOpensAddressesAndExistingFiles)
{
    auto code = [](HINSTANCE h) { return reinterpret_cast<UINT_PTR>(h); };
    // The print verb on an address gives no association, while open on a missing path or an empty
    // one gives file not found.
    EXPECT_EQ(static_cast<UINT_PTR>(SE_ERR_NOASSOC),
              code(ShellExecuteA(NULL, "print", "https://www.talveron.example", NULL, NULL, SW_SHOWNORMAL)));
    EXPECT_EQ(static_cast<UINT_PTR>(SE_ERR_FNF),
              code(ShellExecuteA(NULL, "open", "/no/such/file", NULL, NULL, SW_SHOWNORMAL)));
    EXPECT_EQ(static_cast<UINT_PTR>(SE_ERR_FNF), code(ShellExecuteA(NULL, "open", "", NULL, NULL, SW_SHOWNORMAL)));
}
