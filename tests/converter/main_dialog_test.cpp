// The main dialog: layout after start-up, the output-folder choice, the
// folder browser and folder view, the permission boxes, and closing.
#include <sys/stat.h>

#include <shlobj.h>
#include <windows.h>

#include <QImage>
#include <lumetra_resources.h>

#include "converter_fixture.h"

namespace {

// Fixture for the main dialog tests: the base fixture's setup runs first, then InstallProduct, so
// every dialog opened by these tests starts after both have run.
class MainDialogTest : public ConverterTest {
protected:
    void SetUp() override
    {
        ConverterTest::SetUp();
        InstallProduct();
    }
};

// Shorthand for seam::Control, which finds a control of the dialog by its resource id; every test
// below reaches its controls through it.
HWND Item(HWND dialog, int id)
{
    return seam::Control(dialog, id);
}

}  // namespace

// Checks the dialog as it first opens, before any input: title, the job list's two columns and no
// rows, the default folder choice with its dependent buttons off, the four permission boxes off,
// hidden controls, and both menus.
TEST_F(MainDialogTest, OpensWithTheTemplatesControlsAndColumns)
{
    RunMainDialog([](CVemoConverterDlg&, HWND dlg) {
        EXPECT_EQ("Lumetra", seam::Text(dlg));
        EXPECT_EQ((std::vector<std::string>{"전체 경로명", "상태"}),
                  seam::ListColumns(Item(dlg, IDC_LIST_JOBS)));
        EXPECT_TRUE(seam::ListRows(Item(dlg, IDC_LIST_JOBS)).empty());

        // Beside the source document by default: the folder buttons wait.
        EXPECT_EQ(BST_CHECKED, seam::CheckState(Item(dlg, IDC_RADIO_SAME_FOLDER)));
        EXPECT_EQ(BST_UNCHECKED, seam::CheckState(Item(dlg, IDC_RADIO_CHOSEN_FOLDER)));
        EXPECT_FALSE(seam::IsEnabled(Item(dlg, IDC_BTN_BROWSE_FOLDER)));
        EXPECT_FALSE(seam::IsEnabled(Item(dlg, IDC_BTN_OPEN_FOLDER)));
        for (int id : {IDC_CHK_ALLOW_PRINT, IDC_CHK_ALLOW_MODIFY, IDC_CHK_ALLOW_COPY,
                       IDC_CHK_ALLOW_ANNOTATIONS})
            EXPECT_FALSE(seam::IsEnabled(Item(dlg, id))) << id;
        EXPECT_TRUE(seam::IsEnabled(Item(dlg, IDC_BTN_START)));
        EXPECT_EQ("작업시작", seam::Text(Item(dlg, IDC_BTN_START)));

        // These four controls are present but not visible, while the banner is shown.
        for (int id : {IDOK, IDC_BTN_BROWSE_PDF, IDC_EDIT_PDF_NAME, IDC_BTN_VIEW_PDF})
            EXPECT_FALSE(seam::IsVisible(Item(dlg, id))) << id;
        EXPECT_TRUE(seam::IsVisible(Item(dlg, IDC_STATIC_BANNER)));

        // Each menu bar entry pairs a top-level caption with the texts of its items, in order;
        // exactly three top-level menus are expected.
        auto menuBar = seam::MenuBar(dlg);
        ASSERT_EQ(3u, menuBar.size());
        EXPECT_EQ("파일", menuBar[0].first);
        EXPECT_EQ((std::vector<std::string>{"작업시작", "닫기"}), menuBar[0].second);
        EXPECT_EQ("설정", menuBar[1].first);
        EXPECT_EQ((std::vector<std::string>{"한/글 뷰어 경로"}), menuBar[1].second);
        EXPECT_EQ("제품정보", menuBar[2].first);
        EXPECT_EQ((std::vector<std::string>{"Lumetra은?"}), menuBar[2].second);

        // The last two system menu entries are a separator (id 0) and then the About command;
        // ASSERT_GE keeps the index size() - 2 from underflowing on a short menu.
        auto sysMenu = seam::SystemMenu(dlg);
        ASSERT_GE(sysMenu.size(), 2u);
        EXPECT_EQ(0u, sysMenu[sysMenu.size() - 2].first);  // the separator
        EXPECT_EQ(static_cast<UINT>(IDM_ABOUTBOX), sysMenu.back().first);
        EXPECT_EQ("Lumetra 정보(&A)...", sysMenu.back().second);
    });
    EXPECT_TRUE(seam::ShownMessageBoxes().empty());
}

