// The conversion run of the main dialog: every row of the job list is
// printed to PostScript, turned into PDF by Ghostscript, stamped and, with a
// password, encrypted; the row's status column shows how far it got.
#include "VemoConverterDlg.h"

#include <winspool.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "ConvertJob.h"
#include "GhostscriptDriver.h"
#include "PdfSteps.h"
#include "PrintRoutes.h"
#include "RunTimes.h"
#include "VemoConverterApp.h"

namespace {

const char kStatusConverting[] = "변환중";
const char kStatusDone[] = "변환완료";
const char kStatusFailed[] = "변환실패";

const char kNoOutputFolder[] = "변환할 파일 경로가 지정되지 않았습니다.";
const char kInvalidInstallation[] = "Invalid installation : Lumetra Driver";
const char kSourceNotOpenable[] = "' 파일이 열려있거나, 올바르지 않는 파일입니다.";
const char kTargetOpen[] = "' 파일이 열려있습니다.";

const char kProductDevice[] = "Lumetra,winspool,LMPRT:";
const char kProductPrinter[] = "Lumetra";

// Pauses of the run, in milliseconds.
const DWORD kStatusPause = 300;
const DWORD kFilePause = 100;

// Every permission bit from bit 7 upwards, plus the four the boxes grant.
const int kNoPermissions = static_cast<int>(0xFFFFFFC0u);
const int kAllPermissions = -4;

// True when the virtual printer is installed: it can be opened.
bool ProductPrinterInstalled()
{
    PRINTER_DEFAULTSA defaults = {NULL, NULL, 0};
    HANDLE printer = NULL;
    if (!OpenPrinterA(const_cast<char*>(kProductPrinter), &printer, &defaults))
        return false;
    if (printer == INVALID_HANDLE_VALUE)
        return false;
    ClosePrinter(printer);
    return true;
}

// True when `path` can be opened for reading with nobody else holding it.
bool OpensExclusively(const char* path)
{
    OFSTRUCT info = {};
    HFILE file = OpenFile(path, &info, OF_READ | OF_SHARE_EXCLUSIVE);
    if (file == HFILE_ERROR)
        return false;
    _lclose(file);
    return true;
}

ConversionRunTimes* g_runTimes = nullptr;

// Adds the time from its making to its end to one step of the current row,
// when a times record is set.
class StepClock {
public:
    explicit StepClock(double ConversionRowTimes::*step) : step_(step), start_(std::chrono::steady_clock::now()) {}
    ~StepClock()
    {
        if (g_runTimes && !g_runTimes->rows.empty())
            g_runTimes->rows.back().*step_ +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    StepClock(const StepClock&) = delete;
    StepClock& operator=(const StepClock&) = delete;

private:
    double ConversionRowTimes::*step_;
    std::chrono::steady_clock::time_point start_;
};

// Runs one step of the current row under its clock; the step's result.
template <typename Step>
int Timed(double ConversionRowTimes::*step, Step run)
{
    StepClock clock(step);
    return run();
}

void Pause(DWORD milliseconds)
{
    StepClock clock(&ConversionRowTimes::pauses);
    Sleep(milliseconds);
}

// WIN.INI's default printer as the run found it, written back when the run
// ends: by Now() on its normal way, or when it is left by an exception.
class DefaultDeviceRestore {
public:
    explicit DefaultDeviceRestore(const char* savedDevice) : saved_(savedDevice) {}
    ~DefaultDeviceRestore()
    {
        try {
            Now();
        } catch (...) {
            // The entry is written before the broadcast that may throw.
        }
    }
    DefaultDeviceRestore(const DefaultDeviceRestore&) = delete;
    DefaultDeviceRestore& operator=(const DefaultDeviceRestore&) = delete;

