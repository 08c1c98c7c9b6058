// Dialogs built from templates: placement, data exchange both ways, radio
// groups, message-map dispatch (buttons, menu bar, system menu, messages),
// the keyboard's OK and Cancel, and painting.
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <afxwin.h>
#include <lumetra_testseam.h>

#include "ui_test_resources.h"

namespace seam = lumetra::testseam;

namespace {

// Test dialog that exchanges members with the controls of its template and logs each handler it
// reaches in `log`, so tests can compare the order of dispatch.
class CTestDlg : public CDialog {
    DECLARE_DYNAMIC(CTestDlg)
public:
    explicit CTestDlg(UINT id = IDD_TEST) : CDialog(id) {}

    CString m_strName;
    CString m_strSecret;
    int m_nCheck = 0;
    int m_nGroupA = 0;
    // -1 means no radio button of group B is checked.
    int m_nGroupB = -1;
    int m_nNumber = 0;
    CEdit m_editName;
    CButton m_btnGo;
    std::vector<std::string> log;
    // When set, OnGo runs a nested modal dialog and stores that dialog's DoModal result in
    // innerResult.
    bool openInnerOnGo = false;
    INT_PTR innerResult = 0;

    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        // DDX_Control ties the control to m_editName, so the handle is set while the dialog lives.
        DDX_Control(pDX, IDC_NAME, m_editName);
        DDX_Text(pDX, IDC_NAME, m_strName);
        // m_nIDHelp holds the template id given to the constructor. Any template other than
        // IDD_TEST exchanges only the name.
        if (m_nIDHelp != IDD_TEST)
            return;
        DDX_Text(pDX, IDC_SECRET, m_strSecret);
        DDX_Check(pDX, IDC_CHECK, m_nCheck);
        DDX_Radio(pDX, IDC_RADIO_A1, m_nGroupA);
        DDX_Radio(pDX, IDC_RADIO_B1, m_nGroupB);
        DDX_Control(pDX, IDC_GO, m_btnGo);
        DDX_Text(pDX, IDC_NUMBER, m_nNumber);
    }

