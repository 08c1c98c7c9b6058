// The resources of the UI tests: dialogs, menus, strings and pictures, like
// a program's resources.cpp.
#pragma once

#include <afxwin.h>

// Ids.
enum : int {
    IDD_TEST = 200,
    IDD_HIDDEN_OK = 201,
    IDD_LIST = 202,
    IDR_TEST_MENU = 300,
    IDR_CONTEXT_MENU = 301,
    IDS_ABOUT_ITEM = 101,
    IDB_BLUE = 400,
    IDI_RED = 500,
    IDC_NAME = 1001,
    IDC_SECRET = 1002,
    IDC_CHECK = 1003,
    IDC_RADIO_A1 = 1004,
    IDC_RADIO_A2 = 1005,
    IDC_RADIO_A3 = 1006,
    IDC_RADIO_B1 = 1010,
    IDC_RADIO_B2 = 1011,
    IDC_GO = 1020,
    IDC_HIDDEN = 1021,
    IDC_DISABLED = 1022,
    IDC_LIST = 1030,
    IDC_PICTURE = 1040,
    IDC_NUMBER = 1050,
    ID_MENU_START = 40001,
    ID_MENU_CLOSE = 40002,
    ID_MENU_ABOUT = 16,
    ID_CONTEXT_DELETE = 40010,
    ID_CONTEXT_DELETE_ALL = 40011,
};

// Registers the table (once).
void UseTestResources();