    void Now()
    {
        if (restored_)
            return;
        restored_ = true;
        WriteDefaultDevice(saved_.c_str());
    }

private:
    std::string saved_;
    bool restored_ = false;
};

// Removes a row's files when one of its steps throws, as the failing steps'
// own paths do: the temporary file, and the PDF once this run writes it (an
// older PDF of that name is kept until the Ghostscript step replaces it).
class RowFilesOnThrow {
public:
    explicit RowFilesOnThrow(const ConvertJob& job) : job_(job), pending_(std::uncaught_exceptions()) {}
    ~RowFilesOnThrow()
    {
        if (std::uncaught_exceptions() == pending_)
            return;
        if (!job_.tempPath.IsEmpty())
            remove(job_.tempPath);
        if (writingTarget_)
            remove(job_.pdfPath);
    }
    RowFilesOnThrow(const RowFilesOnThrow&) = delete;
    RowFilesOnThrow& operator=(const RowFilesOnThrow&) = delete;

    void WritingTarget() { writingTarget_ = true; }

private:
    const ConvertJob& job_;
    const int pending_;
    bool writingTarget_ = false;
};

}  // namespace

void SetConversionRunTimes(ConversionRunTimes* times)
{
    g_runTimes = times;
}

void CVemoConverterDlg::OnMenuStart()
{
    OnStart();
}

void CVemoConverterDlg::OnStart()
{
    if (m_bRunActive || m_listJobs.GetItemCount() == 0)
        return;
    m_bRunActive = true;
    bool inputsBack = false;
    try {
        inputsBack = ConvertAllRows();
    } catch (...) {
        // A row's own steps fail only that row; whatever else throws ends
        // the run here (WIN.INI's device was put back on the way out).
    }
    try {
        if (!inputsBack)
            BringInputsBack();
    } catch (...) {
        // The inputs are back as far as they could be brought; the run ends
        // all the same, so Start works again.
    }
    m_bRunActive = false;
}

void CVemoConverterDlg::BringInputsBack()
{
    EnableInputs(TRUE);
    OnEnChangeModifyPassword();
    UpdateData(FALSE);
}

bool CVemoConverterDlg::ConvertAllRows()
{
    UpdateData(TRUE);
    EnableInputs(FALSE);
    m_strSaveFolder.TrimLeft();
    m_strSaveFolder.TrimRight();

    if (m_nSaveFolderMode == 1 && m_strSaveFolder.IsEmpty()) {
        BringInputsBack();
        MessageBox(kNoOutputFolder, kErrorCaption, MB_OK | MB_ICONSTOP);
        return true;
    }

    char savedDevice[255];
    GetProfileStringA("windows", "device", "default", savedDevice, sizeof savedDevice);
    const bool alreadyProduct = strcmp(savedDevice, kProductDevice) == 0;
    if (!alreadyProduct && !ProductPrinterInstalled()) {
        MessageBox(kInvalidInstallation, kErrorCaption, MB_OK | MB_ICONSTOP);
        return false;
    }

    DefaultDeviceRestore restore(savedDevice);
    if (!alreadyProduct)
        WriteDefaultDevice(kProductDevice);
    // The list is read again before every row: documents dropped while
    // Ghostscript is fed are converted in the same run, and rows that move
    // up because others were deleted are not skipped.
    m_firstJobOfRun = m_lastJobId + 1;
    for (int row = NextRowToConvert(); row >= 0; row = NextRowToConvert()) {
        try {
            ConvertRow(row);
        } catch (...) {
            // A step that throws fails only its own row (its files were
            // removed on the way out of ConvertRow).
            SetJobStatus(kStatusFailed);
        }
    }
    restore.Now();
    return false;
}

// Each row converted in this run carries its job number as item data; rows
// dropped during the run, or left from an earlier run, carry none of this
// run's numbers. Rows are only ever added at the end, so the first such row
// is the next one in list order. -1 when every row has had its turn.
int CVemoConverterDlg::NextRowToConvert()
{
    for (int row = 0; row < m_listJobs.GetItemCount(); row++) {
        if (m_listJobs.GetItemData(row) < m_firstJobOfRun)
            return row;
    }
    return -1;
}

// Statuses follow the job, not the row index: rows deleted above the job
// while Ghostscript is fed move it up, and a deleted job gets no status.
void CVemoConverterDlg::SetJobStatus(const char* status)
{
    for (int row = 0; row < m_listJobs.GetItemCount(); row++) {
        if (m_listJobs.GetItemData(row) == m_currentJob) {
            m_listJobs.SetItemText(row, 1, status);
            break;
        }
    }
    UpdateData(FALSE);
    Pause(kStatusPause);
}

int CVemoConverterDlg::PermissionWord()
{
    if (m_strModifyPassword.IsEmpty())
        return kAllPermissions;
    int permissions = kNoPermissions;
    if (m_chkAllowPrint.GetCheck() != 0)
        permissions += 4;
    if (m_chkAllowModify.GetCheck() != 0)
        permissions += 8;
    if (m_chkAllowCopy.GetCheck() != 0)
        permissions += 16;
    if (m_chkAllowAnnotations.GetCheck() != 0)
        permissions += 32;
    return permissions;
}

void CVemoConverterDlg::ConvertRow(int row)
{
    m_currentJob = ++m_lastJobId;
    m_listJobs.SetItemData(row, m_currentJob);
    ConvertJob job;
    RowFilesOnThrow filesOnThrow(job);
    job.sourcePath = m_listJobs.GetItemText(row, 0);
    if (g_runTimes)
        g_runTimes->rows.push_back(ConversionRowTimes{std::string(job.sourcePath)});
    StepClock rowClock(&ConversionRowTimes::total);
    SetJobStatus(kStatusConverting);

    if (!OpensExclusively(job.sourcePath)) {
        MessageBox("'" + job.sourcePath + kSourceNotOpenable, kErrorCaption, MB_OK | MB_ICONSTOP);
        SetJobStatus(kStatusFailed);
        return;
    }

    job.pdfPath = (m_nSaveFolderMode == 1 ? m_strSaveFolder + FileNameWithExtension(job.sourcePath)
                                          : job.sourcePath) + ".pdf";
    const bool targetExists = FileExists(job.pdfPath);
    if (targetExists && !OpensExclusively(job.pdfPath)) {
        MessageBox("'" + job.pdfPath + kTargetOpen, kErrorCaption, MB_OK | MB_ICONSTOP);
        SetJobStatus(kStatusFailed);
        return;
    }
    job.tempPath = job.pdfPath.Left(job.pdfPath.GetLength() - 4) + ".tmp";

    if (Timed(&ConversionRowTimes::print, [&] { return PrintDocumentToPostScript(job); }) < 1) {
        remove(job.tempPath);
        SetJobStatus(kStatusFailed);
        return;
    }

    // The user has agreed to replace an older PDF of this name (it opened
    // exclusively above). Removing it now means that a Ghostscript run that
    // writes nothing fails the row instead of passing the old file on.
    if (targetExists)
        remove(job.pdfPath);
    filesOnThrow.WritingTarget();

    const int fed = Timed(&ConversionRowTimes::ghostscript, [&] {
        StartGhostscript(job.pdfPath);
        return FeedGhostscript(job.tempPath, job.pdfPath);
    });
    if (fed == 0) {
        SetJobStatus(kStatusFailed);
        return;
    }

    remove(job.tempPath);
    Pause(kFilePause);
    DeleteFileA(job.tempPath);
    MoveFileA(job.pdfPath, job.tempPath);
    Pause(kFilePause);

    if (Timed(&ConversionRowTimes::stamp, [&] { return StampMark(job.tempPath, job.pdfPath); }) < 0) {
        remove(job.tempPath);
        SetJobStatus(kStatusFailed);
        return;
    }
    remove(job.tempPath);

    const int permissions = PermissionWord();
    if (m_strModifyPassword.IsEmpty() && m_strOpenPassword.IsEmpty()) {
        SetJobStatus(kStatusDone);
        return;
    }

    Pause(kFilePause);
    remove(job.tempPath);
    MoveFileA(job.pdfPath, job.tempPath);
    Pause(kFilePause);
    const int result = Timed(&ConversionRowTimes::encrypt, [&] {
        return EncryptPdf(job.tempPath, job.pdfPath, m_strOpenPassword, m_strModifyPassword, permissions);
    });
    remove(job.tempPath);
    SetJobStatus(result < 0 ? kStatusFailed : kStatusDone);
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
