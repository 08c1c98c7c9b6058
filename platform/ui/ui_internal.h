// Internals of the user-interface layer: how a Windows window maps onto a
// Qt widget, and the records behind menus, drawing objects, icons, image
// lists and dropped-file lists.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <afxcmn.h>
#include <afxwin.h>
#include <lumetra_resources.h>
#include <lumetra_testseam.h>

class QApplication;
class QMenu;
class QMenuBar;
class QPainter;

namespace lumetra_ui {

// ---- Text and handles ----------------------------------------------------------
inline QString Q(const char* s) { return QString::fromUtf8(s ? s : ""); }
inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string U(const QString& s) { return s.toUtf8().toStdString(); }
inline QWidget* W(HWND h) { return reinterpret_cast<QWidget*>(h); }
inline HWND H(QWidget* w) { return reinterpret_cast<HWND>(w); }

// True when windows can be shown: an application runs, or the environment
// names a display (DISPLAY, WAYLAND_DISPLAY) or a Qt platform.
bool DisplayAvailable();

// The Qt application: the running one, or one created now (a program that
// shows a message box before, or without, any window). NULL without a
// display: nothing can be shown then.
QApplication* EnsureApplication();

// Copies text into a caller's buffer of `size` bytes: at most size - 1 bytes
// (never splitting a UTF-8 character) and a NUL. Returns the bytes copied.
int CopyOut(const std::string& text, char* buffer, int size);

// The installed face that stands in for a Windows face name (Korean faces
// fall back to NanumGothic or Noto Sans CJK KR).
QString MapFaceName(const QString& face);

// Removes MFC's '&' prefixes: "&&" is one '&', a single '&' disappears.
QString StripPrefixes(const QString& text);

// ---- Windows ----------------------------------------------------------------------

// What Windows keeps per window, for each widget this layer makes. The
// widget classes are Hosted<QtClass> (hosted_widgets.h).
class HostBase {
public:
    explicit HostBase(QWidget* self);
    virtual ~HostBase();
    HostBase(const HostBase&) = delete;
    HostBase& operator=(const HostBase&) = delete;

    QWidget* widget;
    CWnd* cwnd = nullptr;              // the attached object (message map)
    std::unique_ptr<CWnd> tempWnd;     // the temporary object of FromHandle
    bool ownedByCwnd = false;          // the attached object destroys the widget
    int ctrlId = 0;
    DWORD winStyle = 0;     // the window style (WS_*, BS_*, ...)
    DWORD winExStyle = 0;
    bool acceptFiles = false;
    HBITMAP bitmap = nullptr;          // a static's picture (SetBitmap)
    bool ownsBitmap = false;           // made from the template: freed with the window
    HICON staticIcon = nullptr;
    HICON bigIcon = nullptr, smallIcon = nullptr;
    QString rawText;                   // a static's text with its '&' prefixes

    // Painting: while WM_PAINT is handled, the painter on the surface.
    bool inPaint = false;
    QPainter* painter = nullptr;
    QPainter* Painter();               // NULL outside a paint
    void EndPainter();

    // The widget that shows the client area (the viewport of a list).
    virtual QWidget* Surface() { return widget; }
    // Where the client area's (0, 0) lies in Surface() (below a menu bar).
    virtual QPoint ClientOrigin() { return QPoint(0, 0); }
    // The client area's size, as a rectangle at (0, 0).
    virtual QRect ClientRect();

    // Routes a Qt event to the window's message map. Returns true when the
    // event was consumed here; `base` runs Qt's own handling.
    bool RouteEvent(QEvent* e, const std::function<bool()>& base);
    // The same for the events of the client area (paint, context menu,
    // drops), which arrive on Surface().
    bool RouteClientEvent(QEvent* e, const std::function<bool()>& base);

    // Sends a message to the attached object; `qtDefault` is the default
    // handling (what Default() runs), may be empty.
    LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, const std::function<LRESULT()>& qtDefault);
};

// The host of a widget made by this layer, NULL for NULL or any other.
HostBase* HostOf(HWND h);
HostBase* HostOf(QWidget* w);
bool IsLiveWindow(HWND h);
// WM_QUIT, posted by PostQuitMessage (TakeQuit consumes it).
bool QuitPosted();
bool TakeQuit(int* code);
std::vector<HostBase*> AllHosts();

// The top-level window of a dialog template.
class DialogHost;
DialogHost* DialogHostOf(HWND h);