// Choosing a folder enables both folder buttons, and returning to the same-folder choice disables
// them again, with the two radios always in opposite states.
TEST_F(MainDialogTest, FolderRadiosEnableAndDisableTheFolderButtons)
{
    RunMainDialog([](CVemoConverterDlg&, HWND dlg) {
        ASSERT_TRUE(seam::Click(dlg, IDC_RADIO_CHOSEN_FOLDER));
        EXPECT_EQ(BST_CHECKED, seam::CheckState(Item(dlg, IDC_RADIO_CHOSEN_FOLDER)));
        EXPECT_EQ(BST_UNCHECKED, seam::CheckState(Item(dlg, IDC_RADIO_SAME_FOLDER)));
        EXPECT_TRUE(seam::IsEnabled(Item(dlg, IDC_BTN_BROWSE_FOLDER)));
        EXPECT_TRUE(seam::IsEnabled(Item(dlg, IDC_BTN_OPEN_FOLDER)));

        ASSERT_TRUE(seam::Click(dlg, IDC_RADIO_SAME_FOLDER));
        EXPECT_EQ(BST_CHECKED, seam::CheckState(Item(dlg, IDC_RADIO_SAME_FOLDER)));
        EXPECT_FALSE(seam::IsEnabled(Item(dlg, IDC_BTN_BROWSE_FOLDER)));
        EXPECT_FALSE(seam::IsEnabled(Item(dlg, IDC_BTN_OPEN_FOLDER)));
    });
}

// Traces three answers and one cancel: "pdf out" gains one "/", "slashed/" keeps its single slash,
// "/" stays "/", and the cancel leaves "/" in the edit box.
TEST_F(MainDialogTest, ChosenFolderGetsExactlyOneTrailingSlash)
{
    testsupport::TempDir out;
    std::string plain = out.path() + "/pdf out";
    std::string slashed = out.path() + "/slashed/";
    mkdir(plain.c_str(), 0755);
    mkdir(slashed.c_str(), 0755);

    RunMainDialog([&](CVemoConverterDlg&, HWND dlg) {
        ASSERT_TRUE(seam::Click(dlg, IDC_RADIO_CHOSEN_FOLDER));

        seam::AnswerFolderBrowser(plain);
        ASSERT_TRUE(seam::Click(dlg, IDC_BTN_BROWSE_FOLDER));
        EXPECT_EQ(plain + "/", seam::Text(Item(dlg, IDC_EDIT_SAVE_FOLDER)));

        seam::AnswerFolderBrowser(slashed);
        ASSERT_TRUE(seam::Click(dlg, IDC_BTN_BROWSE_FOLDER));
        EXPECT_EQ(slashed, seam::Text(Item(dlg, IDC_EDIT_SAVE_FOLDER)));

        // The root is already a folder ending in its separator.
        seam::AnswerFolderBrowser(std::string("/"));
        ASSERT_TRUE(seam::Click(dlg, IDC_BTN_BROWSE_FOLDER));
        EXPECT_EQ("/", seam::Text(Item(dlg, IDC_EDIT_SAVE_FOLDER)));

        // Cancelling changes nothing.
        seam::AnswerFolderBrowser(std::nullopt);
        ASSERT_TRUE(seam::Click(dlg, IDC_BTN_BROWSE_FOLDER));
        EXPECT_EQ("/", seam::Text(Item(dlg, IDC_EDIT_SAVE_FOLDER)));

        // All four browser calls are recorded, the cancelled one included; only the first call's
        // owner, title and flags are checked.
        const auto& shown = seam::ShownFolderBrowsers();
        ASSERT_EQ(4u, shown.size());
        EXPECT_EQ(dlg, shown[0].owner);
        EXPECT_EQ("PDF 문서를 저장할 폴더를 선택하십시오.", shown[0].title);
        EXPECT_TRUE(shown[0].flags & BIF_RETURNONLYFSDIRS);
    });
}

