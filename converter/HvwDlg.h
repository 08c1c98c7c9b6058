// The HWP viewer path dialog: edits the path of the HWP viewer program that
// prints HWP documents.
#pragma once

#include <afxwin.h>

#include "resource.h"

class CHvwDlg : public CDialog {
public:
    explicit CHvwDlg(CWnd* pParent = NULL);
    virtual ~CHvwDlg();

    enum { IDD = IDD_HWPVIEWER_DIALOG };

    CString m_strViewerPath;

    // Stores `viewerPath` as the product's "HwpvwPath" setting, creating the
    // product key when it is missing. Returns false when nothing was stored.
    static bool StoreViewerPath(const CString& viewerPath);

protected:
    virtual void DoDataExchange(CDataExchange* pDX);

    afx_msg void OnBnClickedBrowseViewer();

    DECLARE_MESSAGE_MAP()
};
