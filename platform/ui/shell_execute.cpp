// The shell's verbs. "open": web addresses, folders and documents are shown
// by the desktop's opener. "print", "printto" (and any other verb): the
// command registered for the document's class in HKEY_CLASSES_ROOT.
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

bool Exists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

bool IsOpenVerb(const char* verb)
{
    return verb == nullptr || *verb == '\0' || lstrcmpiA(verb, "open") == 0;
}

// The default value of HKEY_CLASSES_ROOT\<subKey>; false when missing or empty.
bool ClassesRootDefault(const std::string& subKey, std::string* value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    LSTATUS rc = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size);
    std::vector<char> data(size + 1, '\0');
    if (rc == ERROR_SUCCESS)
        rc = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    *value = data.data();
    return !value->empty();
}

// The extension of the file name in `path`, dot included ("" when none).
std::string ExtensionOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot);
}

// The command registered for `verb` on documents like `file`.
bool VerbCommand(const std::string& file, const char* verb, std::string* command)
{
    std::string extension = ExtensionOf(file);
    std::string docClass;
    if (extension.empty() || !ClassesRootDefault(extension, &docClass))
        return false;
    return ClassesRootDefault(docClass + "\\shell\\" + verb + "\\command", command);
}

// One argument of the command with its slots filled in, in one pass (what
// was filled in is never looked at again).
std::string FillSlots(const std::string& arg, const std::string& file,
                      const std::vector<std::string>& params)
{
    std::string out;
    for (size_t i = 0; i < arg.size(); ++i) {
        char next = i + 1 < arg.size() ? arg[i + 1] : '\0';
        if (arg[i] != '%' || next == '\0') {
            out += arg[i];
            continue;
        }
        if (next == '1' || next == 'L' || next == 'l') {
            out += file;
        } else if (next >= '2' && next <= '9') {
            size_t slot = static_cast<size_t>(next - '2');
            if (slot < params.size())
                out += params[slot];
        } else {
            out += arg[i];
            continue;
        }
        ++i;
    }
    return out;
}

// The arguments of the registered command for `file` and `parameters`.
std::vector<std::string> CommandArguments(const std::string& command, const std::string& file,
                                          const char* parameters)
{
    std::vector<std::string> params;
    if (parameters != nullptr && *parameters != '\0') {
        // Split as the arguments after a program name.
        params = platform::SplitCommandLine(std::string("x ") + parameters);
        params.erase(params.begin());
    }
    std::vector<std::string> args = platform::SplitCommandLine(command);
    for (std::string& arg : args)
        arg = FillSlots(arg, file, params);
    return args;
}

// The command line that CreateProcessA splits back into exactly `args`.
// The program name has no escapes: one holding a quote cannot be given.
bool JoinArguments(const std::vector<std::string>& args, std::string* line)
{
    if (args.empty() || args[0].empty() || args[0].find('"') != std::string::npos)
        return false;
    *line = "\"" + args[0] + "\"";
    for (size_t i = 1; i < args.size(); ++i)
        *line += " " + platform::QuoteCommandLineArgument(args[i]);
    return true;
}

// Starts the command line; the process handle in *process (or closed when
// process is null).
bool Start(const std::string& line, const char* directory, bool quietHandles, HANDLE* process)
{
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    if (quietHandles)
        si.dwFlags = STARTF_USESTDHANDLES;   // all three null: the program writes nothing into ours
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory != nullptr && *directory != '\0' ? directory : nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    if (process != nullptr)
        *process = pi.hProcess;
    else
        CloseHandle(pi.hProcess);
    return true;
}

const UINT_PTR kStarted = 42;   // any value above 32

HINSTANCE Result(UINT_PTR code)
{
    return reinterpret_cast<HINSTANCE>(code);
}

BOOL Fail(SHELLEXECUTEINFOA* info, UINT_PTR code, DWORD error)
{
    info->hInstApp = Result(code);
    SetLastError(error);
    return FALSE;
}

BOOL OpenWithDesktop(SHELLEXECUTEINFOA* info)
{
    const char* file = info->lpFile;
    if (file == nullptr || *file == '\0' || (!IsAddress(file) && !Exists(file)))
        return Fail(info, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    // The opener's name has no escapes; the target is one quoted argument.
    std::string line = "xdg-open " + platform::QuoteCommandLineArgument(file);
    if (!Start(line, nullptr, true, nullptr))
        return Fail(info, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    info->hInstApp = Result(kStarted);
    return TRUE;
}

BOOL RunRegisteredVerb(SHELLEXECUTEINFOA* info)
{
    const char* file = info->lpFile;
    if (file == nullptr || *file == '\0' || IsAddress(file))
        return Fail(info, file != nullptr && *file != '\0' ? SE_ERR_NOASSOC : SE_ERR_FNF,
                    file != nullptr && *file != '\0' ? ERROR_NO_ASSOCIATION : ERROR_FILE_NOT_FOUND);
    if (!Exists(file))
        return Fail(info, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    std::string command;
    if (!VerbCommand(file, info->lpVerb, &command))
        return Fail(info, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
    std::string line;
    if (!JoinArguments(CommandArguments(command, file, info->lpParameters), &line))
        return Fail(info, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    bool keep = (info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0;
    if (!Start(line, info->lpDirectory, false, keep ? &info->hProcess : nullptr))
        return Fail(info, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    info->hInstApp = Result(kStarted);
    return TRUE;
}

}  // namespace

BOOL ShellExecuteExA(SHELLEXECUTEINFOA* pExecInfo)
{
    if (pExecInfo == nullptr || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pExecInfo->hProcess = nullptr;
    return IsOpenVerb(pExecInfo->lpVerb) ? OpenWithDesktop(pExecInfo) : RunRegisteredVerb(pExecInfo);
}

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT nShowCmd)
{
    SHELLEXECUTEINFOA info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.hwnd = hwnd;
    info.lpVerb = lpOperation;
    info.lpFile = lpFile;
    info.lpParameters = lpParameters;
    info.lpDirectory = lpDirectory;
    info.nShow = nShowCmd;
    ShellExecuteExA(&info);
    return info.hInstApp;
}
