// The part of MFC that our programs use: application, windows, dialogs and
// their controls, menus, drawing, dialog data exchange and message maps.
// Windows are Qt 6 widgets underneath; the programs see only the MFC
// interface. Dialog templates, menus, strings, icons and bitmaps are the
// program's resources (lumetra_resources.h).
//
// Differences from Windows that a program can notice: text is UTF-8; paths
// use '/'; drawing happens only while the window paints (a device context
// taken outside a paint draws nowhere, and the change shows at the next
// repaint).
#pragma once

#include <cassert>
#include <memory>
#include <string>
#include <vector>

#include "windows.h"
#include "winuser.h"
#include "wingdi.h"
#include "shellapi.h"
#include "commdlg.h"
#include "afxstr.h"
#include "afxmsg_.h"

#define ASSERT(f) assert(f)
#define VERIFY(f) ((void)(f))
#define ASSERT_VALID(p) ((void)0)
#define TRACE(...) ((void)0)
#define AFXAPI
#define AFX_CDECL

// Framework command and string ids.
#define ID_HELP 0xE146
#define ID_APP_ABOUT 0xE140
#define ID_APP_EXIT 0xE141
#define AFX_IDS_APP_TITLE 0xE000

namespace lumetra_ui {
struct WndState;
struct WndAccess;
struct MenuData;
struct DcState;
}  // namespace lumetra_ui

class CObject;
class CWnd;
class CMenu;
class CDC;
class CFont;
class CDialog;

// ---- Run-time class information ----------------------------------------------

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();  // NULL unless DECLARE_DYNCREATE
    const CRuntimeClass* m_pBaseClass;

    CObject* CreateObject() const;    // NULL when the class cannot be created
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

#define RUNTIME_CLASS(class_name) (const_cast<CRuntimeClass*>(&class_name::class##class_name))

#define DECLARE_DYNAMIC(class_name)                     \
public:                                                 \
    static const CRuntimeClass class##class_name;       \
    virtual CRuntimeClass* GetRuntimeClass() const;

#define DECLARE_DYNCREATE(class_name) \
    DECLARE_DYNAMIC(class_name)       \
    static CObject* CreateObject();

#define IMPLEMENT_RUNTIMECLASS_(class_name, base_class_name, pfnNew)                          \
    const CRuntimeClass class_name::class##class_name = {#class_name, (int)sizeof(class_name), \
                                                         0xFFFF, pfnNew,                       \
                                                         RUNTIME_CLASS(base_class_name)};      \
    CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
    IMPLEMENT_RUNTIMECLASS_(class_name, base_class_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)             \
    CObject* class_name::CreateObject() { return new class_name; }   \
    IMPLEMENT_RUNTIMECLASS_(class_name, base_class_name, class_name::CreateObject)

class CObject {
public:
    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* pClass) const;
    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
};

// ---- Exceptions (thrown as pointers, as MFC does; catch and call Delete) ----

class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    explicit CException(BOOL bAutoDelete = TRUE) : m_bAutoDelete(bAutoDelete) {}
    // Copies the description (at most nMaxError - 1 bytes and a NUL); FALSE
    // when there is none.
    virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const;
    // Frees an exception that was thrown with new.
    void Delete();

protected:
    BOOL m_bAutoDelete;
};

// Thrown by dialog data exchange when a field is not valid; the user has
// been told already.
class CUserException : public CException {
    DECLARE_DYNAMIC(CUserException)
};

[[noreturn]] void AfxThrowUserException();

// ---- Points, sizes, rectangles -------------------------------------------------

class CSize : public tagSIZE {
public:
    CSize() : tagSIZE{0, 0} {}
    CSize(int x, int y) : tagSIZE{x, y} {}
};

class CPoint : public tagPOINT {
public:
    CPoint() : tagPOINT{0, 0} {}
    CPoint(int x0, int y0) : tagPOINT{x0, y0} {}
    CPoint(POINT pt) : tagPOINT(pt) {}
    // A point packed in an LPARAM (x in the low, y in the high word, signed).
    explicit CPoint(LPARAM dwPoint) : tagPOINT{GET_X_LPARAM(dwPoint), GET_Y_LPARAM(dwPoint)} {}
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }
};