    // The About item goes into the system menu only when the menu exists and the string resource
    // loads non-empty. It follows a separator, so it is the menu's last item.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        CString about;
        about.LoadString(IDS_ABOUT_ITEM);
        if (CMenu* sys = GetSystemMenu(FALSE); sys && !about.IsEmpty()) {
            sys->AppendMenu(MF_SEPARATOR);
            sys->AppendMenu(MF_STRING, ID_MENU_ABOUT, about);
        }
        log.push_back("init");
        return TRUE;
    }

    afx_msg void OnGo() {
        log.push_back("go");
        if (openInnerOnGo) {
            // The inner dialog uses IDD_HIDDEN_OK, so its exchange covers only the name.
            CTestDlg inner(IDD_HIDDEN_OK);
            innerResult = inner.DoModal();
        }
    }
    afx_msg void OnMenuStart() { log.push_back("menu start"); }
    afx_msg void OnMenuAbout() { log.push_back("menu about"); }
    afx_msg void OnMenuClose() {
        log.push_back("menu close");
        EndDialog(IDCANCEL);
    }
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam) {
        // The mask drops the low four bits. ID_MENU_ABOUT (16) and 17 both match, and the log
        // keeps the unmasked id. Other commands go to the base class; SC_CLOSE that way ends the
        // dialog with IDCANCEL.
        if ((nID & 0xFFF0) == ID_MENU_ABOUT)
            log.push_back("sys about " + std::to_string(nID));
        else
            CDialog::OnSysCommand(nID, lParam);
    }
    afx_msg void OnNameChange() { log.push_back("name changed"); }
    afx_msg void OnRadioA2() { log.push_back("a2"); }
    // Logged once per WM_WININICHANGE; the broadcast test expects exactly one entry.
    afx_msg LRESULT OnWinIniChange(WPARAM, LPARAM) {
        log.push_back("wininichange");
        return 0;
    }
    afx_msg LRESULT OnApp(WPARAM w, LPARAM) {
        log.push_back("app " + std::to_string(w));
        // SendMessage hands back this 7 to its caller.
        return 7;
    }
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint) {
        // The tests expect pWnd to be this dialog even when the right-click was on a button.
        log.push_back(pWnd == this ? "context menu" : "context menu of another window");
    }
    afx_msg void OnPaint() {
        CPaintDC dc(this);
        // Fills the top-left 8x8 client pixels green. The paint test expects green at (1, 1) and
        // (7, 7) but not at (9, 9).
        dc.FillSolidRect(0, 0, 8, 8, RGB(0, 200, 0));
    }

    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNAMIC(CTestDlg, CDialog)

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_CONTEXTMENU()
    ON_BN_CLICKED(IDC_GO, &CTestDlg::OnGo)
    ON_BN_CLICKED(IDC_RADIO_A2, &CTestDlg::OnRadioA2)
    ON_EN_CHANGE(IDC_NAME, &CTestDlg::OnNameChange)
    ON_COMMAND(ID_MENU_START, &CTestDlg::OnMenuStart)
    ON_COMMAND(ID_MENU_ABOUT, &CTestDlg::OnMenuAbout)
    ON_COMMAND(ID_MENU_CLOSE, &CTestDlg::OnMenuClose)
    ON_MESSAGE(WM_WININICHANGE, &CTestDlg::OnWinIniChange)
    ON_MESSAGE(WM_APP, &CTestDlg::OnApp)
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
protected:
    // Resets the seam so that queued answers, recorded menus and message boxes from one test do
    // not reach the next.
    void SetUp() override {
        UseTestResources();
        seam::Reset();
    }
    // Runs the dialog modally; `drive` runs inside its modal loop.
    INT_PTR Run(CTestDlg& dlg, std::function<void(HWND)> drive) {
        // `drive` gets the window of the dialog with this template once it is open. DoModal blocks
        // until something calls EndDialog.
        seam::OnDialogOpen(dlg.m_nIDHelp, [drive](CDialog& d) { drive(d.m_hWnd); });
        return dlg.DoModal();
    }
    static HWND Item(HWND dlg, int id) { return seam::Control(dlg, id); }
};

// Rounds to nearest, not down. For example, MulDiv(10, 7, 4) = (70 + 2) / 4 = 18.
int MulDiv(int a, int b, int c) { return (a * b + c / 2) / c; }

