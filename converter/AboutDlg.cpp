#include "AboutDlg.h"

#include <shellapi.h>

#include "VemoConverterDlg.h"

const char kProductWebAddress[] = "https://www.talveron.example";
const char kMakerNotice[] = "Copyright (C) 2026 Talveron";

CAboutDlg::CAboutDlg() : CDialog(CAboutDlg::IDD) {}

CAboutDlg::~CAboutDlg() {}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
    ON_BN_CLICKED(IDC_BTN_HOMEPAGE, &CAboutDlg::OnBnClickedHomepage)
END_MESSAGE_MAP()

void CAboutDlg::OnBnClickedHomepage()
{
    ShellExecuteA(NULL, "open", kProductWebAddress, NULL, NULL, SW_SHOWNORMAL);
}

// The main dialog's "제품정보" / "Lumetra은?" command; the system menu's
// About item comes here too.
void CVemoConverterDlg::OnMenuAbout()
{
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
}
