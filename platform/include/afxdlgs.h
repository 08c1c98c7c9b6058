// MFC's common dialogs: the open-file dialog.
#pragma once

#include "afxwin.h"
#include "commdlg.h"

class CCommonDialog : public CDialog {
    DECLARE_DYNAMIC(CCommonDialog)
public:
    explicit CCommonDialog(CWnd* pParentWnd) : CDialog() { m_pParentWnd = pParentWnd; }
};

// The file dialog. The filter is MFC's: pairs of "Text|patterns|" ending in
// an extra '|', several patterns separated by ';'. When the user types a
// name without extension, the default extension's first three characters
// are appended after a dot (as Windows does). GetPathName is the chosen
// file's full path.
class CFileDialog : public CCommonDialog {
    DECLARE_DYNAMIC(CFileDialog)
public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = NULL, LPCTSTR lpszFileName = NULL,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = NULL,
                         CWnd* pParentWnd = NULL, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
    virtual ~CFileDialog();

    OPENFILENAMEA m_ofn;

    // IDOK when a file was chosen, IDCANCEL otherwise.
    INT_PTR DoModal();
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    CString GetFolderPath() const;

private:
    BOOL openDialog_;
    std::string filter_;      // "Text\0patterns\0...\0"
    std::string defExt_;
    std::vector<char> file_;  // m_ofn.lpstrFile
    std::string chosen_;
};