// Both password edit boxes and the folder radio must keep what was typed after a folder is chosen;
// the open password is typed last so that only the edit control holds it.
TEST_F(MainDialogTest, TypedPasswordsSurviveChoosingAFolder)
{
    testsupport::TempDir out;
    RunMainDialog([&](CVemoConverterDlg&, HWND dlg) {
        ASSERT_TRUE(seam::Click(dlg, IDC_RADIO_CHOSEN_FOLDER));
        // The open password last: nothing has read it into the dialog's data.
        ASSERT_TRUE(seam::Type(dlg, IDC_EDIT_MODIFY_PASSWORD, "owner-secret"));
        ASSERT_TRUE(seam::Type(dlg, IDC_EDIT_OPEN_PASSWORD, "open-secret"));

        seam::AnswerFolderBrowser(out.path());
        ASSERT_TRUE(seam::Click(dlg, IDC_BTN_BROWSE_FOLDER));

        EXPECT_EQ(out.path() + "/", seam::Text(Item(dlg, IDC_EDIT_SAVE_FOLDER)));
        EXPECT_EQ("open-secret", seam::Text(Item(dlg, IDC_EDIT_OPEN_PASSWORD)));
        EXPECT_EQ("owner-secret", seam::Text(Item(dlg, IDC_EDIT_MODIFY_PASSWORD)));
        EXPECT_EQ(BST_CHECKED, seam::CheckState(Item(dlg, IDC_RADIO_CHOSEN_FOLDER)));
    });
}

// The permission boxes are enabled exactly while the modify password is non-empty; the open
// password alone never enables them.
TEST_F(MainDialogTest, PermissionBoxesFollowTheModifyPassword)
{
    const int boxes[] = {IDC_CHK_ALLOW_PRINT, IDC_CHK_ALLOW_MODIFY, IDC_CHK_ALLOW_COPY,
                         IDC_CHK_ALLOW_ANNOTATIONS};
    RunMainDialog([&](CVemoConverterDlg&, HWND dlg) {
        // The open password alone grants every permission: the boxes stay off.
        ASSERT_TRUE(seam::Type(dlg, IDC_EDIT_OPEN_PASSWORD, "open"));
        for (int id : boxes)
            EXPECT_FALSE(seam::IsEnabled(Item(dlg, id))) << id;

        ASSERT_TRUE(seam::Type(dlg, IDC_EDIT_MODIFY_PASSWORD, "owner"));
        for (int id : boxes)
            EXPECT_TRUE(seam::IsEnabled(Item(dlg, id))) << id;
        EXPECT_EQ("owner", seam::Text(Item(dlg, IDC_EDIT_MODIFY_PASSWORD)));

        // Clearing the modify password disables the boxes again and leaves the open password's
        // text untouched.
        ASSERT_TRUE(seam::Type(dlg, IDC_EDIT_MODIFY_PASSWORD, ""));
        for (int id : boxes)
            EXPECT_FALSE(seam::IsEnabled(Item(dlg, id))) << id;
        EXPECT_EQ("open", seam::Text(Item(dlg, IDC_EDIT_OPEN_PASSWORD)));
    });
}

// Starting with no rows, from both the button and the File menu command, shows no message box and
// leaves the start button enabled.
TEST_F(MainDialogTest, StartWithAnEmptyListDoesNothing)
{
    RunMainDialog([](CVemoConverterDlg&, HWND dlg) {
        ASSERT_TRUE(seam::Click(dlg, IDC_BTN_START));
        ASSERT_TRUE(seam::ChooseMenuCommand(dlg, ID_MENU_START));
        EXPECT_TRUE(seam::IsEnabled(Item(dlg, IDC_BTN_START)));
    });
    EXPECT_TRUE(seam::ShownMessageBoxes().empty());
}

// Each OnDialogOpen hook is registered before its DoModal, so it runs on that dialog: the menu's
// close command ends with IDCANCEL, and Enter ends with IDOK.
TEST_F(MainDialogTest, MenuCloseCancelsAndEnterEndsWithOk)
{
    CVemoConverterDlg closed;
    seam::OnDialogOpen(IDD_VEMOCONVERTER_DIALOG, [](CDialog& dlg) {
        EXPECT_TRUE(seam::ChooseMenuCommand(dlg.GetSafeHwnd(), ID_MENU_CLOSE));
    });
    EXPECT_EQ(IDCANCEL, closed.DoModal());

    CVemoConverterDlg entered;
    seam::OnDialogOpen(IDD_VEMOCONVERTER_DIALOG, [](CDialog& dlg) {
        EXPECT_TRUE(seam::PressEnter(dlg.GetSafeHwnd()));
    });
    EXPECT_EQ(IDOK, entered.DoModal());
    EXPECT_TRUE(seam::ShownMessageBoxes().empty());
}

