// The conversion run of the main dialog: Start, and the inputs it locks
// while it works.
#include "VemoConverterDlg.h"

void CVemoConverterDlg::OnMenuStart()
{
    OnStart();
}

void CVemoConverterDlg::OnStart()
{
    // The run over the job list is not part of this program yet.
}

void CVemoConverterDlg::EnableInputs(BOOL bEnable)
{
    static const int kInputs[] = {
        IDC_BTN_BROWSE_PDF,     IDC_BTN_START,          IDC_BTN_VIEW_PDF,
        IDC_EDIT_PDF_NAME,      IDC_EDIT_SAVE_FOLDER,   IDOK,
        IDC_EDIT_OPEN_PASSWORD, IDC_EDIT_MODIFY_PASSWORD,
        IDC_CHK_ALLOW_ANNOTATIONS, IDC_CHK_ALLOW_COPY,
        IDC_CHK_ALLOW_MODIFY,   IDC_CHK_ALLOW_PRINT,
    };
    for (int id : kInputs) {
        if (CWnd* pControl = GetDlgItem(id))
            pControl->EnableWindow(bEnable);
    }
}

// The permissions mean something only with a modify password: their boxes
// are usable only while one is typed.
void CVemoConverterDlg::OnEnChangeModifyPassword()
{
    UpdateData(TRUE);
    UpdateData(FALSE);
    BOOL enable = m_strModifyPassword.IsEmpty() ? FALSE : TRUE;
    m_chkAllowAnnotations.EnableWindow(enable);
    m_chkAllowCopy.EnableWindow(enable);
    m_chkAllowModify.EnableWindow(enable);
    m_chkAllowPrint.EnableWindow(enable);
    UpdateData(FALSE);
}

CString CVemoConverterDlg::FileNameWithExtension(const CString& path)
{
    // The splitter cuts each part to its buffer's size; a file name of this
    // platform always fits whole.
    char drive[512], dir[512], fname[512], ext[512];
    _splitpath(path, drive, dir, fname, ext);
    CString name;
    name.Format("%s%s", fname, ext);
    return name;
}
