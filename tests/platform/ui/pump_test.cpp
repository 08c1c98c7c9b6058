// The pump that long tasks on the user-interface thread call between blocks
// of work: waiting messages, clicks and drops are handled there, and only
// there; the pump never blocks.
#include <gtest/gtest.h>

#include <functional>

#include <afxwin.h>
#include <lumetra_testseam.h>

#include "test_support.h"
#include "ui_test_resources.h"

namespace seam = lumetra::testseam;

namespace {

class CPumpDlg : public CDialog {
public:
    CPumpDlg() : CDialog(IDD_TEST) {}
    std::vector<std::string> log;
    afx_msg void OnGo() { log.push_back("go"); }
    afx_msg LRESULT OnApp(WPARAM w, LPARAM) {
        log.push_back("app " + std::to_string(w));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPumpDlg, CDialog)
    ON_BN_CLICKED(IDC_GO, &CPumpDlg::OnGo)
    ON_MESSAGE(WM_APP, &CPumpDlg::OnApp)
END_MESSAGE_MAP()

// What a long task does between two blocks of work.
int PumpWaitingMessages() {
    int rounds = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        ++rounds;
        if (!AfxGetApp()->PumpMessage())
            break;
    }
    return rounds;
}

class PumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestResources();
        seam::Reset();
    }
    // `task` runs inside the dialog's modal loop, as a command handler
    // would: nothing else is dispatched until it pumps.
    void RunTask(std::function<void(HWND)> task) {
        seam::OnDialogOpen(IDD_TEST, [&](CDialog& d) {
            PumpWaitingMessages();   // settle what showing the dialog queued
            task(d.m_hWnd);
            d.EndDialog(IDOK);
        });
        dlg.DoModal();
    }
    CPumpDlg dlg;
};

TEST_F(PumpTest, PostedMessageWaitsForThePump) {
    RunTask([&](HWND h) {
        ASSERT_TRUE(PostMessageA(h, WM_APP, 5, 0));
        EXPECT_TRUE(dlg.log.empty());
        EXPECT_GE(PumpWaitingMessages(), 1);
        EXPECT_EQ(dlg.log, std::vector<std::string>{"app 5"});
        // Delivered once: the next pump finds it gone.
        PumpWaitingMessages();
        EXPECT_EQ(dlg.log.size(), 1u);
    });
}

TEST_F(PumpTest, ClickDuringALongTaskIsHandledAtTheNextPump) {
    RunTask([&](HWND h) {
        ASSERT_TRUE(seam::PostClick(h, IDC_GO));
        ASSERT_TRUE(PostMessageA(h, WM_APP, 1, 0));
        EXPECT_TRUE(dlg.log.empty());
        PumpWaitingMessages();
        EXPECT_EQ(dlg.log, (std::vector<std::string>{"go", "app 1"}));
    });
}

TEST_F(PumpTest, QuitEndsThePumpOnce) {
    RunTask([&](HWND) {
        PostQuitMessage(3);
        MSG msg;
        EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
        EXPECT_FALSE(AfxGetApp()->PumpMessage());
        EXPECT_TRUE(AfxGetApp()->PumpMessage());
    });
}

TEST_F(PumpTest, MessagesToWindowsThatAreGoneAreDropped) {
    HWND gone = nullptr;
    RunTask([&](HWND h) { gone = h; });
    EXPECT_FALSE(PostMessageA(gone, WM_APP, 1, 0));
    EXPECT_EQ(SendMessageA(gone, WM_APP, 1, 0), 0);
    EXPECT_FALSE(IsWindow(gone));
}

}  // namespace
