// The real message box, file dialog, folder browser and pop-up menu, with
// the seam off: the test works the shown widget as a user would.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <afxdlgs.h>
#include <lumetra_testseam.h>
#include <shlobj.h>

#include "test_support.h"
#include "ui_test_resources.h"

namespace seam = lumetra::testseam;

namespace {

// The seam is reset and then turned off, so the boxes and dialogs below are the real Qt widgets.
// TearDown turns the seam back on for the other tests in the binary.
class RealDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestResources();
        seam::Reset();
        seam::Disable();
    }
    void TearDown() override { seam::Enable(); }

    // Runs `user` on the modal widget once it is shown.
    static void WhenShown(std::function<void(QWidget*)> user) {
        // A zero-delay single-shot timer fires only once an event loop runs, which is inside the
        // modal call that follows WhenShown. By then the modal widget, or for a menu the popup, is
        // active.
        QTimer::singleShot(0, [user] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w)
                w = QApplication::activePopupWidget();
            // A failing ASSERT_NE returns only from this lambda, not from the test.
            ASSERT_NE(w, nullptr);
            user(w);
        });
    }
    // Only a key press is sent, with no release, and it goes straight to `w` without passing
    // through the event queue.
    static void Key(QWidget* w, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
    }
};

struct RealBoxCase {
    UINT flags;
    std::function<void(QMessageBox*)> user;
    int expected;
};

TEST_F(RealDialogsTest, MessageBoxButtonsAndClosing) {
    // `click` builds an action that presses the given standard button. `escape` presses Escape,
    // which gives IDOK on a lone OK box and IDCANCEL where a Cancel button exists.
    auto click = [](QMessageBox::StandardButton b) { return [b](QMessageBox* box) { box->button(b)->click(); }; };
    auto escape = [](QMessageBox* box) { Key(box, Qt::Key_Escape); };
    // In the MB_DEFBUTTON2 row, clicking Yes still returns IDYES: the default button does not
    // override an explicit click.
    const RealBoxCase cases[] = {
        {MB_OK | MB_ICONINFORMATION, click(QMessageBox::Ok), IDOK},
        {MB_OK, escape, IDOK},
        {MB_OKCANCEL, escape, IDCANCEL},
        {MB_YESNO, click(QMessageBox::No), IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, click(QMessageBox::Yes), IDYES},
        {MB_RETRYCANCEL, click(QMessageBox::Retry), IDRETRY},
    };
    for (const RealBoxCase& c : cases) {
        std::string title, text;
        // `title` and `text` are captured by reference and read after MessageBoxA returns, since
        // the lambda runs inside that call.
        WhenShown([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle().toStdString();
            text = box->text().toStdString();
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            c.user(box);
        });
        // The text contains HTML tags. PlainText format makes it appear literally, and the null
        // caption again becomes "Error".
        EXPECT_EQ(MessageBoxA(nullptr, "<b>'C:/a.doc'</b> 파일", nullptr, c.flags), c.expected) << c.flags;
        EXPECT_EQ(title, "Error");
        EXPECT_EQ(text, "<b>'C:/a.doc'</b> 파일");   // shown as it is, never as markup
    }
}

TEST_F(RealDialogsTest, FileDialog) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("HwpView.exe"), "x");
    CFileDialog dlg(TRUE, "HWP Viewer", NULL, 0, "HwpViewer File (HwpView.exe)|HwpView.exe||");
    dlg.m_ofn.lpstrInitialDir = dir.path().c_str();
    WhenShown([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(fd, nullptr);
        // The MFC filter's description and pattern are joined in the form "description (pattern)",
        // even though the description already contains the pattern.
        EXPECT_EQ(fd->nameFilters(), QStringList{"HwpViewer File (HwpView.exe) (HwpView.exe)"});
        // A name typed without an extension gets the default extension cut to three characters,
        // which gives HwpView.HWP.
        fd->selectFile("HwpView");
        static_cast<QDialog*>(fd)->accept();
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), (dir.path() + "/HwpView.HWP").c_str());
}

TEST_F(RealDialogsTest, FolderBrowser) {
    testsupport::TempDir dir;
    BROWSEINFOA bi{};
    bi.lpszTitle = "PDF 문서를 저장할 폴더를 선택하십시오.";
    bi.ulFlags = BIF_RETURNONLYFSDIRS;
    WhenShown([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(fd, nullptr);
        // The folder is both opened and selected, so accepting returns that folder itself.
        fd->setDirectory(QString::fromStdString(dir.path()));
        fd->selectFile(QString::fromStdString(dir.path()));
        static_cast<QDialog*>(fd)->accept();
    });
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderA(&bi);
    ASSERT_NE(pidl, nullptr);
    char path[MAX_PATH];
    EXPECT_TRUE(SHGetPathFromIDListA(pidl, path));
    EXPECT_EQ(std::string(path), dir.path());
    CoTaskMemFree(pidl);

    // Rejecting the browser makes SHBrowseForFolderA return null. The same `bi` is reused.
    WhenShown([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);
}

TEST_F(RealDialogsTest, PopupMenu) {
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_CONTEXT_MENU));
    CMenu* popup = menu.GetSubMenu(0);
    // Each pair gives a number of Down presses and the command expected. Two presses and Return
    // pick ID_CONTEXT_DELETE_ALL. Zero means the menu is closed without a choice, and the call
    // returns 0.
    for (auto [keys, expected] : {std::pair<int, UINT>{2, ID_CONTEXT_DELETE_ALL}, std::pair<int, UINT>{0, 0}}) {
        // A C++17 lambda cannot capture a structured binding, so the count is first copied into a
        // plain variable.
        const int downs = keys;
        WhenShown([downs](QWidget* w) {
            auto* m = qobject_cast<QMenu*>(w);
            ASSERT_NE(m, nullptr);
            if (downs == 0) {
                m->close();   // dismissed
                return;
            }
            for (int i = 0; i < downs; ++i)
                Key(m, Qt::Key_Down);
            Key(m, Qt::Key_Return);
        });
        // TPM_RETURNCMD makes the call return the chosen command id rather than send it. With
        // TPM_NONOTIFY and a null window, no owner is notified.
        EXPECT_EQ(static_cast<UINT>(popup->TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, 10, 10, nullptr)), expected);
    }
}

}  // namespace
