#include "VemoConverterDlg.h"

#include <afxdisp.h>
#include <lumetra_platform.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

#include "AboutDlg.h"
#include "GhostscriptDriver.h"
#include "VemoConverterApp.h"

namespace {

const char kInstallationError[] = "Lumetra의 설치가 잘못되었습니다. 다시 설치해 주십시오.";
const char kFolderBrowserTitle[] = "PDF 문서를 저장할 폴더를 선택하십시오.";

// Registry values are read through a buffer of this size.
const DWORD kRegistryBufferSize = 65535;

// The desktop's file manager opens a folder given as its one argument.
const char kFolderViewer[] = "xdg-open";

// Reads the string value `name` of `hKey`. The value's bytes are taken up to
// the first NUL or up to the size the registry returned (our own writer
// stores strings without a NUL), never beyond the buffer. Returns false when
// the value could not be read whole; `value` then holds whatever was read.
bool ReadRegistryString(HKEY hKey, const char* name, CString& value)
{
    std::vector<char> buffer(kRegistryBufferSize + 1, '\0');
    DWORD type = 0;
    DWORD size = kRegistryBufferSize;
    LONG result = RegQueryValueExA(hKey, name, NULL, &type,
                                   reinterpret_cast<LPBYTE>(buffer.data()), &size);
    size_t limit = kRegistryBufferSize;
    if (result == ERROR_SUCCESS && size < limit)
        limit = size;
    value = CString(buffer.data(), static_cast<int>(strnlen(buffer.data(), limit)));
    return result == ERROR_SUCCESS;
}

}  // namespace

CVemoConverterDlg::CVemoConverterDlg(CWnd* pParent)
    : CDialog(CVemoConverterDlg::IDD, pParent),
      m_nSaveFolderMode(0)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
    g_gsInstance = nullptr;
}

CVemoConverterDlg::~CVemoConverterDlg() {}

void CVemoConverterDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnClose);
    DDX_Control(pDX, IDC_BTN_BROWSE_FOLDER, m_btnBrowseFolder);
    DDX_Control(pDX, IDC_BTN_BROWSE_PDF, m_btnBrowsePdf);
    DDX_Control(pDX, IDC_BTN_START, m_btnStart);
    DDX_Control(pDX, IDC_BTN_OPEN_FOLDER, m_btnOpenFolder);
    DDX_Control(pDX, IDC_BTN_VIEW_PDF, m_btnViewPdf);
    DDX_Control(pDX, IDC_EDIT_PDF_NAME, m_editPdfName);
    DDX_Control(pDX, IDC_EDIT_SAVE_FOLDER, m_editSaveFolder);
    DDX_Text(pDX, IDC_EDIT_SAVE_FOLDER, m_strSaveFolder);
    DDX_Text(pDX, IDC_EDIT_PDF_NAME, m_strPdfName);
    DDX_Control(pDX, IDC_STATIC_BANNER, m_staticBanner);
    DDX_Text(pDX, IDC_EDIT_MODIFY_PASSWORD, m_strModifyPassword);
    DDX_Control(pDX, IDC_CHK_ALLOW_PRINT, m_chkAllowPrint);
    DDX_Control(pDX, IDC_CHK_ALLOW_MODIFY, m_chkAllowModify);
    DDX_Control(pDX, IDC_CHK_ALLOW_COPY, m_chkAllowCopy);
    DDX_Control(pDX, IDC_CHK_ALLOW_ANNOTATIONS, m_chkAllowAnnotations);
    DDX_Text(pDX, IDC_EDIT_OPEN_PASSWORD, m_strOpenPassword);
    DDX_Control(pDX, IDC_EDIT_OPEN_PASSWORD, m_editOpenPassword);
    DDX_Control(pDX, IDC_EDIT_MODIFY_PASSWORD, m_editModifyPassword);
    DDX_Control(pDX, IDC_LIST_JOBS, m_listJobs);
    DDX_Radio(pDX, IDC_RADIO_SAME_FOLDER, m_nSaveFolderMode);
}

BEGIN_MESSAGE_MAP(CVemoConverterDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_BTN_BROWSE_FOLDER, &CVemoConverterDlg::OnBnClickedBrowseFolder)
    ON_BN_CLICKED(IDC_BTN_START, &CVemoConverterDlg::OnStart)
    ON_BN_CLICKED(IDC_BTN_OPEN_FOLDER, &CVemoConverterDlg::OnBnClickedOpenFolder)
    ON_COMMAND(IDM_ABOUTBOX, &CVemoConverterDlg::OnMenuAbout)
    ON_COMMAND(ID_MENU_HWPVIEWER_PATH, &CVemoConverterDlg::OnMenuHwpViewerPath)
    ON_COMMAND(ID_MENU_CLOSE, &CVemoConverterDlg::OnMenuClose)
    ON_COMMAND(ID_MENU_START, &CVemoConverterDlg::OnMenuStart)
    ON_EN_CHANGE(IDC_EDIT_MODIFY_PASSWORD, &CVemoConverterDlg::OnEnChangeModifyPassword)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST_JOBS, &CVemoConverterDlg::OnLvnItemchangedJobList)
    ON_BN_CLICKED(IDC_RADIO_SAME_FOLDER, &CVemoConverterDlg::OnBnClickedSameFolder)
    ON_BN_CLICKED(IDC_RADIO_CHOSEN_FOLDER, &CVemoConverterDlg::OnBnClickedChosenFolder)
