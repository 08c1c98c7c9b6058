// The resources of Lumetra: dialog templates (in dialog units), menus, the
// string table, the icon, the banner bitmap and the version.
#include <lumetra_resources.h>

#include "AboutDlg.h"
#include "Artwork.h"
#include "resource.h"

#include <utility>

using namespace lumetra::res;

namespace {

const DWORD kDialogStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// Styles the resource statements add by default and that some controls of
// the templates do not have.
const DWORD kNotShown = WS_VISIBLE;
const DWORD kNoTabStop = WS_TABSTOP;

MenuItem Command(const char* text, UINT id)
{
    MenuItem item;
    item.text = text;
    item.id = id;
    return item;
}

MenuItem Popup(const char* text, std::vector<MenuItem> items)
{
    MenuItem popup;
    popup.text = text;
    popup.flags = MF_POPUP;
    popup.items = std::move(items);
    return popup;
}

DialogTemplate MainDialog()
{
    DialogTemplate d;
    d.id = IDD_VEMOCONVERTER_DIALOG;
    d.caption = "Lumetra";
    d.style = kDialogStyle;
    d.exStyle = WS_EX_APPWINDOW;
    d.cx = 311;
    d.cy = 402;
    d.fontFace = "굴림";
    d.pointSize = 9;
    d.menuId = IDR_MAIN_MENU;
    d.items = {
        Control("", IDC_STATIC_BANNER, "Static", SS_BITMAP, 7, 7, 297, 67, 0, IDB_BANNER),
        GroupBox("", IDC_STATIC, 7, 311, 297, 85),
        LText("변환할 문서 :", IDC_STATIC, 19, 46, 164, 8, 0, kNotShown),
        EditText(IDC_EDIT_SAVE_FOLDER, 26, 285, 191, 14, ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
        PushButton("...", IDC_BTN_BROWSE_FOLDER, 222, 284, 24, 15, WS_DISABLED | WS_TABSTOP),
        LText("저장할 PDF 파일명 :", IDC_STATIC, 21, 16, 72, 10, 0, kNotShown),
        EditText(IDC_EDIT_PDF_NAME, 21, 29, 214, 14, ES_READONLY, kNotShown | kNoTabStop),
        PushButton("...", IDC_BTN_BROWSE_PDF, 239, 29, 31, 15, 0, kNotShown | kNoTabStop),
        PushButton("폴더 보기", IDC_BTN_OPEN_FOLDER, 250, 284, 46, 15, WS_DISABLED | WS_TABSTOP),
        GroupBox("보안 옵션", IDC_STATIC, 12, 318, 223, 70),
        LText("열기 :", IDC_STATIC, 21, 335, 19, 10),
        EditText(IDC_EDIT_OPEN_PASSWORD, 41, 332, 70, 13,
                 ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
        LText("수정하기 :", IDC_STATIC, 123, 335, 33, 10),
        EditText(IDC_EDIT_MODIFY_PASSWORD, 157, 332, 70, 13,
                 ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
        AutoCheckBox("프린트허가", IDC_CHK_ALLOW_PRINT, 22, 354, 90, 11, WS_DISABLED | WS_TABSTOP),
        AutoCheckBox("내용 수정 허가", IDC_CHK_ALLOW_MODIFY, 142, 354, 67, 11, WS_DISABLED | WS_TABSTOP),
        AutoCheckBox("텍스트 또는 그래픽 복사 허가", IDC_CHK_ALLOW_COPY, 22, 371, 103, 11,
                     WS_DISABLED | WS_TABSTOP),
        AutoCheckBox("주석 수정 허가", IDC_CHK_ALLOW_ANNOTATIONS, 142, 371, 71, 11,
                     WS_DISABLED | WS_TABSTOP),
        PushButton("작업시작", IDC_BTN_START, 241, 322, 57, 66, WS_TABSTOP),
        DefPushButton("닫기", IDOK, 238, 17, 48, 22, WS_TABSTOP, kNotShown),
        PushButton("보기", IDC_BTN_VIEW_PDF, 273, 47, 31, 16, WS_DISABLED, kNotShown | kNoTabStop),
        Control("", IDC_LIST_JOBS, WC_LISTVIEW,
                LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 7, 79, 297, 152,
                WS_EX_ACCEPTFILES),
        GroupBox("저장 폴더 설정", IDC_STATIC, 7, 238, 297, 71),
        AutoRadioButton("원본 문서와 동일한 폴더에 저장", IDC_RADIO_SAME_FOLDER, 17, 250, 140, 14,
                        WS_GROUP | WS_TABSTOP),
        AutoRadioButton("저장할 폴더 지정", IDC_RADIO_CHOSEN_FOLDER, 17, 268, 140, 14, 0, kNoTabStop),
    };
    return d;
}

DialogTemplate ViewerPathDialog()
{
    DialogTemplate d;
    d.id = IDD_HWPVIEWER_DIALOG;
    d.caption = "한/글 뷰어 경로";
    d.style = kDialogStyle;
    d.cx = 226;
    d.cy = 60;
    d.fontFace = "굴림";
    d.pointSize = 9;
    d.items = {
        DefPushButton("확인", IDOK, 115, 39, 50, 14),
        PushButton("취소", IDCANCEL, 169, 39, 50, 14),
        LText("한/글 2002 뷰어 경로:", IDC_STATIC, 7, 12, 70, 9),
        LText("(한/글 97 사용자)", IDC_STATIC, 7, 24, 64, 8),
        EditText(IDC_EDIT_VIEWER_PATH, 81, 11, 107, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
        PushButton("...", IDC_BTN_BROWSE_VIEWER, 191, 9, 28, 15),
    };
    return d;
}

DialogTemplate AboutDialog()
{
    DialogTemplate d;
    d.id = IDD_ABOUTBOX;
    d.caption = "Lumetra";
    d.style = kDialogStyle;
    d.cx = 219;
    d.cy = 162;
    d.fontFace = "굴림";
    d.pointSize = 9;
    d.items = {
        // Names an icon the program does not have: the place stays empty.
        Icon(IDI_ABOUT_ICON, IDC_STATIC, 11, 14, 20, 20),
        LText("Lumetra", IDC_STATIC, 40, 16, 119, 8, SS_NOPREFIX),
        LText(kMakerNotice, IDC_STATIC, 40, 31, 119, 9),
        PushButton(kProductWebAddress, IDC_BTN_HOMEPAGE, 38, 42, 114, 15),
        LText("Lumetra 는 쉽고 빠르게 PDF 문서를 만들 수 있는 소프트웨어입니다.", IDC_STATIC,
              40, 62, 144, 17),
        LText("누구나 이 프로그램을 무료로 사용할 수 있습니다. 만들어진 문서마다 오른쪽 아래에 "
              "짧은 문구가 담긴 작은 그림이 들어갑니다.",
              IDC_STATIC, 39, 84, 143, 25),
        LText("이 그림은 문서가 무료로 제공되는 Lumetra로 만들어졌음을 알려 드리기 위한 "
              "것입니다.",
              IDC_STATIC, 39, 113, 150, 26),
        DefPushButton("확인", IDOK, 137, 141, 50, 14, WS_GROUP),
    };
    return d;
}

const ResourceTable kResources = {
    .dialogs = {MainDialog(), ViewerPathDialog(), AboutDialog()},
    .menus =
        {
            {IDR_MAIN_MENU,
             {
                 Popup("파일", {Command("작업시작", ID_MENU_START), Command("닫기", ID_MENU_CLOSE)}),
                 Popup("설정", {Command("한/글 뷰어 경로", ID_MENU_HWPVIEWER_PATH)}),
                 Popup("제품정보", {Command("Lumetra은?", IDM_ABOUTBOX)}),
             }},
            {IDR_LIST_CONTEXT_MENU,
             {
                 Popup("Context", {Command("삭제", ID_LIST_DELETE), Command("전체삭제", ID_LIST_DELETE_ALL)}),
             }},
        },
    .strings = {{IDS_ABOUTBOX, "Lumetra 정보(&A)..."}},
    .icons = {{IDR_MAINFRAME, &DrawProgramIcon}},
    .bitmaps = {{IDB_BANNER, &DrawBannerPicture}},
    .version =
        {
            .fileVersion = "3.0.0.94",
            .productVersion = "3.0.0.94",
            .companyName = "Talveron",
            .productName = "Lumetra",
            .internalName = "Lumetra",
            .originalFilename = "Lumetra",
            .fileDescription = "Lumetra: 오피스 문서를 PDF로 변환",
            .legalCopyright = kMakerNotice,
        },
};

}  // namespace

LUMETRA_RESOURCES(kResources);
