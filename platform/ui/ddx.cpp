// Dialog data exchange: members to controls and back.
#include <QAbstractButton>
#include <QRadioButton>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "hosted_widgets.h"

using namespace lumetra_ui;

// TRUE copies controls into members; FALSE copies members into controls.
CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

// Remembers the control so that Fail can put focus back on it. With no dialog window, the lookup
// is made with a null parent.
HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND h = ::GetDlgItem(m_pDlgWnd ? m_pDlgWnd->m_hWnd : nullptr, nIDC);
    m_hWndLastControl = h;
    return h;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) { return PrepareCtrl(nIDC); }

// Focus moves only while saving. The exception then unwinds out of the calling DDX routine, so no
// statement after Fail runs.
void CDataExchange::Fail() {
    if (m_hWndLastControl && m_bSaveAndValidate)
        ::SetFocus(m_hWndLastControl);
    AfxThrowUserException();
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    // A control that is already attached is skipped, so repeated UpdateData calls do not subclass
    // it twice.
    if (rControl.m_hWnd)
        return;
    HWND h = pDX->PrepareCtrl(nIDC);
    rControl.SubclassWindow(h);
}

namespace {

// Sets the text only when it differs, so that an edit does not report a
// change that is none.
void SetTextIfChanged(HWND h, const char* text) {
    CString current;
    // Without a CWnd for the handle, the current text stays empty, so any nonempty text gets set.
    if (CWnd* w = CWnd::FromHandle(h))
        w->GetWindowTextA(current);
    // Compares through strcmp, so only a real difference writes the text and sends EN_CHANGE.
    if (current != text)
        ::SetWindowTextA(h, text);
}

}  // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h)
        return;
    if (pDX->m_bSaveAndValidate)
        CWnd::FromHandle(h)->GetWindowTextA(value);
    else
        SetTextIfChanged(h, value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h)
        return;
    if (pDX->m_bSaveAndValidate) {
        CString text;
        CWnd::FromHandle(h)->GetWindowTextA(text);
        text.Trim();
        errno = 0;
        char* end = nullptr;
        // Parses in base 10 after trimming: " 42 " gives 42. "12a" stops at 'a', so end is not at
        // the terminator, and empty text also fails.
        long n = std::strtol(text, &end, 10);
        // The range test rejects a long value such as 3000000000 that does not fit an int, where
        // long is wider than int.
        if (text.IsEmpty() || *end != '\0' || errno == ERANGE || n < INT_MIN || n > INT_MAX) {
            AfxMessageBox("Please enter an integer.", MB_ICONEXCLAMATION);
            pDX->Fail();
        }
        // Only reached when the text parsed, because Fail throws.
        value = static_cast<int>(n);
    } else {
        CString text;
        text.Format("%d", value);
        SetTextIfChanged(h, text);
    }
}

// The value is the index among radio buttons only, counted from the control nIDC up to the next
// WS_GROUP control. Other controls in that range are skipped and not counted.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    HWND first = pDX->PrepareCtrl(nIDC);
    DialogHost* dlg = DialogHostOf(pDX->m_pDlgWnd ? pDX->m_pDlgWnd->m_hWnd : nullptr);
    if (!first || !dlg)
        return;
    const auto& c = dlg->controls;
    size_t start = 0;
    // If nIDC is not among the dialog's controls, start reaches the end and the loop does nothing;
    // when saving, the value stays -1.
    while (start < c.size() && H(c[start]) != first)
        ++start;
    // -1 is kept when no button of the group is checked; otherwise the first checked index wins.
    if (pDX->m_bSaveAndValidate)
        value = -1;
    int index = 0;
    for (size_t i = start; i < c.size(); ++i) {
        if (i > start && (HostOf(c[i])->winStyle & WS_GROUP))
            break;
        auto* radio = qobject_cast<QRadioButton*>(c[i]);
        if (!radio)
            continue;
        if (pDX->m_bSaveAndValidate) {
            if (radio->isChecked() && value == -1)
                value = index;
        } else {
            // Blocks signals so that setting the state from data sends no toggle notifications;
            // every other button of the group is unchecked.
            QSignalBlocker block(radio);
            radio->setChecked(index == value);
        }
        ++index;
    }
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h)
        return;
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageA(h, BM_GETCHECK, 0, 0));
    else
        ::SendMessageA(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    // The length is in bytes of the CString, not in characters.
    if (pDX->m_bSaveAndValidate && value.GetLength() > nChars) {
        CString text;
        text.Format("Enter no more than %d characters.", nChars);
        AfxMessageBox(text, MB_ICONEXCLAMATION);
        pDX->Fail();
    }
}
