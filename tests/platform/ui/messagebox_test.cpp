// Message boxes: answers through the seam, the record of what was shown,
// captions and icons of the MFC boxes, and boxes without any window or
// application.
#include <QCoreApplication>

#include <cstdlib>

#include <gtest/gtest.h>

#include <afxwin.h>
#include <lumetra_testseam.h>

#include "test_support.h"
#include "ui_test_app.h"
#include "ui_test_resources.h"

namespace seam = lumetra::testseam;

namespace {

// Fixture. The size checks below count only the boxes each test itself shows. That relies on the
// test resources being loaded and seam::Reset running before every test.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestResources();
        seam::Reset();
    }
};

// One row of the answer table. The flags give the box's buttons, and the row says what MessageBoxA
// must return when that answer is queued for that box.
struct BoxCase {
    UINT flags;
    int answer;     // queued answer
    int expected;   // what MessageBoxA returns
};

TEST_F(MessageBoxTest, AnswersAsTheButtonsAllow) {
    // A close-box answer gives IDCANCEL on a box with a Cancel button, as for MB_YESNOCANCEL, and
    // IDOK on a lone OK box. An answer naming a button the box lacks counts as a close.
    const BoxCase cases[] = {
        {MB_OK, IDOK, IDOK},
        {MB_OK, seam::kCloseBox, IDOK},               // closing an OK box is OK
        {MB_OKCANCEL, seam::kCloseBox, IDCANCEL},
        {MB_OKCANCEL, IDOK, IDOK},
        {MB_YESNO, IDYES, IDYES},
        {MB_YESNO, IDNO, IDNO},
        {MB_YESNOCANCEL, seam::kCloseBox, IDCANCEL},
        {MB_RETRYCANCEL, IDRETRY, IDRETRY},
        {MB_ABORTRETRYIGNORE, IDIGNORE, IDIGNORE},
        {MB_OK, IDYES, IDOK},                         // not a button of the box: closed
    };
    // Each row queues exactly one answer and shows exactly one box, so the queue is empty again
    // before the next row. The streamed flags and answer identify a failing row.
    for (const BoxCase& c : cases) {
        seam::AnswerMessageBox(c.answer);
        EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.flags), c.expected) << c.flags << " " << c.answer;
    }
    // Every box is recorded, including the one whose answer named a missing button, so the record
    // has one entry per row.
    EXPECT_EQ(seam::ShownMessageBoxes().size(), std::size(cases));
}

TEST_F(MessageBoxTest, RecordsWhatWasShownInOrder) {
    // Two answers are queued for three boxes. Answers are taken in the order the boxes are shown,
    // so the third box finds the queue empty.
    seam::AnswerMessageBox(IDOK);
    seam::AnswerMessageBox(IDNO);
    // The null caption is recorded as the default caption checked below.
    EXPECT_EQ(MessageBoxA(nullptr, "첫째", nullptr, MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "둘째", "Lumetra", MB_YESNO), IDNO);
    // Without a queued answer the box is closed, and the record says so.
    EXPECT_EQ(MessageBoxA(nullptr, "셋째", "Lumetra Error", MB_OK | MB_ICONSTOP), IDOK);
    const auto& shown = seam::ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "첫째");
    EXPECT_EQ(shown[0].caption, "Error");   // the system's default caption
    EXPECT_EQ(shown[0].flags, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(shown[0].owner, nullptr);
    // `answered` tells a box that took a queued answer from one closed for want of one. The third
    // box is unanswered yet still returns IDOK, as a closed OK box does.
    EXPECT_TRUE(shown[0].answered);
    EXPECT_EQ(shown[1].caption, "Lumetra");
    EXPECT_EQ(shown[1].answer, IDNO);
    // Masking with MB_ICONMASK compares only the icon bits and ignores the button type.
    EXPECT_EQ(shown[2].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
    EXPECT_FALSE(shown[2].answered);
}

// AfxMessageBox takes its caption from the application name. When no icon is given it adds one by
// button type: an exclamation for MB_OK and a question for MB_YESNO. An explicit MB_ICONSTOP is
// kept.
TEST_F(MessageBoxTest, MfcBoxesTakeTheApplicationNameAndADefaultIcon) {
    seam::AnswerMessageBox(IDOK);
    seam::AnswerMessageBox(IDYES);
    seam::AnswerMessageBox(IDOK);
    // Three answers are queued in the order of the three calls. Only the record is checked here,
    // not the return values.
    AfxMessageBox("plain");
    AfxMessageBox("question", MB_YESNO);
    AfxMessageBox("stop", MB_OK | MB_ICONSTOP);
    const auto& shown = seam::ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 3u);
    for (const auto& box : shown)
        EXPECT_EQ(box.caption, "UiTests");
    EXPECT_EQ(shown[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_EQ(shown[1].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONQUESTION));
    EXPECT_EQ(shown[2].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
}

// A box shown while a modal dialog is open records that dialog's window as its owner, whether it
// comes from CDialog::MessageBox or AfxMessageBox.
TEST_F(MessageBoxTest, BoxesOfADialogBelongToIt) {
    CDialog dlg(IDD_HIDDEN_OK);
    HWND window = nullptr;
    // The callback runs while the dialog is open, so d.m_hWnd is live. It is saved for the owner
    // checks made after DoModal returns.
    seam::OnDialogOpen(IDD_HIDDEN_OK, [&](CDialog& d) {
        window = d.m_hWnd;
        seam::AnswerMessageBox(IDOK);
        d.MessageBox("from the dialog");             // caption: the application's name
        seam::AnswerMessageBox(IDOK);
        AfxMessageBox("from the framework");         // owner: the open dialog
        // Ending the dialog from inside the callback lets DoModal return, so the checks after it
        // can run.
        d.EndDialog(IDOK);
    });
    dlg.DoModal();
    const auto& shown = seam::ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].owner, window);
    EXPECT_EQ(shown[0].caption, "UiTests");
    EXPECT_EQ(shown[1].owner, window);
}

