#include "HvwDlg.h"

#include <afxdlgs.h>

#include "VemoConverterApp.h"
#include "VemoConverterDlg.h"

CHvwDlg::CHvwDlg(CWnd* pParent) : CDialog(CHvwDlg::IDD, pParent) {}

CHvwDlg::~CHvwDlg() {}

void CHvwDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_EDIT_VIEWER_PATH, m_strViewerPath);
}

BEGIN_MESSAGE_MAP(CHvwDlg, CDialog)
    ON_BN_CLICKED(IDC_BTN_BROWSE_VIEWER, &CHvwDlg::OnBnClickedBrowseViewer)
END_MESSAGE_MAP()

void CHvwDlg::OnBnClickedBrowseViewer()
{
    CFileDialog dlg(TRUE, "HWP Viewer", NULL, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                    "HwpViewer File (HwpView.exe)|HwpView.exe||");
    if (dlg.DoModal() != IDOK)
        return;
    m_strViewerPath = dlg.GetPathName();
    SetDlgItemText(IDC_EDIT_VIEWER_PATH, m_strViewerPath);
}

bool CHvwDlg::StoreViewerPath(const CString& viewerPath)
{
    HKEY hKey = NULL;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductRegistryKey, 0, const_cast<char*>(""),
                        REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, NULL, &hKey,
                        &disposition) != ERROR_SUCCESS)
        return false;
    // Strings are stored without their terminating NUL.
    LONG result = RegSetValueExA(hKey, "HwpvwPath", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(viewerPath)),
                                 static_cast<DWORD>(viewerPath.GetLength()));
    RegCloseKey(hKey);
    return result == ERROR_SUCCESS;
}

// The main dialog's "설정" / "한/글 뷰어 경로" command.
void CVemoConverterDlg::OnMenuHwpViewerPath()
{
    CHvwDlg dlg(NULL);
    dlg.m_strViewerPath = g_hwpViewerPath;
    if (dlg.DoModal() == IDOK)
        g_hwpViewerPath = dlg.m_strViewerPath;
    // The setting is stored after Cancel as well, with the path unchanged.
    CHvwDlg::StoreViewerPath(g_hwpViewerPath);
}
