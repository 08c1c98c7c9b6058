// The file dialog, the folder browser and file information.
#include <gtest/gtest.h>

#include <afxdlgs.h>
#include <lumetra_testseam.h>
#include <shlobj.h>

#include "test_support.h"

namespace seam = lumetra::testseam;

namespace {

// A filter in MFC form: the description and pattern are separated by '|' and the filter ends with
// "||". It is shared so the recorded filter can be compared against it.
const char kViewerFilter[] = "HwpViewer File (HwpView.exe)|HwpView.exe||";

// Each test gets its own temporary directory through the fixture member, and a reset seam.
class ShellDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { seam::Reset(); }
    testsupport::TempDir dir;
};

struct FileCase {
    std::string typed;      // relative names are relative to the dialog's folder
    std::string expected;   // relative to the folder
};

// The answer is what a user would type. Relative names resolve against lpstrInitialDir and ".." is
// collapsed. A name with no extension gets the default extension cut to three characters, so
// "sub/HwpView" becomes "sub/HwpView.HWP", while "HwpView.exe" is kept.
TEST_F(ShellDialogsTest, FileDialogAppliesTheDefaultExtension) {
    const FileCase cases[] = {
        {"HwpView", "HwpView.HWP"},          // first three characters of "HWP Viewer"
        {"HwpView.exe", "HwpView.exe"},
        {dir.path() + "/sub/../HwpView.exe", "HwpView.exe"},
        {"sub/HwpView", "sub/HwpView.HWP"},
    };
    for (const FileCase& c : cases) {
        CFileDialog dlg(TRUE, "HWP Viewer", NULL, 0, kViewerFilter);
        dlg.m_ofn.lpstrInitialDir = dir.path().c_str();
        seam::AnswerFileDialog(c.typed);
        ASSERT_EQ(dlg.DoModal(), IDOK) << c.typed;
        EXPECT_EQ(dlg.GetPathName(), (dir.path() + "/" + c.expected).c_str());
        // m_ofn.lpstrFile holds the same full path that GetPathName returns.
        EXPECT_STREQ(dlg.m_ofn.lpstrFile, dlg.GetPathName());
    }
    const auto& shown = seam::ShownFileDialogs();
    ASSERT_EQ(shown.size(), std::size(cases));
    EXPECT_EQ(shown[0].filter, kViewerFilter);
    // The record keeps the full default-extension string passed in, not the three characters
    // applied.
    EXPECT_EQ(shown[0].defaultExt, "HWP Viewer");
}

TEST_F(ShellDialogsTest, FileDialogNamesAndCancel) {
    // With no default extension, the name parts come from the answered absolute path. GetFileExt
    // has no dot, GetFileTitle no extension, and GetFolderPath no trailing separator.
    CFileDialog dlg(TRUE, NULL, NULL, 0, kViewerFilter);
    seam::AnswerFileDialog(dir.path() + "/HwpView.exe");
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetFileName(), "HwpView.exe");
    EXPECT_EQ(dlg.GetFileExt(), "exe");
    EXPECT_EQ(dlg.GetFileTitle(), "HwpView");
    EXPECT_EQ(dlg.GetFolderPath(), dir.path().c_str());

    CFileDialog cancelled(TRUE, "HWP Viewer", NULL, 0, kViewerFilter);
    // A nullopt answer is a cancel: DoModal returns IDCANCEL and the path stays empty.
    seam::AnswerFileDialog(std::nullopt);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.GetPathName(), "");
}

