// Buttons, edits and statics.
#include <QLabel>
#include <QLineEdit>

#include "hosted_widgets.h"

using namespace lumetra_ui;

// Registers run-time class information for the three control wrappers, with CWnd as the base of
// each.
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)

int CButton::GetCheck() const { return static_cast<int>(::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0)); }

// The check state goes out as a BM_SETCHECK message, the same path GetCheck reads back through, so
// both agree with whatever answers BM_ messages for this handle.
void CButton::SetCheck(int nCheck) { ::SendMessageA(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(nCheck), 0); }

UINT CButton::GetState() const {
    // Starts from the check value and adds only the focus bit; no other state bits are ever
    // reported. For example, a checked button that has focus gives 1 | 0x0008 = 9.
    UINT state = static_cast<UINT>(GetCheck());
    // A handle with no host reports only its check bits.
    if (HostBase* host = HostOf(m_hWnd); host && host->widget->hasFocus())
        state |= 0x0008;   // BST_FOCUS
    return state;
}

UINT CButton::GetButtonStyle() const {
    HostBase* host = HostOf(m_hWnd);
    // Takes the low word of the style stored for the control, so a winStyle of 0x50010001 gives
    // 0x0001; it is 0 when the handle has no host.
    return host ? static_cast<UINT>(host->winStyle & 0xFFFF) : 0;
}

namespace {
// Returns null both for an unknown handle and for a host whose widget is not a QLineEdit, and
// every CEdit method below does nothing on null.
QLineEdit* EditOf(HWND h) {
    HostBase* host = HostOf(h);
    return host ? qobject_cast<QLineEdit*>(host->widget) : nullptr;
}
}  // namespace

BOOL CEdit::SetReadOnly(BOOL bReadOnly) {
    QLineEdit* e = EditOf(m_hWnd);
    if (!e)
        return FALSE;
    e->setReadOnly(bReadOnly);
    return TRUE;
}

// The third argument is ignored. Positions count QString units.
void CEdit::SetSel(int nStartChar, int nEndChar, BOOL) {
    QLineEdit* e = EditOf(m_hWnd);
    if (!e)
        return;
    const int length = e->text().size();
    // Any negative start clears the selection, whatever the end is.
    if (nStartChar < 0) {   // (-1, x): no selection
        e->deselect();
        return;
    }
    // A negative or too-large end means "to the end". For example, SetSel(2, -1) on "hello" gives
    // an end of 5 and selects 3 characters from 2.
    if (nEndChar < 0 || nEndChar > length)
        nEndChar = length;
    nStartChar = std::min(nStartChar, length);
    e->setSelection(nStartChar, nEndChar - nStartChar);
}

void CEdit::GetSel(int& nStartChar, int& nEndChar) const {
    nStartChar = nEndChar = 0;
    if (QLineEdit* e = EditOf(m_hWnd)) {
        if (e->hasSelectedText()) {
            nStartChar = e->selectionStart();
            nEndChar = e->selectionEnd();
        } else {
            // Without a selection, both outputs are the caret position.
            nStartChar = nEndChar = e->cursorPosition();
        }
    }
}

// The undo flag is ignored. QLineEdit::insert replaces the selected text if there is any,
// otherwise it inserts at the caret.
void CEdit::ReplaceSel(LPCTSTR lpszNewText, BOOL) {
    if (QLineEdit* e = EditOf(m_hWnd))
        e->insert(Q(lpszNewText));
}

void CEdit::SetLimitText(UINT nMax) {
    if (QLineEdit* e = EditOf(m_hWnd))
        e->setMaxLength(nMax == 0 ? 32767 : static_cast<int>(std::min<UINT>(nMax, 0x7FFFFFFE)));
}

UINT CEdit::GetLimitText() const {
    QLineEdit* e = EditOf(m_hWnd);
    // Reports the line edit's current maximum even if SetLimitText was never called; 0 when there
    // is no edit.
    return e ? static_cast<UINT>(e->maxLength()) : 0;
}

void CEdit::SetPasswordChar(TCHAR ch) {
    if (QLineEdit* e = EditOf(m_hWnd))
        e->setEchoMode(ch ? QLineEdit::Password : QLineEdit::Normal);
}

TCHAR CEdit::GetPasswordChar() const {
    QLineEdit* e = EditOf(m_hWnd);
    return e && e->echoMode() == QLineEdit::Password ? '*' : 0;
}

HBITMAP CStatic::SetBitmap(HBITMAP hBitmap) {
    HostBase* host = HostOf(m_hWnd);
    auto* label = host ? qobject_cast<QLabel*>(host->widget) : nullptr;
    if (!label)
        return nullptr;
    // A bitmap the host owns is deleted, and null is returned for it. A bitmap set by a caller is
    // returned to that caller. Either way the new one is not owned, so it is never deleted here.
    HBITMAP previous = host->ownsBitmap ? nullptr : host->bitmap;
    if (host->ownsBitmap)
        DeleteObject(host->bitmap);
    host->ownsBitmap = false;
    host->bitmap = hBitmap;
    // An unknown handle is still stored and returned by GetBitmap, but the label shows nothing.
    if (auto* data = FindGdiAs<BitmapData>(hBitmap)) {
        label->setPixmap(QPixmap::fromImage(data->image));
        label->resize(data->image.size());
    } else {
        label->setPixmap(QPixmap());
    }
    return previous;
}

HBITMAP CStatic::GetBitmap() const {
    HostBase* host = HostOf(m_hWnd);
    return host ? host->bitmap : nullptr;
}

HICON CStatic::SetIcon(HICON hIcon) {
    HostBase* host = HostOf(m_hWnd);
    auto* label = host ? qobject_cast<QLabel*>(host->widget) : nullptr;
    if (!label)
        return nullptr;
    // The previous icon is returned, not destroyed. Unlike SetBitmap, the label keeps its size.
    HICON previous = host->staticIcon;
    host->staticIcon = hIcon;
    const QImage* image = IconImage(hIcon);
    label->setPixmap(image ? QPixmap::fromImage(*image) : QPixmap());
    return previous;
}

HICON CStatic::GetIcon() const {
    HostBase* host = HostOf(m_hWnd);
    return host ? host->staticIcon : nullptr;
}
