// The shell's "open" verb: web addresses, folders and documents are shown by
// the desktop's opener.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <lumetra_platform.h>
#include <shellapi.h>
#include <windows.h>

namespace {

// "scheme:" with a scheme of letters, digits, '+', '-' or '.' (RFC 3986),
// at least two characters long so that a drive-like "C:" is not one.
bool IsAddress(const char* text)
{
    const char* colon = strchr(text, ':');
    if (colon == nullptr || colon - text < 2)
        return false;
    for (const char* p = text; p < colon; ++p) {
        bool ok = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                  (p > text && ((*p >= '0' && *p <= '9') || *p == '+' || *p == '-' || *p == '.'));
        if (!ok)
            return false;
    }
    return true;
}

const UINT_PTR kStarted = 42;   // any value above 32

HINSTANCE Result(UINT_PTR code)
{
    return reinterpret_cast<HINSTANCE>(code);
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR, LPCSTR, INT)
{
    if (lpOperation != nullptr && lstrcmpiA(lpOperation, "open") != 0)
        return Result(SE_ERR_NOASSOC);
    struct stat st;
    if (lpFile == nullptr || *lpFile == '\0' || (!IsAddress(lpFile) && stat(lpFile, &st) != 0))
        return Result(SE_ERR_FNF);

    // The opener's name has no escapes; the target is one quoted argument.
    std::string line = "xdg-open " + platform::QuoteCommandLineArgument(lpFile);
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');

    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;   // the opener writes nothing into ours
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
        return Result(SE_ERR_FNF);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return Result(kStarted);
}