class CRect : public tagRECT {
public:
    CRect() : tagRECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : tagRECT{l, t, r, b} {}
    CRect(const RECT& rc) : tagRECT(rc) {}
    CRect(POINT topLeft, SIZE size) : tagRECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    BOOL IsRectEmpty() const { return left >= right || top >= bottom; }
    BOOL PtInRect(POINT pt) const { return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom; }
    void SetRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    void OffsetRect(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
    void DeflateRect(int dx, int dy) { left += dx; right -= dx; top += dy; bottom -= dy; }
    void InflateRect(int dx, int dy) { DeflateRect(-dx, -dy); }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// ---- Command targets and message maps -------------------------------------------

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    // Routes a command (WM_COMMAND code and id) through this object's
    // message map and its bases' maps. TRUE when a handler ran.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

protected:
    static const AFX_MSGMAP* PASCAL GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    friend struct lumetra_ui::WndAccess;
};

// ---- Application -------------------------------------------------------------------

class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread() = default;
    // The main window: the program's end follows its end.
    CWnd* m_pMainWnd = nullptr;

    virtual BOOL InitInstance();
    // The exit code of the program (0 unless a WM_QUIT carried another).
    virtual int ExitInstance();
    // The message loop, until the main window is gone or WM_QUIT; returns
    // ExitInstance().
    virtual int Run();
    // Dispatches the messages that are waiting, never blocking. FALSE when
    // WM_QUIT was posted (the loop should end).
    virtual BOOL PumpMessage();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
};

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    // The one application object of the program registers itself here;
    // AfxGetApp() returns it. With no name, the name is string resource
    // AFX_IDS_APP_TITLE or else the program file's name.
    explicit CWinApp(LPCTSTR lpszAppName = NULL);
    virtual ~CWinApp();

    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszExeName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPTSTR m_lpCmdLine = nullptr;   // the arguments after the program name
    int m_nCmdShow = SW_SHOWNORMAL;

    virtual BOOL InitApplication();

    // Icons of the program's resources (shared; not to be destroyed).
    HICON LoadIconA(UINT nIDResource) const;
    HICON LoadIconA(LPCTSTR lpszResourceName) const;
    HICON LoadStandardIcon(LPCTSTR lpszIconName) const;

    // ID_HELP: this program has no help file; nothing happens.
    afx_msg void OnHelp();

    DECLARE_MESSAGE_MAP()

private:
    std::string appName_, exeName_, cmdLine_;
    friend struct lumetra_ui::WndAccess;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
LPCTSTR AfxGetAppName();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();

// The framework's start-up as a Windows program's entry would run it: the
// application's InitApplication and InitInstance; when InitInstance returns
// FALSE the main window (if any) is destroyed and ExitInstance gives the exit
// code; otherwise Run does. Called by platform_winmain's main(). Without any
// display the program still runs: message boxes are written to the standard
// error stream (and answered as closed), and dialogs cannot open (DoModal
// returns -1).
int AfxWinMain(int argc, char** argv);

// MFC's ActiveX control container: nothing to set up here.
void AfxEnableControlContainer();

// A message box owned by the active window of the program, captioned with
// the application's name. nIDPrompt: the text is that string resource.
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = (UINT)-1);

// ---- Drawing objects -----------------------------------------------------------------

class CGdiObject : public CObject {
    DECLARE_DYNAMIC(CGdiObject)
public:
    CGdiObject() = default;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    virtual ~CGdiObject();
    HGDIOBJ m_hObject = nullptr;
    operator HGDIOBJ() const { return m_hObject; }
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL DeleteObject();
    BOOL Attach(HGDIOBJ hObject);
    HGDIOBJ Detach();
};