TEST_F(DialogTest, IsBuiltFromItsTemplate) {
    CTestDlg dlg;
    INT_PTR result = Run(dlg, [&](HWND h) {
        EXPECT_EQ(seam::Text(h), "시험 대화상자");
        auto* window = reinterpret_cast<QWidget*>(h);
        // The Korean face of the template falls back to an installed font.
        EXPECT_EQ(window->font().family(), "NanumGothic");
        // Dialog units: x * cx / 4 and y * cy / 8 of the dialog font's
        // average character width (Windows' rule) and height.
        QFontMetrics fm(window->font());
        // Halving the width of the 52 letters over 26, rounded up, gives the average character
        // width. An advance of 364 gives 364 / 26 = 14, and (14 + 1) / 2 = 7.
        const int cx = (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
        const int cy = fm.height();
        RECT name = seam::Geometry(Item(h, IDC_NAME));
        // With cx = 7, the left edge is MulDiv(10, 7, 4) = 18 pixels.
        EXPECT_EQ(name.left, MulDiv(10, cx, 4));
        EXPECT_EQ(name.top, MulDiv(10, cy, 8));
        EXPECT_EQ(name.right - name.left, MulDiv(100, cx, 4));
        EXPECT_EQ(name.bottom - name.top, MulDiv(12, cy, 8));
        RECT ok = seam::Geometry(Item(h, IDOK));
        EXPECT_EQ(ok.top, MulDiv(140, cy, 8));
        RECT client = seam::Geometry(h);
        EXPECT_EQ(client.right, MulDiv(200, cx, 4));
        EXPECT_EQ(client.bottom, MulDiv(160, cy, 8));
        // A picture static takes the size of its bitmap.
        RECT picture = seam::Geometry(Item(h, IDC_PICTURE));
        // 20 by 10 pixels, whatever size the template gives the control.
        EXPECT_EQ(picture.right - picture.left, 20);
        EXPECT_EQ(picture.bottom - picture.top, 10);

        EXPECT_TRUE(seam::IsHiddenByStyle(Item(h, IDC_HIDDEN)));
        EXPECT_FALSE(seam::IsEnabled(Item(h, IDC_DISABLED)));
        EXPECT_TRUE(seam::IsEnabled(Item(h, IDC_GO)));
        using Bar = std::vector<std::pair<std::string, std::vector<std::string>>>;
        // Each pair is a menu bar title with its items; "-" stands for a separator.
        EXPECT_EQ(seam::MenuBar(h), (Bar{{"파일", {"작업시작", "-", "닫기"}}, {"제품정보", {"About"}}}));
        auto sys = seam::SystemMenu(h);
        ASSERT_FALSE(sys.empty());
        // The last system menu item is the one OnInitDialog appended.
        EXPECT_EQ(sys.back(), (std::pair<UINT, std::string>{ID_MENU_ABOUT, "정보(&A)..."}));
        // Ends the dialog from inside its own modal loop, so DoModal returns IDCANCEL.
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    // Once DoModal returns, the dialog handle and its controls' handles are cleared.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_editName.m_hWnd, nullptr);   // controls go with their dialog
    // The first exchange puts an empty name into an empty edit. That is no change, so nothing but
    // "init" is logged.
    EXPECT_EQ(dlg.log, std::vector<std::string>{"init"});
}

TEST_F(DialogTest, ExchangesDataBothWays) {
    CTestDlg dlg;
    dlg.m_strName = "홍길동";
    dlg.m_nCheck = 1;
    dlg.m_nGroupA = 2;
    dlg.m_nGroupB = -1;
    dlg.m_nNumber = 42;
    INT_PTR result = Run(dlg, [&](HWND h) {
        // Members to controls.
        EXPECT_EQ(seam::Text(Item(h, IDC_NAME)), "홍길동");
        EXPECT_EQ(seam::CheckState(Item(h, IDC_CHECK)), BST_CHECKED);
        EXPECT_EQ(seam::CheckState(Item(h, IDC_RADIO_A1)), BST_UNCHECKED);
        // m_nGroupA = 2 checks the third button, A3.
        EXPECT_EQ(seam::CheckState(Item(h, IDC_RADIO_A3)), BST_CHECKED);
        EXPECT_EQ(seam::CheckState(Item(h, IDC_RADIO_B1)), BST_UNCHECKED);
        EXPECT_EQ(seam::CheckState(Item(h, IDC_RADIO_B2)), BST_UNCHECKED);
        EXPECT_EQ(seam::Text(Item(h, IDC_NUMBER)), "42");
        // Writing the same data back changes nothing, so reports nothing.
        dlg.UpdateData(FALSE);
        // What the user does.
        EXPECT_TRUE(seam::Type(h, IDC_NAME, "새 이름"));
        EXPECT_TRUE(seam::Type(h, IDC_SECRET, "p@ss"));
        EXPECT_TRUE(seam::Click(h, IDC_RADIO_A2));
        EXPECT_TRUE(seam::Click(h, IDC_RADIO_B2));
        EXPECT_TRUE(seam::Click(h, IDC_CHECK));
        EXPECT_TRUE(seam::Type(h, IDC_NUMBER, "-7"));
        // OK runs the exchange from the controls into the members before the dialog ends.
        EXPECT_TRUE(seam::Click(h, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_strName, "새 이름");
    EXPECT_EQ(dlg.m_strSecret, "p@ss");
    // Each group counts from 0, so A2 and B2 give 1. Clicking the checked box clears it, which
    // gives 0.
    EXPECT_EQ(dlg.m_nGroupA, 1);
    EXPECT_EQ(dlg.m_nGroupB, 1);
    EXPECT_EQ(dlg.m_nCheck, 0);
    EXPECT_EQ(dlg.m_nNumber, -7);
    // Setting the text in the first exchange and typing report a change.
    EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "name changed"), 2);
    // Only the A2 click has a handler; B2 and the check box log nothing.
    EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "a2"), 1);
}

TEST_F(DialogTest, CancelAndEscapeLeaveTheMembers) {
    // Both the Cancel button and Escape end the dialog without reading the controls, so the typed
    // text never reaches m_strName.
    for (bool escape : {false, true}) {
        CTestDlg dlg;
        dlg.m_strName = "before";
        INT_PTR result = Run(dlg, [&](HWND h) {
            seam::Type(h, IDC_NAME, "after");
            if (escape)
                seam::PressEscape(h);
            else
                seam::Click(h, IDCANCEL);
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(dlg.m_strName, "before");
    }
}

TEST_F(DialogTest, AFieldThatFailsKeepsTheDialogOpen) {
    CTestDlg dlg;
    INT_PTR result = Run(dlg, [&](HWND h) {
        seam::Type(h, IDC_NUMBER, "12abc");
        // The answer is queued before the click because the message box opens during the click.
        seam::AnswerMessageBox(IDOK);
        seam::Click(h, IDOK);
        EXPECT_TRUE(IsWindow(h));
        ASSERT_EQ(seam::ShownMessageBoxes().size(), 1u);
        // "12abc" is not an integer, so the exchange fails. The box is shown and the dialog stays
        // open. The second try, with "5", succeeds.
        EXPECT_EQ(seam::ShownMessageBoxes()[0].text, "Please enter an integer.");
        seam::Type(h, IDC_NUMBER, "5");
        seam::Click(h, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_nNumber, 5);
}

TEST_F(DialogTest, RadioGroupsAreIndependent) {
    CTestDlg dlg;
    // Group B starts with B1 checked.
    dlg.m_nGroupB = 0;
    Run(dlg, [&](HWND h) {
        seam::Click(h, IDC_RADIO_A2);
        EXPECT_EQ(seam::CheckState(Item(h, IDC_RADIO_A1)), BST_UNCHECKED);
        EXPECT_EQ(seam::CheckState(Item(h, IDC_RADIO_A2)), BST_CHECKED);
        EXPECT_EQ(seam::CheckState(Item(h, IDC_RADIO_B1)), BST_CHECKED);   // the other group is untouched
        seam::Click(h, IDC_RADIO_B2);
        EXPECT_EQ(seam::CheckState(Item(h, IDC_RADIO_A2)), BST_CHECKED);
        EXPECT_EQ(seam::CheckState(Item(h, IDC_RADIO_B1)), BST_UNCHECKED);
        // SetCheck changes only its own button; the exchange reads the first
        // checked one, -1 when none is.
        CButton* a3 = static_cast<CButton*>(dlg.GetDlgItem(IDC_RADIO_A3));
        a3->SetCheck(BST_CHECKED);
        EXPECT_EQ(seam::CheckState(Item(h, IDC_RADIO_A2)), BST_CHECKED);
        dlg.UpdateData(TRUE);
        // A2 is the first checked button, at index 1, even though A3 is checked too.
        EXPECT_EQ(dlg.m_nGroupA, 1);
        dlg.m_nGroupB = -1;
        // -1 clears every button of group B.
        dlg.UpdateData(FALSE);
        EXPECT_EQ(seam::CheckState(Item(h, IDC_RADIO_B1)), BST_UNCHECKED);
        EXPECT_EQ(seam::CheckState(Item(h, IDC_RADIO_B2)), BST_UNCHECKED);
        dlg.UpdateData(TRUE);
        EXPECT_EQ(dlg.m_nGroupB, -1);
        dlg.EndDialog(IDOK);
    });
}

TEST_F(DialogTest, MessageMapDispatchesButtonsMenusAndMessages) {
    CTestDlg dlg;
    LRESULT appResult = 0;
    INT_PTR result = Run(dlg, [&](HWND h) {
        EXPECT_TRUE(seam::Click(h, IDC_GO));
        // Clicks on hidden or disabled controls fail and log nothing.
        EXPECT_FALSE(seam::Click(h, IDC_HIDDEN));     // hidden controls cannot be clicked
        EXPECT_FALSE(seam::Click(h, IDC_DISABLED));
        EXPECT_TRUE(seam::ChooseMenuCommand(h, ID_MENU_START));
        EXPECT_TRUE(seam::ChooseMenuCommand(h, ID_MENU_ABOUT));
        // This system command and the raw message below give "sys about 16" and "sys about 17".
        EXPECT_TRUE(seam::ChooseSystemCommand(h, ID_MENU_ABOUT));
        // The low four bits of a system command are the system's own.
        SendMessageA(h, WM_SYSCOMMAND, ID_MENU_ABOUT + 1, 0);
        appResult = SendMessageA(h, WM_APP, 3, 0);
        // The broadcast reaches the top-level window once, not its controls.
        SendMessageA(HWND_BROADCAST, WM_WININICHANGE, 0, 0);
        // OnMenuClose ends the dialog with IDCANCEL.
        EXPECT_TRUE(seam::ChooseMenuCommand(h, ID_MENU_CLOSE));
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(appResult, 7);
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"init", "go", "menu start", "menu about", "sys about 16",
                                                 "sys about 17", "app 3", "wininichange", "menu close"}));
}

TEST_F(DialogTest, AContextMenuThatAControlLeavesGoesToTheDialog) {
    CTestDlg dlg;
    Run(dlg, [&](HWND h) {
        // A right-click on a button and one on the dialog area both log "context menu".
        seam::OpenContextMenu(Item(h, IDC_GO), POINT{2, 2});
        seam::OpenContextMenu(h, POINT{5, 150});
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"init", "context menu", "context menu"}));
}

TEST_F(DialogTest, AltSpaceOpensTheSystemMenu) {
    CTestDlg dlg;
    INT_PTR result = Run(dlg, [&](HWND h) {
        // The answer is queued before Alt+Space opens the menu. Choosing ID_MENU_ABOUT goes
        // through OnSysCommand. The second Alt+Space answers SC_CLOSE, which ends the dialog with
        // IDCANCEL.
        seam::AnswerPopupMenu(ID_MENU_ABOUT);
        QKeyEvent altSpace(QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier);
        QCoreApplication::sendEvent(reinterpret_cast<QWidget*>(h), &altSpace);
        ASSERT_EQ(seam::ShownPopupMenus().size(), 1u);
        EXPECT_EQ(seam::ShownPopupMenus()[0].items.back(), "정보(&A)...");
        seam::AnswerPopupMenu(SC_CLOSE);
        QCoreApplication::sendEvent(reinterpret_cast<QWidget*>(h), &altSpace);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"init", "sys about 16"}));
}

TEST_F(DialogTest, SystemCloseEndsWithCancel) {
    CTestDlg dlg;
    dlg.m_strName = "kept";
    INT_PTR result = Run(dlg, [&](HWND h) {
        // A system close does not exchange, so the typed text is dropped.
        seam::Type(h, IDC_NAME, "typed");
        EXPECT_TRUE(seam::ChooseSystemCommand(h, SC_CLOSE));
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dlg.m_strName, "kept");
}

TEST_F(DialogTest, EnterUsesTheDefaultButtonEvenWhenHidden) {
    CTestDlg dlg(IDD_HIDDEN_OK);
    INT_PTR result = Run(dlg, [&](HWND h) {
        // Enter ends the dialog through the default button, IDOK, even though the button is
        // hidden, and the exchange stores "entered".
        EXPECT_TRUE(seam::IsHiddenByStyle(Item(h, IDOK)));
        seam::Type(h, IDC_NAME, "entered");
        seam::PressEnter(h);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_strName, "entered");
}

TEST_F(DialogTest, EnterDoesNothingWhileTheDefaultButtonIsDisabled) {
    CTestDlg dlg(IDD_HIDDEN_OK);
    bool stillOpen = false;
    INT_PTR result = Run(dlg, [&](HWND h) {
        CWnd* ok = dlg.GetDlgItem(IDOK);
        // EnableWindow returns whether the window was disabled before the call.
        EXPECT_FALSE(ok->EnableWindow(FALSE));   // was enabled
        EXPECT_TRUE(ok->EnableWindow(FALSE));    // was disabled
        seam::PressEnter(h);
        // Records that Enter left the dialog open, before Escape ends it with IDCANCEL.
        stillOpen = IsWindow(h);
        seam::PressEscape(h);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(DialogTest, NestedModalDialogs) {
    CTestDlg dlg;
    dlg.openInnerOnGo = true;
    HWND outer = nullptr;
    // Registered outside Run, so it handles the inner dialog that OnGo opens. The inner dialog
    // must be the active modal one and have its own window. Its IDOK ends up in innerResult.
    seam::OnDialogOpen(IDD_HIDDEN_OK, [&](CDialog& inner) {
        EXPECT_EQ(seam::ActiveModalDialog(), &inner);
        EXPECT_NE(inner.m_hWnd, outer);
        inner.EndDialog(IDOK);
    });
    INT_PTR result = Run(dlg, [&](HWND h) {
        outer = h;
        seam::Click(h, IDC_GO);
        // Once the inner dialog has returned, the outer dialog is the active one again.
        EXPECT_EQ(seam::ActiveModalDialog(), &dlg);
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.innerResult, IDOK);
}

TEST_F(DialogTest, PaintsThroughItsHandler) {
    CTestDlg dlg;
    Run(dlg, [&](HWND h) {
        seam::Picture picture;
        ASSERT_TRUE(seam::Grab(h, &picture));
        // The client area starts below the menu bar.
        EXPECT_GT(picture.clientOrigin.y, 0);
        EXPECT_EQ(picture.ClientPixel(1, 1), RGB(0, 200, 0));
        EXPECT_EQ(picture.ClientPixel(7, 7), RGB(0, 200, 0));
        EXPECT_NE(picture.ClientPixel(9, 9), RGB(0, 200, 0));
        dlg.EndDialog(IDOK);
    });
}

TEST_F(DialogTest, EndDialogDuringInitialisationSkipsTheLoop) {
    struct CEarlyDlg : public CDialog {
        CEarlyDlg() : CDialog(IDD_HIDDEN_OK) {}
        BOOL OnInitDialog() override {
            CDialog::OnInitDialog();
            // EndDialog is called before the loop starts. No callback is registered for this
            // template, so DoModal returning 42 shows the loop never ran.
            EndDialog(42);
            return TRUE;
        }
    } dlg;
    EXPECT_EQ(dlg.DoModal(), 42);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(DialogTest, MissingTemplateFails) {
    CDialog dlg(9999);
    // No template has id 9999, so DoModal returns -1.
    EXPECT_EQ(dlg.DoModal(), -1);
}

TEST_F(DialogTest, RunTimeClasses) {
    CTestDlg dlg;
    // IMPLEMENT_DYNAMIC gives the class its name and its base chain, CDialog and then CWnd.
    EXPECT_STREQ(dlg.GetRuntimeClass()->m_lpszClassName, "CTestDlg");
    EXPECT_TRUE(dlg.IsKindOf(RUNTIME_CLASS(CDialog)));
    EXPECT_TRUE(dlg.IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_FALSE(dlg.IsKindOf(RUNTIME_CLASS(CButton)));
}

}  // namespace
