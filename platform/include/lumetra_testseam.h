// The test seam of the user-interface layer: lets a test answer message
// boxes, common dialogs and pop-up menus, drive dialogs (click, type, drop
// files, choose menu items) and read what windows show. Process-wide;
// production never turns it on.
//
// The seam is on after Enable(), or when the environment variable
// LUMETRA_TEST_SEAM is set when the program first shows something (for tests
// that run a built program): its value is a list of answers for the message
// boxes, separated by commas ("ok", "cancel", "yes", "no", "abort", "retry",
// "ignore", "close"); and when LUMETRA_TEST_SEAM_RECORD names a file, every
// message box shown is appended to it as one line:
//     owner=<0 or 1>\tflags=0x<hex>\tcaption=<text>\ttext=<text>\tanswer=<id>
// (tabs, newlines and backslashes in texts are written as \t, \n, \\).
//
// While the seam is on, a message box, file dialog, folder browser or
// pop-up menu without a queued answer is not shown: it is recorded and
// answered as closed / cancelled / dismissed, and a line goes to the
// standard error stream, so a forgotten answer never hangs a test.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "windef.h"
#include "winuser.h"

class CDialog;

namespace lumetra::testseam {

void Enable();
bool Enabled();
// Turns the seam off again: boxes, dialogs and menus are shown for real
// (for tests that drive the real widgets themselves).
void Disable();
// Forgets queued answers, callbacks and records (the seam stays on).
void Reset();

// ---- Message boxes ----------------------------------------------------------
// The answer for "closed with Escape or the title bar".
constexpr int kCloseBox = 0;

struct ShownBox {
    HWND owner = nullptr;
    std::string text;
    std::string caption;   // as shown ("Error" for a NULL caption)
    UINT flags = 0;        // the MB_* type
    int answer = 0;        // what MessageBoxA returned
    bool answered = false; // false: no answer was queued
};

// Queues the answer (IDOK, IDYES, ..., or kCloseBox) for the next box.
void AnswerMessageBox(int answer);
const std::vector<ShownBox>& ShownMessageBoxes();

// ---- Common dialogs -----------------------------------------------------------
struct ShownFileDialog {
    HWND owner = nullptr;
    std::string filter;       // as the program gave it ("Text|pattern||")
    std::string defaultExt;
    std::string title;
};
// Queues what the user types or picks in the next file dialog; nullopt
// cancels. A name without extension gets the default extension.
void AnswerFileDialog(std::optional<std::string> path);
const std::vector<ShownFileDialog>& ShownFileDialogs();

struct ShownFolderBrowser {
    HWND owner = nullptr;
    std::string title;
    UINT flags = 0;
};
// Queues the folder chosen in the next folder browser; nullopt cancels.
void AnswerFolderBrowser(std::optional<std::string> folder);
const std::vector<ShownFolderBrowser>& ShownFolderBrowsers();

// ---- Pop-up menus -------------------------------------------------------------------
struct ShownPopupMenu {
    HWND owner = nullptr;
    POINT at{0, 0};                  // screen point
    std::vector<std::string> items;  // item texts, "-" for separators
    UINT flags = 0;
};
// Queues the command chosen in the next TrackPopupMenu (0: dismissed). A
// command that the menu does not hold counts as dismissed.
void AnswerPopupMenu(UINT command);
const std::vector<ShownPopupMenu>& ShownPopupMenus();

// ---- Dialogs ----------------------------------------------------------------------------
// Runs `callback` (once) inside the modal loop of the next dialog with that
// template id, after OnInitDialog, when the dialog is shown. The callback
// drives the dialog and usually ends it.
void OnDialogOpen(UINT templateId, std::function<void(CDialog&)> callback);
// The innermost modal dialog that is open, or NULL.
CDialog* ActiveModalDialog();
// The control with that id in the window (NULL when there is none).
HWND Control(HWND dialog, int id);

// ---- Driving windows ----------------------------------------------------------------------
// A mouse click on a button (as the user would: disabled or hidden buttons
// do not react). False when the control does not exist.
bool Click(HWND dialog, int id);
// The same click, queued for the event loop (the next pump handles it).
bool PostClick(HWND dialog, int id);
// Replaces the text of an edit as typing would (EN_CHANGE follows).
bool Type(HWND dialog, int id, const std::string& text);
// Presses Enter or Escape in the dialog.
bool PressEnter(HWND dialog);
bool PressEscape(HWND dialog);
// Chooses a command of the window's menu bar (false when the menu bar has
// no enabled item with that id).
bool ChooseMenuCommand(HWND window, UINT command);
// Chooses an item of the window's system menu (false when absent).
bool ChooseSystemCommand(HWND window, UINT command);
// Asks for the context menu of the window at a client point (as a right
// click does).
bool OpenContextMenu(HWND window, POINT clientPoint);
// Drops local files on the window (for a list control: on its rows area)
// at a client point, as a file manager does (text/uri-list). False when the
// window does not accept dropped files.
bool DropFiles(HWND window, const std::vector<std::string>& paths, POINT clientPoint = {4, 4});
// The same drop, queued for the event loop.
bool PostDropFiles(HWND window, const std::vector<std::string>& paths, POINT clientPoint = {4, 4});
// Selects exactly these rows of a list control (as the user would with
// Ctrl+click).
bool SelectListRows(HWND list, const std::vector<int>& rows);
// Lets the event loop run until nothing is waiting (timers due, posted
// events, repaints).
void ProcessEvents();

// ---- Reading windows ------------------------------------------------------------------------
std::string Text(HWND window);      // caption, label or edit text
bool IsEnabled(HWND window);
bool IsVisible(HWND window);        // shown (with its parents)
bool IsHiddenByStyle(HWND window);  // hidden itself (even while its dialog is not shown)
int CheckState(HWND window);        // BST_* of a check box or radio button
// The rows of a list control: for each row the texts of its columns.
std::vector<std::vector<std::string>> ListRows(HWND list);
std::vector<std::string> ListColumns(HWND list);
std::vector<int> ListSelection(HWND list);
// The image index of a row (-1 without a picture).
int ListRowImage(HWND list, int row);
// The geometry of a window in its parent's client pixels (for a top-level
// window: the client size, at 0, 0).
RECT Geometry(HWND window);
// The menu bar: pop-up titles and, for each, its items ("-" for separators).
std::vector<std::pair<std::string, std::vector<std::string>>> MenuBar(HWND window);
// The system menu's items as (id, text).
std::vector<std::pair<UINT, std::string>> SystemMenu(HWND window);

// A picture of the window as it shows now, made by painting it
// (WM_PAINT handlers included).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;  // row by row, 0xAARRGGBB
    POINT clientOrigin{0, 0};    // where the client area's (0, 0) lies
    COLORREF Pixel(int x, int y) const;   // RGB(r, g, b) of one pixel
    // The pixel at a point of the client area.
    COLORREF ClientPixel(int x, int y) const { return Pixel(x + clientOrigin.x, y + clientOrigin.y); }
};
bool Grab(HWND window, Picture* out);
// Saves the picture as a PNG file.
bool SaveGrab(HWND window, const std::string& pngPath);

}  // namespace lumetra::testseam
