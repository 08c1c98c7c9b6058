// CWnd: a window object attached to a widget, its message handling and the
// window operations.
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "hosted_widgets.h"

using namespace lumetra_ui;

// Lets MFC-style window objects work on top of Qt widgets, each tied to a widget through its
// HostBase record. A host's cwnd is the attached object; when there is none, FromHandle makes one
// temporary object of the matching control class and keeps it in the host. Most window operations
// pass m_hWnd on to the matching ::-level function. Messages go from WindowProc to OnWndMsg and
// then to the message map, and whatever no handler takes falls to DefWindowProc. DefWindowProc
// first runs the Qt default of the message being handled, at most once, and otherwise acts as
// Windows would. Each object owns its WndState: the stack of messages being handled, the DCs from
// GetDC and the dialog state.
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

WndState& WndAccess::State(CWnd* w) { return *w->state_; }

CWnd::CWnd() : state_(new WndState) {}

// The window is destroyed only when the host marks it as owned and this object is the attached
// one. An object that is merely attached just unhooks itself, so the host never points at a freed
// object. AfterDestroy runs while state_ still exists, and state_ is freed last.
CWnd::~CWnd() {
    if (HostBase* host = HostOf(m_hWnd)) {
        if (host->ownedByCwnd && host->cwnd == this) {
            DestroyWindow();
        } else if (host->cwnd == this) {
            host->cwnd = nullptr;
        }
    }
    m_hWnd = nullptr;
    WndAccess::AfterDestroy(this);
    delete state_;
}

// Unlike FromHandle, this never makes a temporary object: it returns NULL for a live widget that
// has no attached object.
CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    HostBase* host = HostOf(hWnd);
    return host ? host->cwnd : nullptr;
}

// The order is: NULL for a handle without a host, then the attached object, then the host's
// temporary. The temporary is made on the first call and reused on later ones, so repeated calls
// return the same pointer until Attach replaces it.
CWnd* CWnd::FromHandle(HWND hWnd) {
    HostBase* host = HostOf(hWnd);
    if (!host)
        return nullptr;
    if (host->cwnd)
        return host->cwnd;
    if (!host->tempWnd) {
        // A temporary object of the control's own class, so that the usual
        // (CButton*)GetDlgItem(id) is a real CButton.
        QWidget* w = host->widget;
        // qobject_cast also matches subclasses and the first match wins. Check boxes and radio
        // buttons are QAbstractButtons, so they get a CButton; a widget of no listed class gets a
        // plain CWnd.
        if (qobject_cast<QAbstractButton*>(w))
            host->tempWnd = std::make_unique<CButton>();
        else if (qobject_cast<QLineEdit*>(w))
            host->tempWnd = std::make_unique<CEdit>();
        else if (qobject_cast<QLabel*>(w))
            host->tempWnd = std::make_unique<CStatic>();
        else if (qobject_cast<QTreeWidget*>(w))
            host->tempWnd = std::make_unique<CListCtrl>();
        else if (qobject_cast<QDialog*>(w))
            host->tempWnd = std::make_unique<CDialog>();
        else
            host->tempWnd = std::make_unique<CWnd>();
        // Only m_hWnd is set; host->cwnd stays NULL, so the temporary is never mistaken for the
        // attached object when it is destroyed.
        host->tempWnd->m_hWnd = hWnd;
    }
    return host->tempWnd.get();
}

// Fails for an unknown handle, for an object that already has a window, and for a window attached
// to another object. Attaching again to the same object is refused as well, because m_hWnd is
// already set.
BOOL CWnd::Attach(HWND hWndNew) {
    HostBase* host = HostOf(hWndNew);
    if (!host || m_hWnd || (host->cwnd && host->cwnd != this))
        return FALSE;
    // m_hWnd is cleared before the reset, so the temporary's destructor finds no host and leaves
    // the window alone. Pointers that FromHandle returned earlier refer to the deleted temporary
    // after this.
    if (host->tempWnd) {
        host->tempWnd->m_hWnd = nullptr;
        host->tempWnd.reset();
    }
    host->cwnd = this;
    m_hWnd = hWndNew;
    return TRUE;
}

// Also clears ownedByCwnd, so no later destructor destroys the widget. The handle is returned even
// when it has no host.
HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (HostBase* host = HostOf(h))
        if (host->cwnd == this) {
            host->cwnd = nullptr;
            host->ownedByCwnd = false;
        }
    m_hWnd = nullptr;
    return h;
}

