// A program's resources (dialog templates, menus, strings, icons, bitmaps,
// version) are data in its own resources.cpp, written like a Windows
// resource script:
//
//     #include <lumetra_resources.h>
//     using namespace lumetra::res;
//     static const ResourceTable kResources = {
//         .dialogs = {{.id = 100, .caption = "About", .style = DS_MODALFRAME | WS_POPUP
//                      | WS_CAPTION | WS_SYSMENU, .cx = 219, .cy = 162,
//                      .fontFace = "굴림", .pointSize = 9,
//                      .items = {LText("Lumetra", IDC_STATIC, 40, 16, 119, 8),
//                                DefPushButton("확인", IDOK, 137, 141, 50, 14)}}},
//         .strings = {{101, "..."}},
//         .icons = {{156, &DrawProgramIcon}},
//     };
//     LUMETRA_RESOURCES(kResources);
//
// LUMETRA_RESOURCES registers the table when the program starts; the object
// file must be linked in (put resources.cpp in the executable, or link its
// library whole). Tables registered later are searched first.
#pragma once

#include <vector>

#include "windef.h"
#include "winuser.h"
#include "commctrl.h"

class QImage;

namespace lumetra::res {

// One control of a dialog template. The style is the whole window style,
// as a compiled template stores it: a control is shown only with
// WS_VISIBLE (the helpers below add it, as the resource compiler does).
// className: "Button", "Edit", "Static" or WC_LISTVIEW. For an SS_BITMAP
// or SS_ICON static, imageId names the picture resource.
struct DialogItem {
    const char* className = "Static";
    const char* text = "";
    int id = IDC_STATIC;
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;   // dialog units
    DWORD exStyle = 0;
    UINT imageId = 0;
};

// A dialog template: size in dialog units (x * average character width / 4,
// y * character height / 8 of the dialog font), caption, styles, font and
// an optional menu bar (a menu resource id).
struct DialogTemplate {
    UINT id = 0;
    const char* caption = "";
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    DWORD exStyle = 0;
    int cx = 0, cy = 0;
    const char* fontFace = "MS Shell Dlg";
    int pointSize = 8;
    UINT menuId = 0;
    std::vector<DialogItem> items;
};

// A menu item: a command (id, text), a separator (flags MF_SEPARATOR) or a
// pop-up (flags MF_POPUP, with items). flags may add MF_GRAYED/MF_CHECKED.
struct MenuItem {
    const char* text = "";
    UINT id = 0;
    UINT flags = MF_STRING;
    std::vector<MenuItem> items;
};

struct Menu {
    UINT id = 0;
    std::vector<MenuItem> items;   // a menu bar's pop-ups, or a context menu's pop-up
};

struct StringEntry {
    UINT id = 0;
    const char* text = "";
};

// A picture made by code. Icons may carry alpha; a bitmap's depth is that
// of the image.
struct Picture {
    UINT id = 0;
    QImage (*draw)() = nullptr;
};

struct VersionInfo {
    const char* fileVersion = nullptr;      // "3.0.0.1"
    const char* productVersion = nullptr;
    const char* companyName = nullptr;
    const char* productName = nullptr;
    const char* internalName = nullptr;
    const char* originalFilename = nullptr;
    const char* fileDescription = nullptr;
    const char* legalCopyright = nullptr;
};

struct ResourceTable {
    std::vector<DialogTemplate> dialogs;
    std::vector<Menu> menus;
    std::vector<StringEntry> strings;
    std::vector<Picture> icons;
    std::vector<Picture> bitmaps;
    VersionInfo version;
};

// Registers a table; it must live as long as the program (a static).
void RegisterResources(const ResourceTable* table);
void UnregisterResources(const ResourceTable* table);

struct Registration {
    explicit Registration(const ResourceTable& table) { RegisterResources(&table); }
};
#define LUMETRA_RESOURCES(table) \
    static const ::lumetra::res::Registration lumetra_resource_registration_(table)

// Look-ups (NULL when no registered table has the id).
const DialogTemplate* FindDialog(UINT id);
const Menu* FindMenu(UINT id);
const char* FindString(UINT id);
const Picture* FindIcon(UINT id);
const Picture* FindBitmap(UINT id);
// The version of the program: the first registered table that has one.
const VersionInfo* FindVersion();

// Helpers with the defaults of the resource script statements; `style` is
// added to the defaults and `notStyle` taken away (the script's NOT).
DialogItem PushButton(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0,
                      DWORD notStyle = 0);
DialogItem DefPushButton(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0,
                         DWORD notStyle = 0);
DialogItem AutoCheckBox(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0,
                        DWORD notStyle = 0);
DialogItem AutoRadioButton(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0,
                           DWORD notStyle = 0);
DialogItem GroupBox(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0,
                    DWORD notStyle = 0);
DialogItem LText(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0,
                 DWORD notStyle = 0);
DialogItem CText(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0,
                 DWORD notStyle = 0);
DialogItem RText(const char* text, int id, int x, int y, int cx, int cy, DWORD style = 0,
                 DWORD notStyle = 0);
DialogItem EditText(int id, int x, int y, int cx, int cy, DWORD style = 0, DWORD notStyle = 0);
// ICON: an SS_ICON static showing icon resource imageId.
DialogItem Icon(UINT imageId, int id, int x, int y, int cx, int cy, DWORD style = 0, DWORD notStyle = 0);
// CONTROL: any class, style as given plus WS_CHILD | WS_VISIBLE.
DialogItem Control(const char* text, int id, const char* className, DWORD style, int x, int y, int cx,
                   int cy, DWORD exStyle = 0, UINT imageId = 0);

}  // namespace lumetra::res