class CFont : public CGdiObject {
    DECLARE_DYNAMIC(CFont)
public:
    // Face names of Windows Korean fonts ("굴림", "Dotum", ...) fall back
    // to an installed Korean font. nHeight > 0: cell height in pixels;
    // < 0: character height; 0: the default size.
    BOOL CreateFontA(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight,
                     BYTE bItalic, BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet,
                     BYTE nOutPrecision, BYTE nClipPrecision, BYTE nQuality,
                     BYTE nPitchAndFamily, LPCTSTR lpszFacename);
    BOOL CreateFontIndirect(const LOGFONTA* lpLogFont);
    // nPointSize in tenths of a point.
    BOOL CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC = NULL);
    int GetLogFont(LOGFONTA* pLogFont) const;
    operator HFONT() const { return (HFONT)m_hObject; }
    static CFont* FromHandle(HFONT hFont);
};
#define CreateFont CreateFontA

class CBrush : public CGdiObject {
    DECLARE_DYNAMIC(CBrush)
public:
    CBrush() = default;
    explicit CBrush(COLORREF crColor);
    BOOL CreateSolidBrush(COLORREF crColor);
    operator HBRUSH() const { return (HBRUSH)m_hObject; }
    static CBrush* FromHandle(HBRUSH hBrush);
};

class CPen : public CGdiObject {
    DECLARE_DYNAMIC(CPen)
public:
    CPen() = default;
    CPen(int nPenStyle, int nWidth, COLORREF crColor);
    BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor);
    operator HPEN() const { return (HPEN)m_hObject; }
    static CPen* FromHandle(HPEN hPen);
};
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5

class CBitmap : public CGdiObject {
    DECLARE_DYNAMIC(CBitmap)
public:
    // Loads a bitmap of the program's resources; FALSE when there is none.
    BOOL LoadBitmap(UINT nIDResource);
    BOOL LoadBitmap(LPCTSTR lpszResourceName);
    int GetBitmap(BITMAP* pBitMap) const;
    operator HBITMAP() const { return (HBITMAP)m_hObject; }
    static CBitmap* FromHandle(HBITMAP hBitmap);
};

// A device context: drawing state (font, colours, brush, pen) and the
// drawing operations. Coordinates are client pixels of the window.
class CDC : public CObject {
    DECLARE_DYNAMIC(CDC)
public:
    CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC();
    HDC m_hDC = nullptr;
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }

    COLORREF SetTextColor(COLORREF crColor);   // returns the previous colour
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF crColor);
    COLORREF GetBkColor() const;
    int SetBkMode(int nBkMode);                // TRANSPARENT or OPAQUE
    int GetBkMode() const;
    // Return the previously selected object.
    CFont* SelectObject(CFont* pFont);
    CBrush* SelectObject(CBrush* pBrush);
    CPen* SelectObject(CPen* pPen);
    CGdiObject* SelectStockObject(int nIndex);

    void FillRect(LPCRECT lpRect, CBrush* pBrush);
    void FillSolidRect(LPCRECT lpRect, COLORREF clr);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr);
    BOOL Rectangle(int x1, int y1, int x2, int y2);
    BOOL Rectangle(LPCRECT lpRect);
    CPoint MoveTo(int x, int y);
    BOOL LineTo(int x, int y);
    BOOL TextOutA(int x, int y, LPCTSTR lpszString, int nCount);
    BOOL TextOutA(int x, int y, const CString& str);
    // Draws the text in the rectangle with the DT_* format. Line breaks are
    // CR LF, CR or LF. Without DT_NOPREFIX an '&' underlines the next
    // character ("&&" draws one '&'). DT_CALCRECT measures only: the
    // rectangle's right and bottom are set. Returns the text's height.
    int DrawText(LPCTSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat);
    int DrawText(const CString& str, LPRECT lpRect, UINT nFormat);
    CSize GetTextExtent(LPCTSTR lpszString, int nCount) const;
    CSize GetTextExtent(const CString& str) const;
    BOOL DrawIcon(int x, int y, HICON hIcon);
    BOOL DrawIcon(POINT point, HICON hIcon);
    int GetDeviceCaps(int nIndex) const;       // 96 dots per inch