// Messages already reach whichever object is attached through the host, so subclassing only needs
// to attach.
BOOL CWnd::SubclassWindow(HWND hWnd) { return Attach(hWnd); }

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    return pParent && SubclassWindow(::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID)));
}

HWND CWnd::UnsubclassWindow() { return Detach(); }

// WM_DESTROY is sent while the widget still exists, so OnDestroy handlers can still query it.
BOOL CWnd::DestroyWindow() {
    HostBase* host = HostOf(m_hWnd);
    if (!host)
        return FALSE;
    SendMessageA(WM_DESTROY);
    host = HostOf(m_hWnd);   // the handler may have destroyed it already
    if (!host)
        return TRUE;
    QWidget* w = host->widget;
    // Cleared before the delete, so that if this object's destructor runs while the widget is torn
    // down, it does not call DestroyWindow a second time.
    host->ownedByCwnd = false;
    delete w;   // the hosts of the window and its controls detach their objects
    return TRUE;
}

void CWnd::PostNcDestroy() {}

CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

// The visible and disabled bits come from the widget's current state, not from the stored style.
// For example, a stored WS_VISIBLE on a hidden widget is dropped.
DWORD CWnd::GetStyle() const {
    HostBase* host = HostOf(m_hWnd);
    if (!host)
        return 0;
    DWORD style = host->winStyle & ~(WS_VISIBLE | WS_DISABLED);
    if (host->widget->isVisible())
        style |= WS_VISIBLE;
    if (!host->widget->isEnabled())
        style |= WS_DISABLED;
    return style;
}

DWORD CWnd::GetExStyle() const {
    HostBase* host = HostOf(m_hWnd);
    return host ? host->winExStyle : 0;
}

void CWnd::SetWindowTextA(LPCTSTR lpszString) { ::SetWindowTextA(m_hWnd, lpszString); }

int CWnd::GetWindowTextA(LPTSTR lpszStringBuf, int nMaxCount) const {
    return ::GetWindowTextA(m_hWnd, lpszStringBuf, nMaxCount);
}

// The buffer is sized for n characters and the NUL is added, hence n + 1 is passed as the buffer
// size.
void CWnd::GetWindowTextA(CString& rString) const {
    int n = ::GetWindowTextLengthA(m_hWnd);
    ::GetWindowTextA(m_hWnd, rString.GetBufferSetLength(n), n + 1);
    rString.ReleaseBuffer();
}

int CWnd::GetWindowTextLengthA() const { return ::GetWindowTextLengthA(m_hWnd); }

void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString) { ::SetWindowTextA(::GetDlgItem(m_hWnd, nID), lpszString); }

// With no control of that id, the string is left empty and 0 is returned.
int CWnd::GetDlgItemText(int nID, CString& rString) const {
    rString.Empty();
    if (CWnd* item = GetDlgItem(nID))
        item->GetWindowTextA(rString);
    return rString.GetLength();
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) {
    ::SendMessageA(::GetDlgItem(m_hWnd, nIDButton), BM_SETCHECK, nCheck, 0);
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const {
    return static_cast<UINT>(::SendMessageA(::GetDlgItem(m_hWnd, nIDButton), BM_GETCHECK, 0, 0));
}

// Every id in the inclusive range is set. For 100..102 with 101 to check, 100 and 102 are
// unchecked and 101 is checked. An id to check that lies outside the range leaves them all
// unchecked.
void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
    for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
        CheckDlgButton(id, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED);
}

// Scans in ascending id order and returns the first checked button; 0 means none in the range is
// checked.
int CWnd::GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) {
    for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
        if (IsDlgButtonChecked(id) == BST_CHECKED)
            return id;
    return 0;
}

BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
void CWnd::ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
void CWnd::ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }

void CWnd::ScreenToClient(LPRECT lpRect) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->right));
}

void CWnd::ClientToScreen(LPRECT lpRect) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->right));
}

// A top-level window is placed with move(), which positions its frame, and sized with resize(),
// which sets the widget's own size. A child gets setGeometry in its parent's coordinates. The
// repaint flag is ignored.
void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL) {
    if (HostBase* host = HostOf(m_hWnd)) {
        if (host->widget->isWindow()) {
            host->widget->move(x, y);
            host->widget->resize(nWidth, nHeight);
        } else {
            host->widget->setGeometry(x, y, nWidth, nHeight);
        }
    }
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
    if (lpRect)
        MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
}