// Tests of a process that has no Qt application yet: each runs in a process
// of its own (NoApplication.RunEachInItsOwnProcess).
bool InOwnProcess() { return std::getenv("LUMETRA_UI_TEST_NO_APPLICATION") != nullptr; }

// This test needs a fresh process. It checks that neither peeking at the queue nor a broadcast
// SendMessageA creates a Qt application. Only the first MessageBoxA does.
TEST(NoApplication, MessageBoxWithoutAnyWindow) {
    if (!InOwnProcess())
        GTEST_SKIP() << "runs in its own process";
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    // A broadcast with no windows to receive it returns 0.
    EXPECT_EQ(SendMessageA(HWND_BROADCAST, WM_WININICHANGE, 0, 0), 0);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    seam::AnswerMessageBox(IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "Printer Port does not exist!", "QVR", MB_OK), IDOK);
    EXPECT_NE(QCoreApplication::instance(), nullptr);   // the box started one
    ASSERT_EQ(seam::ShownMessageBoxes().size(), 1u);
    EXPECT_EQ(seam::ShownMessageBoxes()[0].caption, "QVR");
}

// A program whose InitInstance returns FALSE ends with ExitInstance's code.
TEST(NoApplication, StartUpThatReturnsFalse) {
    if (!InOwnProcess())
        GTEST_SKIP() << "runs in its own process";
    // InitInstance runs after a Qt application exists and returns FALSE. AfxWinMain still calls
    // ExitInstance and returns its exitCode of 3.
    bool ran = false;
    theApp.initInstance = [&] {
        ran = true;
        EXPECT_NE(QCoreApplication::instance(), nullptr);
        return FALSE;
    };
    theApp.exitCode = 3;
    char arg0[] = "program";
    // The argument holds a space, so it is quoted when m_lpCmdLine is built. argv[0] is left out,
    // which gives "\"a b\"".
    char arg1[] = "a b";
    char* argv[] = {arg0, arg1, nullptr};
    EXPECT_EQ(AfxWinMain(2, argv), 3);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(theApp.exitInstanceCalled);
    EXPECT_STREQ(theApp.m_lpCmdLine, "\"a b\"");
}

// A modeless main window: the loop runs until the window is destroyed.
TEST(NoApplication, MessageLoopEndsWithTheMainWindow) {
    if (!InOwnProcess())
        GTEST_SKIP() << "runs in its own process";
    // In this local dialog, OnCancel is reached through the posted SC_CLOSE. It destroys the
    // window rather than ending a modal loop, and that destruction of the main window is what ends
    // the message loop.
    struct CMainDlg : public CDialog {
        bool cancelled = false;
        void OnCancel() override {
            cancelled = true;
            DestroyWindow();
        }
    };
    UseTestResources();
    CMainDlg dlg;
    theApp.initInstance = [&] {
        // If Create fails, returning FALSE makes AfxWinMain end with ExitInstance's code instead
        // of running the loop.
        if (!dlg.Create(IDD_HIDDEN_OK))
            return FALSE;
        theApp.m_pMainWnd = &dlg;
        // The title bar's close, once the loop runs.
        PostMessageA(dlg.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE;
    };
    char arg0[] = "program";
    char* argv[] = {arg0, nullptr};
    // The loop ended through the window's destruction: the return is 0, m_pMainWnd is cleared and
    // the dialog's handle is gone.
    EXPECT_EQ(AfxWinMain(1, argv), 0);
    EXPECT_TRUE(dlg.cancelled);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// Runner for the NoApplication tests. Each parameter names one of them, and the runner re-executes
// this binary through /proc/self/exe with a filter for that test alone.
class NoApplicationRun : public ::testing::TestWithParam<const char*> {};

TEST_P(NoApplicationRun, InItsOwnProcess) {
    // Inside the child process the variable is set, so the runner skips there instead of spawning
    // again.
    if (InOwnProcess())
        GTEST_SKIP();
    // The variable is set only around RunProcess and removed afterwards, so later tests in this
    // process still skip the NoApplication tests.
    setenv("LUMETRA_UI_TEST_NO_APPLICATION", "1", 1);
    testsupport::ProcessResult r =
        testsupport::RunProcess({"/proc/self/exe", std::string("--gtest_filter=NoApplication.") + GetParam()});
    unsetenv("LUMETRA_UI_TEST_NO_APPLICATION");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The child also exits 0 when the filter matches nothing or the test skips. The "1 test"
    // passed line confirms the named test actually ran and passed.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(NoApplication, NoApplicationRun,
                         ::testing::Values("MessageBoxWithoutAnyWindow", "StartUpThatReturnsFalse",
                                           "MessageLoopEndsWithTheMainWindow"));

}  // namespace
