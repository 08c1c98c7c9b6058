/*
 * Builds one resource table for the UI tests, holding three dialog templates, two menus, two
 * strings, one bitmap and one icon, and hands it to the resources library. Small helpers shape
 * menu items and draw pictures, MakeTable assembles everything, and UseTestResources keeps the
 * table in a function-local static, so it is built on the first call and outlives every later
 * lookup that reaches it through the registered pointer.
 */
#include "ui_test_resources.h"

#include <QImage>
#include <QPainter>

#include <lumetra_resources.h>

using namespace lumetra::res;

namespace {

// The table stores this function by pointer and calls it when the bitmap is wanted; a 20 by 10
// picture of pure blue lets a test recognise the picture control's contents by color.
QImage BluePicture() {
    QImage image(20, 10, QImage::Format_RGB888);
    image.fill(QColor(0, 0, 255));
    return image;
}

// A 32 by 32 picture with an alpha channel, every pixel opaque red.
QImage RedIcon() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0));
    return image;
}

// Sets only text and id, so flags keep MenuItem's default and the item is an ordinary command.
MenuItem Command(const char* text, UINT id) {
    MenuItem item;
    item.text = text;
    item.id = id;
    return item;
}

// Only the separator flag is set; text and id stay at their defaults.
MenuItem Separator() {
    MenuItem item;
    item.flags = MF_SEPARATOR;
    return item;
}

// The popup flag makes the item's own items a submenu; the vector is moved in rather than copied.
MenuItem Popup(const char* text, std::vector<MenuItem> items) {
    MenuItem popup;
    popup.text = text;
    popup.flags = MF_POPUP;
    popup.items = std::move(items);
    return popup;
}

Menu MakeMenu(UINT id, std::vector<MenuItem> items) {
    Menu menu;
    menu.id = id;
    menu.items = std::move(items);
    return menu;
}

ResourceTable MakeTable() {
    ResourceTable t;
    DialogTemplate d;
    d.id = IDD_TEST;
    d.caption = "시험 대화상자";
    d.cx = 200;
    d.cy = 160;
    d.fontFace = "굴림";
    d.pointSize = 9;
    d.menuId = IDR_TEST_MENU;
    // Placement is in dialog units. WS_GROUP on A1 and on B1 splits the radio buttons into two
    // groups of three and two. The hidden button passes WS_VISIBLE in the second style argument,
    // the same slot the hidden OK button below uses. The picture control takes IDB_BLUE as its
    // bitmap through SS_BITMAP.
    d.items = {
        EditText(IDC_NAME, 10, 10, 100, 12, ES_AUTOHSCROLL),
        EditText(IDC_SECRET, 10, 26, 100, 12, ES_PASSWORD | ES_AUTOHSCROLL),
        AutoCheckBox("확인란", IDC_CHECK, 10, 42, 80, 10),
        AutoRadioButton("A1", IDC_RADIO_A1, 10, 56, 40, 10, WS_GROUP | WS_TABSTOP),
        AutoRadioButton("A2", IDC_RADIO_A2, 10, 68, 40, 10),
        AutoRadioButton("A3", IDC_RADIO_A3, 10, 80, 40, 10),
        LText("&Second group:", IDC_STATIC, 60, 56, 60, 8),
        AutoRadioButton("B1", IDC_RADIO_B1, 60, 68, 40, 10, WS_GROUP | WS_TABSTOP),
        AutoRadioButton("B2", IDC_RADIO_B2, 60, 80, 40, 10),
        PushButton("&Go", IDC_GO, 120, 10, 50, 14),
        PushButton("Hidden", IDC_HIDDEN, 120, 26, 50, 14, 0, WS_VISIBLE),
        PushButton("Disabled", IDC_DISABLED, 120, 42, 50, 14, WS_DISABLED),
        EditText(IDC_NUMBER, 120, 60, 50, 12),
        Control("", IDC_PICTURE, "Static", SS_BITMAP, 120, 76, 10, 10, 0, IDB_BLUE),
        DefPushButton("OK", IDOK, 90, 140, 50, 14),
        PushButton("Cancel", IDCANCEL, 145, 140, 50, 14),
    };
    t.dialogs.push_back(d);

    // A dialog whose default button is hidden (Enter still ends it with OK).
    DialogTemplate hidden;
    hidden.id = IDD_HIDDEN_OK;
    hidden.caption = "Hidden OK";
    hidden.cx = 120;
    hidden.cy = 60;
    hidden.fontFace = "굴림";
    hidden.pointSize = 9;
    hidden.items = {
        EditText(IDC_NAME, 10, 10, 100, 12),
        DefPushButton("닫기", IDOK, 10, 30, 48, 22, 0, WS_VISIBLE),
    };
    t.dialogs.push_back(hidden);

    // A dialog with a list control that accepts dropped files.
    DialogTemplate list;
    list.id = IDD_LIST;
    list.caption = "List";
    list.cx = 300;
    list.cy = 200;
    list.fontFace = "굴림";
    list.pointSize = 9;
    list.items = {
        Control("", IDC_LIST, WC_LISTVIEW, LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 7, 7, 286, 150,
                WS_EX_ACCEPTFILES),
        DefPushButton("OK", IDOK, 240, 180, 50, 14),
    };
    t.dialogs.push_back(list);

    t.menus = {
        MakeMenu(IDR_TEST_MENU,
                 {Popup("파일", {Command("작업시작", ID_MENU_START), Separator(), Command("닫기", ID_MENU_CLOSE)}),
                  Popup("제품정보", {Command("About", ID_MENU_ABOUT)})}),
        MakeMenu(IDR_CONTEXT_MENU,
                 {Popup("Context", {Command("삭제", ID_CONTEXT_DELETE), Command("전체삭제", ID_CONTEXT_DELETE_ALL)})}),
    };
    // AFX_IDS_APP_TITLE is the framework's id for the application title, so that lookup finds this
    // string.
    t.strings = {StringEntry{IDS_ABOUT_ITEM, "정보(&A)..."}, StringEntry{AFX_IDS_APP_TITLE, "UI Tests"}};
    t.bitmaps = {Picture{IDB_BLUE, &BluePicture}};
    t.icons = {Picture{IDI_RED, &RedIcon}};
    return t;
}

}  // namespace

void UseTestResources() {
    // Built once on the first call; each call registers the same address again.
    static const ResourceTable table = MakeTable();
    RegisterResources(&table);
}