END_MESSAGE_MAP()

BOOL CVemoConverterDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != NULL) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_listJobs.InsertColumn(0, "전체 경로명", LVCFMT_LEFT);
    m_listJobs.InsertColumn(1, "상태", LVCFMT_LEFT);
    m_listJobs.SetColumnWidth(0, 420);
    m_listJobs.SetColumnWidth(1, 95);

    ReadProductSettings();

    if (!AfxOleInit())
        MessageBox("Failed to initialize OLE", kErrorCaption, MB_OK | MB_ICONSTOP);

    return TRUE;
}

void CVemoConverterDlg::ShowInstallationError()
{
    MessageBox(kInstallationError, kErrorCaption, MB_OK | MB_ICONSTOP);
}

void CVemoConverterDlg::ReadProductSettings()
{
    HKEY hKey = NULL;
    bool keyOpen = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductRegistryKey, 0,
                                 KEY_QUERY_VALUE, &hKey) == ERROR_SUCCESS;
    if (!keyOpen)
        ShowInstallationError();

    // Both Ghostscript folders are required: each one that cannot be read
    // is reported on its own.
    auto readRequired = [&](const char* name, CString& setting) {
        setting.Empty();
        if (!keyOpen || !ReadRegistryString(hKey, name, setting))
            ShowInstallationError();
    };
    readRequired("GSLibPath", g_gsLibPath);
    readRequired("GSFontPath", g_gsFontPath);

    // The viewer is optional: it changes only when it was read.
    CString viewer;
    if (keyOpen && ReadRegistryString(hKey, "HwpvwPath", viewer))
        g_hwpViewerPath = viewer;

    if (keyOpen)
        RegCloseKey(hKey);
}

void CVemoConverterDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & ~0xFu) == IDM_ABOUTBOX)
        OnMenuAbout();
    else
        CDialog::OnSysCommand(nID, lParam);
}

void CVemoConverterDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    int x = (rect.Width() - cxIcon + 1) / 2;
    int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CVemoConverterDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CVemoConverterDlg::OnMenuClose()
{
    OnCancel();
}

void CVemoConverterDlg::OnLvnItemchangedJobList(NMHDR* /*pNMHDR*/, LRESULT* pResult)
{
    *pResult = 0;
}

void CVemoConverterDlg::OnBnClickedSameFolder()
{
    UpdateData(TRUE);
    m_nSaveFolderMode = 0;
    m_btnBrowseFolder.EnableWindow(FALSE);
    m_btnOpenFolder.EnableWindow(FALSE);
    UpdateData(FALSE);
}

void CVemoConverterDlg::OnBnClickedChosenFolder()
{
    UpdateData(TRUE);
    m_nSaveFolderMode = 1;
    m_btnBrowseFolder.EnableWindow(TRUE);
    m_btnOpenFolder.EnableWindow(TRUE);
    UpdateData(FALSE);
}

void CVemoConverterDlg::OnBnClickedBrowseFolder()
{
    char displayName[MAX_PATH] = "";
    BROWSEINFOA bi;
    memset(&bi, 0, sizeof bi);
    bi.hwndOwner = GetSafeHwnd();
    bi.pidlRoot = NULL;
    bi.pszDisplayName = displayName;
    bi.lpszTitle = kFolderBrowserTitle;
    bi.ulFlags = BIF_RETURNONLYFSDIRS;
    bi.lpfn = NULL;

    LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
    if (pidl == NULL)
        return;
    char path[MAX_PATH] = "";
    BOOL havePath = SHGetPathFromIDListA(pidl, path);
    CoTaskMemFree(pidl);
    if (!havePath || path[0] == '\0')
        return;

    // Only the folder changes: the other fields keep what the user typed.
    m_strSaveFolder = path;
    if (m_strSaveFolder.Right(1) != "/")
        m_strSaveFolder += '/';
    m_editSaveFolder.SetWindowText(m_strSaveFolder);
}

void CVemoConverterDlg::OnBnClickedOpenFolder()
{
    UpdateData(TRUE);
    if (m_strSaveFolder.IsEmpty())
        return;
    CString commandLine(kFolderViewer);
    commandLine += ' ';
    commandLine += platform::QuoteCommandLineArgument(m_strSaveFolder.str()).c_str();
    RunDetached(commandLine);
}

int CVemoConverterDlg::RunDetached(const char* commandLine)
{
    // CreateProcessA may write into the command line it is given.
    std::vector<char> line(commandLine, commandLine + strlen(commandLine) + 1);

    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    // No position or size given: the defaults. Standard handles given as
    // none: the program does not write into ours.
    si.dwFlags = STARTF_USECOUNTCHARS | STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.dwXCountChars = 80;
    si.dwYCountChars = 25;
    si.wShowWindow = SW_SHOW;
    si.hStdInput = si.hStdOutput = si.hStdError = NULL;

    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return 0;
    // Nobody waits for the process: let its handles go at once.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 1;
}