// The custom Qt event that carries a posted message.
int PostedMessageEventType();
int PostedActionEventType();
// Queues a message for the window (PostMessageA).
void PostWindowMessage(QWidget* target, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues `action` for the event loop, run when it is delivered to `target`.
void PostAction(QObject* target, std::function<void()> action);

// Sends a dropped file list to the window (as a drop does); false when the
// window does not accept files.
bool DeliverDrop(HostBase* host, const std::vector<std::string>& paths, QPoint surfacePoint);

// ---- Access to the MFC objects' internals -----------------------------------------
struct MsgContext {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    const std::function<LRESULT()>* qtDefault;
    bool defaultDone = false;
};

struct WndState {
    std::vector<MsgContext*> messages;         // being handled, innermost last
    std::vector<std::unique_ptr<CDC>> dcs;     // GetDC, until ReleaseDC
    // Dialogs.
    const lumetra::res::DialogTemplate* dlgTemplate = nullptr;
    int modalResult = -1;
    bool ended = false;
    bool inModal = false;
};

struct WndAccess {
    static WndState& State(CWnd* w);
    static const AFX_MSGMAP* MessageMap(const CCmdTarget* t) { return t->GetMessageMap(); }
    static const AFX_MSGMAP* CWndMap() { return CWnd::GetThisMessageMap(); }
    static DcState*& Dc(CDC* dc) { return dc->state_; }
    static void SetCmdLine(CWinApp* app, const std::string& exe, const std::string& cmdLine);
    static void AfterDestroy(CWnd* w);
};

// Looks the message up in the map chain; true when a handler ran.
bool DispatchToMap(CCmdTarget* target, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

// ---- Drawing objects -------------------------------------------------------------
struct GdiData {
    virtual ~GdiData();
    std::unique_ptr<CGdiObject> wrapper;   // the temporary object of FromHandle
    bool stock = false;                    // never deleted
};
struct FontData : GdiData {
    LOGFONTA lf{};
    QFont Font() const;
};
struct BrushData : GdiData {
    COLORREF color = 0;
    bool null = false;
};
struct PenData : GdiData {
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};
struct BitmapData : GdiData {
    QImage image;
};
// Registers the object and returns its handle.
HGDIOBJ AddGdi(std::unique_ptr<GdiData> data);
GdiData* FindGdi(HGDIOBJ h);
template <class T>
T* FindGdiAs(HGDIOBJ h) { return dynamic_cast<T*>(FindGdi(h)); }
HFONT StockFont(int index);
HBRUSH StockBrush(int index);
HPEN StockPen(int index);

QColor ToQColor(COLORREF c);

// Icons: pictures with alpha. Shared icons (resources, system icons) are
// never destroyed.
HICON MakeIcon(const QImage& image, bool shared = false);
const QImage* IconImage(HICON h);
HBITMAP MakeBitmap(const QImage& image);

// ---- Device contexts -----------------------------------------------------------------
struct DcState {
    HWND window = nullptr;          // NULL: draws nowhere
    QImage scratch;                 // where drawing outside a paint goes
    std::unique_ptr<QPainter> scratchPainter;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    HFONT font = nullptr;
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    QPoint position;
    QPainter* Painter();
    QFont Font() const;
    ~DcState();
};
DcState* NewDcState(CWnd* wnd);

// ---- Menus ------------------------------------------------------------------------------
struct MenuData;
struct MenuItemData {
    std::string text;
    UINT id = 0;
    UINT flags = 0;
    std::unique_ptr<MenuData> sub;
};
struct MenuData {
    MenuData();
    ~MenuData();
    std::vector<MenuItemData> items;
    MenuData* parent = nullptr;
    std::unique_ptr<CMenu> wrapper;   // the temporary object of FromHandle
};
MenuData* FindMenu(HMENU h);
HMENU NewMenu(std::unique_ptr<MenuData> data);   // registers a top-level menu
std::unique_ptr<MenuData> BuildMenu(const std::vector<lumetra::res::MenuItem>& items);
// Adds the menu's items to a Qt menu; each command's action carries its id.
void FillQMenu(QMenu* into, const MenuData* from);
// Shows the pop-up (or takes the seam's answer); the chosen id or 0.
UINT RunPopupMenu(MenuData* menu, QPoint screen, HWND owner, UINT flags);

// ---- Image lists ----------------------------------------------------------------------
struct ImageListData {
    int cx = 16, cy = 16;
    std::vector<QImage> images;
    unsigned generation = 0;
    CImageList* owner = nullptr;
};
ImageListData* FindImageList(HIMAGELIST h);

// ---- Dropped files ----------------------------------------------------------------------
struct DropData {
    std::vector<std::string> paths;
    POINT point{0, 0};
    bool inClient = true;
    bool finished = false;
};
// A drop handle is valid only while registered.
void RegisterDrop(DropData* drop);
void UnregisterDrop(DropData* drop);
DropData* FindDrop(HDROP h);

// ---- Dialog base units -------------------------------------------------------------------
struct BaseUnits {
    int cx = 6;
    int cy = 13;
};
QFont DialogFont(const char* face, int pointSize);
BaseUnits DialogBaseUnits(const QFont& font);

// ---- The seam, seen from the layer ----------------------------------------------------------
namespace seam {
bool On();
// Message boxes: true when the seam decides (answer set).
bool TakeMessageBoxAnswer(int* answer);
void RecordMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags,
                      int answer, bool answered);
bool TakeFileDialogAnswer(std::optional<std::string>* answer);
void RecordFileDialog(HWND owner, const std::string& filter, const std::string& defExt,
                      const std::string& title);
bool TakeFolderAnswer(std::optional<std::string>* answer);
void RecordFolderBrowser(HWND owner, const std::string& title, UINT flags);
bool TakePopupAnswer(UINT* command);
void RecordPopupMenu(HWND owner, POINT at, const std::vector<std::string>& items, UINT flags);
std::function<void(CDialog&)> TakeDialogCallback(UINT templateId);
void PushModal(CDialog* dlg);
void PopModal(CDialog* dlg);
void Complain(const std::string& what);
}  // namespace seam

}  // namespace lumetra_ui
