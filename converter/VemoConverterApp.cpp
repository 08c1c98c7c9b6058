#include "VemoConverterApp.h"

#include "VemoConverterDlg.h"

// The three settings are constructed before the application object, and so
// destroyed after it.
CString g_hwpViewerPath;
CString g_gsLibPath;
CString g_gsFontPath;

BEGIN_MESSAGE_MAP(CVemoConverterApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CVemoConverterApp::CVemoConverterApp() {}

CVemoConverterApp::~CVemoConverterApp() {}

CVemoConverterApp theApp;

BOOL CVemoConverterApp::InitInstance()
{
    AfxEnableControlContainer();

    CVemoConverterDlg dlg(NULL);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = NULL;  // the dialog is gone once this function returns

    // The dialog has ended: return FALSE so that the program ends instead of
    // starting the application's message pump.
    return FALSE;
}
