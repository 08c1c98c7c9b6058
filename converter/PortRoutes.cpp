// The three routes that print on the product's printer "Lumetra" and take
// the job over from the port monitor's capture file: presentations through
// the shell verb "printto", HWP documents through the HWP viewer or the
// shell verb "print".
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <lumetra_platform.h>
#include <shellapi.h>
#include <windows.h>

#include "HwpFontList.h"
#include "PrintRoutes.h"
#include "VemoConverterApp.h"

namespace {

const size_t kCapturePathSize = 512;
const char kPrintToParameters[] = "\"Lumetra\" \"Lumetra\" \"LMPRT:\"";

// Polling of the "printto" route: one round a second, giving up after 181
// rounds without a capture file or 1,200 rounds in all.
const int kMaxRounds = 1200;
const int kRoundsWithoutFile = 180;
const DWORD kRoundPause = 1000;
const DWORD kReleasedPause = 300;
const DWORD kProcessEndWait = 10000;

// Starts a shell verb on the document; the printing process's handle, or
// null when the shell started none.
HANDLE StartShellVerb(const char* verb, const char* documentPath, const char* parameters)
{
    SHELLEXECUTEINFOA info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_DOENVSUBST;
    info.hwnd = NULL;
    info.lpVerb = verb;
    info.lpFile = documentPath;
    info.lpParameters = parameters;
    info.lpDirectory = NULL;
    info.nShow = SW_SHOW;
    ShellExecuteExA(&info);
    return info.hProcess;
}

// The capture file replaces the temporary file; failures show up in the
// end-marker check.
void TakeOverCapture(const char* capturePath, const ConvertJob& job, DWORD pause)
{
    DeleteFileA(job.tempPath);
    MoveFileA(capturePath, job.tempPath);
    Sleep(pause);
}

// "<viewer>" /pt "<document>": the viewer program as the first argument,
// the document as one argument whatever it holds. False when the viewer's
// path cannot be given on a command line (it holds a double quote).
bool ViewerCommandLine(const CString& viewer, const CString& document, std::vector<char>* line)
{
    std::string program = viewer.GetString();
    if (program.find('"') != std::string::npos)
        return false;
    std::string text = "\"" + program + "\" /pt " + platform::QuoteCommandLineArgument(document.GetString());
    line->assign(text.begin(), text.end());
    line->push_back('\0');
    return true;
}

}  // namespace

bool FileExists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

int PrintViaPrintTo(ConvertJob job)
{
    char capturePath[kCapturePathSize];
    GetCapturePath(capturePath);
    DeleteFileA(capturePath);
    BeginPortCapture(capturePath);
    ShellPrintToAndWait(job.sourcePath, capturePath);
    EndPortCapture();
    TakeOverCapture(capturePath, job, 500);
    return 1;
}

void ShellPrintToAndWait(const char* documentPath, const char* capturePath)
{
    HANDLE process = StartShellVerb("printto", documentPath, kPrintToParameters);
    std::string scratch = std::string(capturePath) + "t";
    DeleteFileA(scratch.c_str());
    if (process == NULL)
        return;
    for (int i = 0; i < kMaxRounds; ++i) {
        if (!FileExists(capturePath)) {
            if (i > kRoundsWithoutFile)
                break;
            Sleep(kRoundPause);
            continue;
        }
        // A file still being written cannot be renamed: its writer holds it.
        if (MoveFileA(capturePath, scratch.c_str())) {
            MoveFileA(scratch.c_str(), capturePath);
            Sleep(kReleasedPause);
            WaitForSingleObject(process, kProcessEndWait);
            CloseHandle(process);
            return;
        }
        Sleep(kRoundPause);
    }
    TerminateProcess(process, 0);
    CloseHandle(process);
}

int PrintViaHwpViewer(ConvertJob job)
{
    SelectProductPrinter();
    char capturePath[kCapturePathSize];
    GetCapturePath(capturePath);
    DeleteFileA(capturePath);
    BeginPortCapture(capturePath);
    std::vector<char> commandLine;
    if (ViewerCommandLine(g_hwpViewerPath, job.sourcePath, &commandLine))
        RunAndWait(commandLine.data());
    EndPortCapture();
    RestoreDefaultPrinter();
    TakeOverCapture(capturePath, job, 1000);
    return 1;
}

int RunAndWait(char* commandLine)
{
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwXCountChars = 80;
    si.dwYCountChars = 25;
    si.wShowWindow = SW_SHOWNORMAL;
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = NULL;
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return 0;
    WaitForSingleObject(pi.hProcess, INFINITE);
    Sleep(100);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 1;
}

int PrintViaHwpShell(ConvertJob job)
{
    HwpFontListSwap fontList(std::string(g_gsLibPath.GetString()) + "/FontList.lst");
    SelectProductPrinter();
    char capturePath[kCapturePathSize];
    GetCapturePath(capturePath);
    DeleteFileA(capturePath);
    BeginPortCapture(capturePath);
    ShellPrintAndWait(job.sourcePath);
    EndPortCapture();
    RestoreDefaultPrinter();
    TakeOverCapture(capturePath, job, 500);
    fontList.Restore();
    return 1;
}

void ShellPrintAndWait(const char* documentPath)
{
    HANDLE process = StartShellVerb("print", documentPath, documentPath);
    if (process == NULL)
        return;
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
}