// The area to center on is the given owner's frame, else the parent widget's host frame, else the
// primary screen's available area. Only top-level windows move. Example: an area centered at (960,
// 540) and a 400×300 window gives move(760, 390).
void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    HostBase* host = HostOf(m_hWnd);
    if (!host)
        return;
    QWidget* w = host->widget;
    QRect area;
    HostBase* owner = pAlternateOwner ? HostOf(pAlternateOwner->m_hWnd) : HostOf(w->parentWidget());
    if (owner)
        area = owner->widget->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (w->isWindow() && area.isValid())
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

// Goes through WM_SETICON rather than storing the icon directly, so a mapped handler sees the
// change; DefWindowProc does the storing.
HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(SendMessageA(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL,
                                                reinterpret_cast<LPARAM>(hIcon)));
}

HICON CWnd::GetIcon(BOOL bBigIcon) const {
    HostBase* host = HostOf(m_hWnd);
    if (!host)
        return nullptr;
    return bBigIcon ? host->bigIcon : host->smallIcon;
}

// Only fonts registered as FontData have an effect; other handles are ignored, and so is the
// redraw flag.
void CWnd::SetFont(CFont* pFont, BOOL) {
    HostBase* host = HostOf(m_hWnd);
    if (!host || !pFont)
        return;
    if (auto* data = FindGdiAs<FontData>(pFont->m_hObject))
        host->widget->setFont(data->Font());
}

CFont* CWnd::GetFont() const { return nullptr; }

// The window that had the focus before is returned, possibly as a temporary object from
// FromHandle.
CWnd* CWnd::SetFocus() {
    CWnd* previous = GetFocus();
    ::SetFocus(m_hWnd);
    return previous;
}

CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }

// Only dialog hosts that have a system menu return one. With bRevert set, the menu is reset and
// NULL is returned, as in MFC.
CMenu* CWnd::GetSystemMenu(BOOL bRevert) const {
    DialogHost* host = DialogHostOf(m_hWnd);
    if (!host || !host->systemMenu)
        return nullptr;
    if (bRevert) {
        host->ResetSystemMenu();
        return nullptr;
    }
    return CMenu::FromHandle(host->systemMenu);
}

CMenu* CWnd::GetMenu() const {
    DialogHost* host = DialogHostOf(m_hWnd);
    return host && host->menu ? CMenu::FromHandle(host->menu) : nullptr;
}

// A NULL caption falls back to the application name.
int CWnd::MessageBoxA(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType) {
    return ::MessageBoxA(m_hWnd, lpszText, lpszCaption ? lpszCaption : AfxGetAppName(), nType);
}

