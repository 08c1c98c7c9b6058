#include "OstrelApp.h"

BEGIN_MESSAGE_MAP(COstrelApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

COstrelApp::COstrelApp() {}

COstrelApp::~COstrelApp() {}

COstrelApp theApp;

BOOL COstrelApp::InitInstance()
{
    AfxEnableControlContainer();

    // No owner and no caption of our own: the system's default caption.
    ::MessageBox(NULL, "Lumetra 버전에서는 지원하지 않는 기능입니다.", NULL, MB_OK | MB_ICONINFORMATION);

    return FALSE;
}