// The folder view starts the desktop's file manager on the chosen folder,
// passed as one argument whatever characters the folder name holds.
TEST_F(MainDialogTest, FolderViewOpensTheChosenFolderAsOneArgument)
{
    // FakeOpener records the arguments the file manager would receive, so the folder view can be
    // checked without starting one.
    FakeOpener opener;
    testsupport::TempDir out;
    // The name holds quotes, a command substitution, a semicolon and Korean; if it went through a
    // shell, the touch would create "pwned", which the last check rules out.
    std::string folder = out.path() + "/a \"quoted\" $(touch pwned); 폴더";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));

    RunMainDialog([&](CVemoConverterDlg&, HWND dlg) {
        ASSERT_TRUE(seam::Click(dlg, IDC_RADIO_CHOSEN_FOLDER));
        seam::AnswerFolderBrowser(folder);
        ASSERT_TRUE(seam::Click(dlg, IDC_BTN_BROWSE_FOLDER));
        ASSERT_TRUE(seam::Click(dlg, IDC_BTN_OPEN_FOLDER));
    });
    // Exactly one argument is expected: the chosen folder with the trailing slash the browser step
    // added, followed by the recorder's newline.
    EXPECT_EQ(folder + "/\n", opener.WaitForArguments());
    EXPECT_FALSE(testsupport::FileExists("pwned"));
}

// With the chosen-folder radio set but no folder picked, the folder view starts nothing, so
// WaitForArguments(300) comes back empty.
TEST_F(MainDialogTest, FolderViewDoesNothingWithoutAFolder)
{
    FakeOpener opener;
    RunMainDialog([&](CVemoConverterDlg&, HWND dlg) {
        ASSERT_TRUE(seam::Click(dlg, IDC_RADIO_CHOSEN_FOLDER));
        ASSERT_TRUE(seam::Click(dlg, IDC_BTN_OPEN_FOLDER));
    });
    EXPECT_EQ("", opener.WaitForArguments(300));
}

// Only the text after the last "/" is returned: a dot in a folder name ("a.dir") adds no
// extension, and a name with two dots keeps both.
TEST(CommandLineTest, FileNameWithExtensionKeepsTheExtension)
{
    EXPECT_STREQ("report.doc", CVemoConverterDlg::FileNameWithExtension("/a/report.doc"));
    EXPECT_STREQ("보고서.final.hwp",
                 CVemoConverterDlg::FileNameWithExtension("/문서/보고서.final.hwp"));
    EXPECT_STREQ("noext", CVemoConverterDlg::FileNameWithExtension("/a.dir/noext"));
}

// The pictures and the version the program carries.
TEST(ProgramResourcesTest, BannerIconAndVersion)
{
    using namespace lumetra::res;
    // The banner's drawing function must exist, and its image must be 512 by 100 pixels at 24 bits
    // per pixel.
    const Picture* banner = FindBitmap(IDB_BANNER);
    ASSERT_TRUE(banner != nullptr && banner->draw != nullptr);
    QImage bannerImage = banner->draw();
    EXPECT_EQ(512, bannerImage.width());
    EXPECT_EQ(100, bannerImage.height());
    EXPECT_EQ(24, bannerImage.depth());

    // The main icon must be 32 by 32 pixels at 32 bits per pixel with an alpha channel.
    const Picture* icon = FindIcon(IDR_MAINFRAME);
    ASSERT_TRUE(icon != nullptr && icon->draw != nullptr);
    QImage iconImage = icon->draw();
    EXPECT_EQ(32, iconImage.width());
    EXPECT_EQ(32, iconImage.height());
    EXPECT_EQ(32, iconImage.depth());
    EXPECT_TRUE(iconImage.hasAlphaChannel());

    // The About box names an icon the program does not have.
    EXPECT_EQ(nullptr, FindIcon(IDI_ABOUT_ICON));

    const VersionInfo* version = FindVersion();
    ASSERT_NE(nullptr, version);
    EXPECT_STREQ("3.0.0.94", version->fileVersion);
    EXPECT_STREQ("3.0.0.94", version->productVersion);
}