TEST_F(ShellDialogsTest, FolderBrowserGivesAPathOrNothing) {
    // The buffer starts non-empty so the test can tell that the browser wrote the display name
    // into it.
    char name[MAX_PATH] = "unchanged";
    BROWSEINFOA bi{};
    bi.lpszTitle = "PDF 문서를 저장할 폴더를 선택하십시오.";
    bi.ulFlags = BIF_RETURNONLYFSDIRS;
    bi.pszDisplayName = name;
    testsupport::WriteFile(dir.file("file.txt"), "x");

    // The "/./" ending is normalised away. The item's path has no trailing separator, and
    // pszDisplayName receives the last path component.
    seam::AnswerFolderBrowser(dir.path() + "/./");
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderA(&bi);
    ASSERT_NE(pidl, nullptr);
    char path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListA(pidl, path));
    EXPECT_EQ(std::string(path), dir.path());   // no trailing separator
    EXPECT_EQ(std::string(name), dir.path().substr(dir.path().rfind('/') + 1));
    CoTaskMemFree(pidl);

    // The root is the one path that keeps its separator.
    seam::AnswerFolderBrowser("/");
    pidl = SHBrowseForFolderA(&bi);
    ASSERT_TRUE(SHGetPathFromIDListA(pidl, path));
    EXPECT_STREQ(path, "/");
    CoTaskMemFree(pidl);

    // Something that is no folder of the file system: an item without path.
    for (const std::string& item : {std::string(), dir.file("file.txt"), dir.file("missing")}) {
        seam::AnswerFolderBrowser(item);
        pidl = SHBrowseForFolderA(&bi);
        ASSERT_NE(pidl, nullptr);
        EXPECT_FALSE(SHGetPathFromIDListA(pidl, path));
        EXPECT_STREQ(path, "");
        CoTaskMemFree(pidl);
    }

    seam::AnswerFolderBrowser(std::nullopt);
    EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);
    // Six browsers were shown: two with folders, three without a path and one cancelled. The
    // cancelled one is recorded too.
    ASSERT_EQ(seam::ShownFolderBrowsers().size(), 6u);
    EXPECT_EQ(seam::ShownFolderBrowsers()[0].title, bi.lpszTitle);

    // A pointer that the browser did not hand out is no item.
    ITEMIDLIST* bogus = reinterpret_cast<ITEMIDLIST*>(name);
    // `name` is a stack buffer the browser never handed out, so the lookup rejects it.
    EXPECT_FALSE(SHGetPathFromIDListA(bogus, path));
}

TEST_F(ShellDialogsTest, FileInformation) {
    const std::string text = dir.file("notes.txt");
    testsupport::WriteFile(text, "hello\n");
    SHFILEINFOA info;
    // One call asks for the icon, type name, display name and attributes. A nonzero return means
    // success.
    ASSERT_NE(SHGetFileInfoA(text.c_str(), 0, &info, sizeof info,
                             SHGFI_ICON | SHGFI_LARGEICON | SHGFI_TYPENAME | SHGFI_DISPLAYNAME | SHGFI_ATTRIBUTES),
              0u);
    ASSERT_NE(info.hIcon, nullptr);
    EXPECT_NE(std::string(info.szTypeName), "");
    EXPECT_STREQ(info.szDisplayName, "notes.txt");
    EXPECT_NE(info.dwAttributes, 0u);
    // The returned icon belongs to the caller, so the test destroys it.
    EXPECT_TRUE(DestroyIcon(info.hIcon));

    // A file that does not exist: nothing, unless asked by its name alone.
    const std::string missing = dir.file("missing.pdf");
    // For a path that does not exist, the call fails unless SHGFI_USEFILEATTRIBUTES is passed.
    // With that flag, the type and icon come from the name alone, here its ".pdf" extension.
    EXPECT_EQ(SHGetFileInfoA(missing.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_TYPENAME), 0u);
    ASSERT_NE(SHGetFileInfoA(missing.c_str(), 0, &info, sizeof info,
                             SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME | SHGFI_ICON | SHGFI_SMALLICON),
              0u);
    EXPECT_NE(std::string(info.szTypeName).find("PDF"), std::string::npos) << info.szTypeName;
    EXPECT_NE(info.hIcon, nullptr);
    DestroyIcon(info.hIcon);
    // A size one byte short of the structure makes the call fail.
    EXPECT_EQ(SHGetFileInfoA(text.c_str(), 0, &info, sizeof info - 1, SHGFI_TYPENAME), 0u);
}

}  // namespace
