// The About box: the product's name, a short description and its web page.
#pragma once

#include <afxwin.h>

#include "resource.h"

// Settings of ours shown in the About box.
extern const char kProductWebAddress[];   // caption and target of the web page button
extern const char kMakerNotice[];         // the maker's line under the product name

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    virtual ~CAboutDlg();

    enum { IDD = IDD_ABOUTBOX };

protected:
    afx_msg void OnBnClickedHomepage();

    DECLARE_MESSAGE_MAP()
};