LRESULT CWnd::SendMessageA(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessageA(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::DragAcceptFiles(BOOL bAccept) { ::DragAcceptFiles(m_hWnd, bAccept); }

// The CClientDC is owned by state_->dcs. It lives until ReleaseDC, or until this object is
// destroyed, whichever comes first. NULL when the window is not live.
CDC* CWnd::GetDC() {
    if (!HostOf(m_hWnd))
        return nullptr;
    state_->dcs.push_back(std::make_unique<CClientDC>(this));
    return state_->dcs.back().get();
}

// Returns 1 when the DC was one of this object's and is now deleted, and 0 for a DC this object
// never handed out.
int CWnd::ReleaseDC(CDC* pDC) {
    auto& dcs = state_->dcs;
    for (auto it = dcs.begin(); it != dcs.end(); ++it)
        if (it->get() == pDC) {
            dcs.erase(it);
            return 1;
        }
    return 0;
}

// Only a thrown CUserException* turns into FALSE, and that exception object is deleted here. Other
// exceptions pass through to the caller.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (CUserException* e) {
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

// Uses the innermost message being handled, so a handler that calls Default() gets that message's
// own parameters. It returns 0 when no message is being handled.
LRESULT CWnd::Default() {
    if (state_->messages.empty())
        return 0;
    MsgContext* ctx = state_->messages.back();
    return DefWindowProc(ctx->msg, ctx->wParam, ctx->lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// WM_COMMAND and WM_NOTIFY go to the overridable OnCommand and OnNotify; every other message goes
// straight to the map. For WM_COMMAND, *pResult is not written.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND)
        return OnCommand(wParam, lParam);
    if (message == WM_NOTIFY)
        return OnNotify(wParam, lParam, pResult);
    return DispatchToMap(this, message, wParam, lParam, pResult) ? TRUE : FALSE;
}

// The low word of wParam is the command or control id and the high word the notification code. For
// example, MAKEWPARAM(IDCANCEL, BN_CLICKED) routes IDCANCEL with code BN_CLICKED.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    return DispatchToMap(this, WM_NOTIFY, wParam, lParam, pResult) ? TRUE : FALSE;
}

// The default handling: Qt's for the event being handled, else what
// Windows does for the message.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The Qt default runs only when the message asked for matches the innermost message being
    // handled. defaultDone makes any second request return 0, so Qt's handling of one event never
    // runs twice.
    if (!state_->messages.empty()) {
        MsgContext* ctx = state_->messages.back();
        if (ctx->msg == message && ctx->qtDefault) {
            if (ctx->defaultDone)
                return 0;
            ctx->defaultDone = true;
            return (*ctx->qtDefault)();
        }
    }
    HostBase* host = HostOf(m_hWnd);
    if (!host)
        return 0;
    QWidget* w = host->widget;
    switch (message) {
    case WM_SYSCOMMAND:
        // The low four bits of a WM_SYSCOMMAND wParam are used internally by Windows, so they are
        // masked off before comparing with the SC_* codes.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            return SendMessageA(WM_CLOSE);
        case SC_MINIMIZE:
            w->showMinimized();
            return 0;
        case SC_MAXIMIZE:
            w->showMaximized();
            return 0;
        case SC_RESTORE:
            w->showNormal();
            return 0;
        default:
            return 0;
        }
    // A dialog closes as if Cancel had been clicked, through its own command handling; any other
    // window is destroyed.
    case WM_CLOSE:
        if (DialogHostOf(m_hWnd))
            return SendMessageA(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        DestroyWindow();
        return 0;
    case WM_CONTEXTMENU:
        // Unhandled: the parent may show a menu for its child.
        if (!w->isWindow() && w->parentWidget())
            return ::SendMessageA(H(w->parentWidget()), message, wParam, lParam);
        return 0;
    case WM_SETTEXT:
        ::SetWindowTextA(m_hWnd, reinterpret_cast<LPCSTR>(lParam));
        return TRUE;
    case WM_GETTEXT:
        return ::GetWindowTextA(m_hWnd, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return ::GetWindowTextLengthA(m_hWnd);
    // The new icon replaces one slot, and then the Qt icon is rebuilt from both images so that the
    // other size is kept. An icon with no registered image adds nothing. The previous icon of that
    // slot is returned.
    case WM_SETICON: {
        HICON previous = wParam == ICON_BIG ? host->bigIcon : host->smallIcon;
        HICON icon = reinterpret_cast<HICON>(lParam);
        (wParam == ICON_BIG ? host->bigIcon : host->smallIcon) = icon;
        const QImage* big = IconImage(host->bigIcon);
        const QImage* small = IconImage(host->smallIcon);
        QIcon qicon;
        if (big)
            qicon.addPixmap(QPixmap::fromImage(*big));
        if (small)
            qicon.addPixmap(QPixmap::fromImage(*small));
        w->setWindowIcon(qicon);
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? host->bigIcon : host->smallIcon);
    // The partial state is reported only for check boxes. A widget that is not a button answers 0.
    case BM_GETCHECK:
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (auto* cb = qobject_cast<QCheckBox*>(w); cb && cb->checkState() == Qt::PartiallyChecked)
                return BST_INDETERMINATE;
            return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        }
        return 0;
    // Signals are blocked, so a programmatic check raises no Qt signals. On buttons that are not
    // check boxes, BST_INDETERMINATE counts as unchecked.
    case BM_SETCHECK:
        if (auto* cb = qobject_cast<QCheckBox*>(w)) {
            QSignalBlocker block(cb);
            cb->setCheckState(wParam == BST_CHECKED         ? Qt::Checked
                              : wParam == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                            : Qt::Unchecked);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            QSignalBlocker block(b);
            b->setChecked(wParam == BST_CHECKED);
        }
        return 0;
    // Unlike BM_SETCHECK, this is a real click, so the button's signals fire as they would for the
    // user.
    case BM_CLICK:
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->click();
        return 0;
    // TRUE asks for the default focus, as Windows does when WM_INITDIALOG is unhandled.
    case WM_INITDIALOG:
        return TRUE;
    default:
        return 0;
    }
}

// Each base handler just runs Default(), so a derived handler that calls its base gets the Qt or
// emulated handling of the current message.
void CWnd::OnPaint() { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnDropFiles(HDROP) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnWinIniChange(LPCTSTR) { Default(); }