protected:
    lumetra_ui::DcState* state_ = nullptr;
    friend struct lumetra_ui::WndAccess;
};
#define TextOut TextOutA

// The device context of a window while it handles WM_PAINT.
class CPaintDC : public CDC {
    DECLARE_DYNAMIC(CPaintDC)
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC();
    CWnd* m_pWnd;
};

// The device context of a window's client area.
class CClientDC : public CDC {
    DECLARE_DYNAMIC(CClientDC)
public:
    explicit CClientDC(CWnd* pWnd);
    ~CClientDC();
    CWnd* m_pWnd;
};

// ---- Menus --------------------------------------------------------------------------------

class CMenu : public CObject {
    DECLARE_DYNAMIC(CMenu)
public:
    CMenu() = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    virtual ~CMenu();   // destroys the menu it owns
    HMENU m_hMenu = nullptr;
    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }
    static CMenu* FromHandle(HMENU hMenu);
    BOOL Attach(HMENU hMenu);
    HMENU Detach();

    // Loads a menu of the program's resources; FALSE when there is none.
    BOOL LoadMenu(UINT nIDResource);
    BOOL LoadMenu(LPCTSTR lpszResourceName);
    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    BOOL DestroyMenu();

    // The pop-up at position nPos; NULL when that item is not a pop-up.
    // The object belongs to this menu.
    CMenu* GetSubMenu(int nPos) const;
    UINT GetMenuItemCount() const;
    // The command of the item at nPos; 0 for a separator, -1 for a pop-up.
    UINT GetMenuItemID(int nPos) const;
    int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = NULL);
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck);
    BOOL DeleteMenu(UINT nPosition, UINT nFlags);
    BOOL RemoveMenu(UINT nPosition, UINT nFlags);

    // Shows the pop-up at the screen point and waits for a choice. With
    // TPM_RETURNCMD returns the chosen command (0 when dismissed); otherwise
    // posts it to pWnd as WM_COMMAND and returns TRUE when one was chosen.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = NULL);
};

// ---- Dialog data exchange -----------------------------------------------------------

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);
    BOOL m_bSaveAndValidate;   // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;
    // The control nIDC of the dialog (the field that failed, for Fail).
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Gives the focus back to the prepared control and throws CUserException.
    [[noreturn]] void Fail();
    HWND m_hWndLastControl = nullptr;
};

// Attaches the member object to control nIDC (once).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// The text of control nIDC.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// The text of control nIDC as a whole number; a field that is not one is
// reported ("Please enter an integer.") and fails the exchange.
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
// The radio group that starts at nIDC (up to the next control with
// WS_GROUP): the index of the checked button, -1 when none is checked.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
// The check state of check box nIDC (BST_*).
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// Fails the exchange when the text is longer than nChars bytes.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);

