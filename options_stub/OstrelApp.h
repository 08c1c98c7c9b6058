// Ostrel, the print-options program of this edition: it tells the user that
// the feature is not part of this edition, and ends.
#pragma once

#include <afxwin.h>

class COstrelApp : public CWinApp {
public:
    COstrelApp();
    virtual ~COstrelApp();

    // Shows the information box and returns FALSE, so that the program
    // ends without a message loop (exit code 0).
    virtual BOOL InitInstance();

    DECLARE_MESSAGE_MAP()
};

extern COstrelApp theApp;
