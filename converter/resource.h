// Resource identifiers of the converter program Lumetra: dialogs, menus,
// commands, strings, pictures and controls.
#pragma once

// Dialog templates
#define IDD_ABOUTBOX                    100
#define IDD_VEMOCONVERTER_DIALOG        102
#define IDD_HWPVIEWER_DIALOG            130

// Menus
#define IDR_MAIN_MENU                   128
#define IDR_LIST_CONTEXT_MENU           158

// Pictures
#define IDR_MAINFRAME                   156   // the program's icon (one 32 x 32 image)
#define IDB_BANNER                      155   // the banner above the job list (512 x 100)
#define IDI_ABOUT_ICON                  128   // named by the About box; the program has no such icon

// Strings
#define IDS_ABOUTBOX                    101   // the About item of the system menu

// System menu command of the About item
#define IDM_ABOUTBOX                    0x0010

// Menu commands
#define ID_MENU_HWPVIEWER_PATH          32771
#define ID_MENU_START                   32773
#define ID_MENU_CLOSE                   32774
#define ID_LIST_DELETE                  32775
#define ID_LIST_DELETE_ALL              32777

// Controls of the main dialog
#define IDC_EDIT_SAVE_FOLDER            1002
#define IDC_BTN_BROWSE_FOLDER           1003
#define IDC_BTN_BROWSE_PDF              1004
#define IDC_EDIT_PDF_NAME               1005
#define IDC_BTN_VIEW_PDF                1006
#define IDC_BTN_OPEN_FOLDER             1008
#define IDC_BTN_START                   1014
#define IDC_STATIC_BANNER               1025
#define IDC_EDIT_OPEN_PASSWORD          1027
#define IDC_EDIT_MODIFY_PASSWORD        1028
#define IDC_CHK_ALLOW_PRINT             1029
#define IDC_CHK_ALLOW_MODIFY            1030
#define IDC_CHK_ALLOW_COPY              1031
#define IDC_CHK_ALLOW_ANNOTATIONS       1032
#define IDC_LIST_JOBS                   1033
#define IDC_RADIO_SAME_FOLDER           1034
#define IDC_RADIO_CHOSEN_FOLDER         1035

// Controls of the HWP viewer path dialog
#define IDC_EDIT_VIEWER_PATH            1021
#define IDC_BTN_BROWSE_VIEWER           1022

// Controls of the About box
#define IDC_BTN_HOMEPAGE                1032