// ---- Windows --------------------------------------------------------------------------

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd();   // destroys the window if this object created it

    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object attached to the window, or a temporary one that lives as
    // long as the window; NULL for NULL or a window that does not exist.
    static CWnd* FromHandle(HWND hWnd);
    // The object attached to the window, NULL when none is attached.
    static CWnd* FromHandlePermanent(HWND hWnd);
    BOOL Attach(HWND hWndNew);
    HWND Detach();
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();
    virtual BOOL DestroyWindow();

    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;

    void SetWindowTextA(LPCTSTR lpszString);
    int GetWindowTextA(LPTSTR lpszStringBuf, int nMaxCount) const;
    void GetWindowTextA(CString& rString) const;
    int GetWindowTextLengthA() const;
    void SetDlgItemText(int nID, LPCTSTR lpszString);
    int GetDlgItemText(int nID, CString& rString) const;
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;
    void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
    int GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton);

    // Returns TRUE when the window was disabled before.
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    // Returns TRUE when the window was visible before.
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;

    void GetClientRect(LPRECT lpRect) const;
    void GetWindowRect(LPRECT lpRect) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    void ScreenToClient(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    void CenterWindow(CWnd* pAlternateOwner = NULL);
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    // Paints what is invalid now.
    void UpdateWindow();

    HICON SetIcon(HICON hIcon, BOOL bBigIcon);   // returns the previous icon
    HICON GetIcon(BOOL bBigIcon) const;
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
    CFont* GetFont() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();

    // The window's system menu (items of its title bar; choosing one sends
    // WM_SYSCOMMAND with the item's id). NULL when the window has none.
    // bRevert TRUE restores the standard items and returns NULL.
    CMenu* GetSystemMenu(BOOL bRevert) const;
    // The menu bar of a dialog whose template names a menu.
    CMenu* GetMenu() const;

    // A message box owned by this window; a NULL caption is the
    // application's name.
    int MessageBoxA(LPCTSTR lpszText, LPCTSTR lpszCaption = NULL, UINT nType = MB_OK);
    LRESULT SendMessageA(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessageA(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void DragAcceptFiles(BOOL bAccept = TRUE);

    // A device context of the client area; give it back with ReleaseDC.
    CDC* GetDC();
    int ReleaseDC(CDC* pDC);

    // Moves data between the controls and the members (DoDataExchange).
    // FALSE when a field failed validation.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // The default handling of the message being handled now.
    LRESULT Default();

    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual void DoDataExchange(CDataExchange* pDX);
    // Not called by this layer: an object that deletes itself there would
    // be gone while its own handler still runs.
    virtual void PostNcDestroy();

    // Standard handlers: the default handling.
    afx_msg void OnPaint();
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnDropFiles(HDROP hDropInfo);
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint pos);
    afx_msg void OnDestroy();
    afx_msg void OnClose();
    afx_msg void OnWinIniChange(LPCTSTR lpszSection);

    DECLARE_MESSAGE_MAP()

protected:
    lumetra_ui::WndState* state_ = nullptr;
    friend struct lumetra_ui::WndAccess;
};

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = NULL);
    explicit CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = NULL);
    virtual ~CDialog();

    // Builds the dialog from its template, calls OnInitDialog, shows it and
    // runs the modal loop until EndDialog; then destroys the window. Returns
    // the EndDialog value, -1 when the template does not exist.
    virtual INT_PTR DoModal();
    // A modeless dialog: built, initialised and shown; returns at once.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = NULL);
    // Ends the modal loop with nResult (also before the loop has started).
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    // IDOK: reads the dialog data; when that succeeds, ends with IDOK.
    virtual void OnOK();
    // IDCANCEL: ends with IDCANCEL.
    virtual void OnCancel();

    void SetDefID(UINT nID);
    DWORD GetDefID() const;   // DC_HASDEFID in the high word
    void GotoDlgCtrl(CWnd* pWndCtrl);
    void NextDlgCtrl() const;

    UINT m_nIDHelp = 0;                  // the template id
    LPCTSTR m_lpszTemplateName = nullptr;
    CWnd* m_pParentWnd = nullptr;

    DECLARE_MESSAGE_MAP()
    friend struct lumetra_ui::WndAccess;
};
#define DC_HASDEFID 0x534B

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    int GetCheck() const;       // BST_*
    void SetCheck(int nCheck);  // never changes the other buttons of a group
    UINT GetState() const;
    UINT GetButtonStyle() const;
};

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
public:
    BOOL SetReadOnly(BOOL bReadOnly = TRUE);
    void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE);
    void GetSel(int& nStartChar, int& nEndChar) const;
    void ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo = FALSE);
    void SetLimitText(UINT nMax);
    void LimitText(int nChars = 0) { SetLimitText((UINT)nChars); }
    UINT GetLimitText() const;
    void SetPasswordChar(TCHAR ch);   // 0 shows the text
    TCHAR GetPasswordChar() const;
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    // The picture of an SS_BITMAP / SS_ICON control; return the previous one.
    HBITMAP SetBitmap(HBITMAP hBitmap);
    HBITMAP GetBitmap() const;
    HICON SetIcon(HICON hIcon);
    HICON GetIcon() const;
};

// ---- The program entry and internals -----------------------------------------------------
