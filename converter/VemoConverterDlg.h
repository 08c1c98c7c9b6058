// The converter's main window: the job list, the output-folder choice, the
// PDF security options and the Start button.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>

#include "MyListCtrl.h"
#include "resource.h"

class CVemoConverterDlg : public CDialog {
public:
    explicit CVemoConverterDlg(CWnd* pParent = NULL);
    virtual ~CVemoConverterDlg();

    enum { IDD = IDD_VEMOCONVERTER_DIALOG };

    // Starts the program given by `commandLine` (program and arguments as
    // one command line) without waiting for it. Returns 1 when the process
    // was created, 0 otherwise.
    static int RunDetached(const char* commandLine);

    // The file-name part of `path` followed by its extension:
    // ".../a/report.doc" gives "report.doc".
    static CString FileNameWithExtension(const CString& path);

    // Ghostscript step of one document (GhostscriptDriver.cpp).
    // StartGhostscript: 0 when an interpreter instance is ready (or already
    // existed), -1 when none could be created, Ghostscript's negative code
    // when its initialisation failed.
    int StartGhostscript(const char* pdfPath);
    // Feeds the PostScript file to the instance in blocks and ends the
    // instance; 0 when the file cannot be opened or measured, 1 otherwise.
    int FeedGhostscript(const char* tempPath, const char* pdfPath);
    // Dispatches the window messages that are waiting, without blocking.
    void PumpWaitingMessages();

protected:
    CButton m_btnClose;
    CButton m_btnBrowseFolder;
    CButton m_btnBrowsePdf;
    CButton m_btnStart;
    CButton m_btnOpenFolder;
    CButton m_btnViewPdf;
    CEdit m_editPdfName;
    CEdit m_editSaveFolder;
    CString m_strSaveFolder;
    CString m_strPdfName;
    HICON m_hIcon;
    CStatic m_staticBanner;
    CString m_strModifyPassword;
    CButton m_chkAllowPrint;
    CButton m_chkAllowModify;
    CButton m_chkAllowCopy;
    CButton m_chkAllowAnnotations;
    CString m_strOpenPassword;
    CEdit m_editOpenPassword;
    CEdit m_editModifyPassword;
    CMyListCtrl m_listJobs;
    int m_nSaveFolderMode;  // 0: PDF beside the source; 1: PDF in m_strSaveFolder

    // True from the start of a conversion run until it returns; a second
    // Start during a run does nothing.
    bool m_bRunActive = false;

    // Job numbers of the run: each row gets a fresh number, kept as its item
    // data, when its turn comes; numbers only grow, across runs too.
    DWORD_PTR m_lastJobId = 0;
    DWORD_PTR m_firstJobOfRun = 1;
    DWORD_PTR m_currentJob = 0;

    virtual void DoDataExchange(CDataExchange* pDX);
    virtual BOOL OnInitDialog();

    // Reads the product's settings from the registry into the globals,
    // reporting a broken installation.
    void ReadProductSettings();
    void ShowInstallationError();

    // Conversion run (ConversionRun.cpp).
    // Everything of a run between its start and the return of its inputs;
    // true when it has already brought the inputs back itself.
    bool ConvertAllRows();
    // Enables the inputs and the permission boxes as they belong.
    void BringInputsBack();
    void EnableInputs(BOOL bEnable);
    int NextRowToConvert();
    void ConvertRow(int row);
    // Sets the status of the current job's row (nothing when the row has
    // been deleted), shows it and pauses.
    void SetJobStatus(const char* status);
    // The /P word from the four permission boxes and the modify password.
    int PermissionWord();

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnBnClickedBrowseFolder();
    afx_msg void OnStart();
    afx_msg void OnBnClickedOpenFolder();
    afx_msg void OnMenuAbout();
    afx_msg void OnMenuHwpViewerPath();
    afx_msg void OnMenuClose();
    afx_msg void OnMenuStart();
    afx_msg void OnEnChangeModifyPassword();
    afx_msg void OnLvnItemchangedJobList(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnBnClickedSameFolder();
    afx_msg void OnBnClickedChosenFolder();

    DECLARE_MESSAGE_MAP()
};
