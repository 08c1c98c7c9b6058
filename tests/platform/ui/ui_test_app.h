// The application object of the UI tests; a test may give it the start-up
// of a program.
#pragma once

#include <functional>

#include <afxwin.h>

class CUiTestApp : public CWinApp {
public:
    CUiTestApp() : CWinApp("UiTests") {}
    BOOL InitInstance() override;
    int ExitInstance() override;

    std::function<BOOL()> initInstance;
    int exitCode = -1;   // -1: the framework's
    bool exitInstanceCalled = false;
};

extern CUiTestApp theApp;
