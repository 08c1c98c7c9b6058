// PostScript to PDF through the Ghostscript library: one interpreter
// instance per document, fed from the job's temporary file in blocks, with
// the window's messages dispatched between the blocks.
#include "GhostscriptDriver.h"

#include <afxwin.h>
#include <ghostscript/iapi.h>

#include <chrono>
#include <memory>

#include "VemoConverterApp.h"
#include "VemoConverterDlg.h"

void* g_gsInstance = nullptr;

namespace {

// Test seam; see SetGhostscriptTrace.
GhostscriptTrace* g_trace = nullptr;

void TraceEvent(const char* event)
{
    if (g_trace)
        g_trace->events.emplace_back(event);
}

// The block buffer holds one byte more than a read asks for.
constexpr std::size_t kBlockBufferSize = kGhostscriptBlockSize + 1;

// "%" starts a page-number format in Ghostscript's output file name; "%%"
// is a literal "%".
std::string DoublePercents(const std::string& path)
{
    std::string doubled;
    doubled.reserve(path.size());
    for (char c : path) {
        doubled += c;
        if (c == '%')
            doubled += '%';
    }
    return doubled;
}

// The resource folder beside the font folder: ".../gs/fonts" gives
// ".../gs/Resource/". Only the last "fonts" is replaced, so that a parent
// folder whose name holds "fonts" is kept as it is.
std::string ResourceFolderFor(const std::string& fontPath)
{
    static const std::string kFonts = "fonts";
    std::string::size_type at = fontPath.rfind(kFonts);
    if (at == std::string::npos)
        return fontPath;
    std::string folder = fontPath;
    folder.replace(at, kFonts.size(), "Resource/");
    return folder;
}

// Ends the instance, if any: the string run that StartGhostscript began,
// then the interpreter, then the instance itself.
void EndGhostscriptInstance()
{
    if (!g_gsInstance)
        return;
    int exitCode = 0;
    gsapi_run_string_end(g_gsInstance, 0, &exitCode);
    TraceEvent("run_string_end");
    gsapi_exit(g_gsInstance);
    TraceEvent("exit");
    gsapi_delete_instance(g_gsInstance);
    TraceEvent("delete_instance");
    g_gsInstance = nullptr;
}

// Reads `file` to its end (or to a failed read) in blocks, dispatching the
// waiting messages after every read, the last empty one included, and hands
// each block to the instance while there is one. Ghostscript's answers do
// not stop the feed: "need more input" is its normal answer between blocks,
// and after a PostScript error the rest is still handed over.
void FeedBlocks(HANDLE file, CVemoConverterDlg& dialog)
{
    std::unique_ptr<char[]> block(new char[kBlockBufferSize]);
    for (;;) {
        DWORD got = 0;
        BOOL ok = ReadFile(file, block.get(), static_cast<DWORD>(kGhostscriptBlockSize), &got,
                           NULL);
        dialog.PumpWaitingMessages();
        if (!ok || got == 0)
            return;
        if (!g_gsInstance)
            continue;
        auto started = std::chrono::steady_clock::now();
        int exitCode = 0;
        int code = gsapi_run_string_continue(g_gsInstance, block.get(),
                                             static_cast<unsigned int>(got), 0, &exitCode);
        if (g_trace) {
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
            g_trace->events.emplace_back("run_string_continue");
            g_trace->blockLengths.push_back(got);
            g_trace->blockCodes.push_back(code);
            g_trace->blockSeconds.push_back(took.count());
        }
    }
}

}  // namespace

void SetGhostscriptTrace(GhostscriptTrace* trace)
{
    g_trace = trace;
}

std::vector<std::string> BuildGhostscriptArguments(const char* libPath, const char* fontPath,
                                                   const char* pdfPath)
{
    std::string target = pdfPath ? pdfPath : "";
    if (target.empty() || target[0] != '/')
        target = "./" + target;
    const std::string fonts = fontPath ? fontPath : "";
    return {
        "Lumetra",
        "-I" + std::string(libPath ? libPath : "") + ":" + fonts,
        "-dNOPAUSE",
        "-sOutputFile=" + DoublePercents(target),
        "-sGenericResourceDir=" + ResourceFolderFor(fonts),
        "-dAutoRotatePages=/All",
        "-sDEVICE=pdfwrite",
        "-dPDFSETTINGS=/printer",
        "-dEmbedAllFonts=true",
    };
}

int GSDLLCALL gs_stdin_callback(void* caller_handle, char* buf, int len)
{
    return 0;
}

int GSDLLCALL gs_stdout_callback(void* caller_handle, const char* str, int len)
{
    if (g_trace && len > 0)
        g_trace->outputBytes += static_cast<std::size_t>(len);
    return len;
}

int GSDLLCALL gs_stderr_callback(void* caller_handle, const char* str, int len)
{
    return gs_stdout_callback(caller_handle, str, len);
}

int GSDLLCALL gs_poll_callback(void* caller_handle)
{
    return 0;
}

int CVemoConverterDlg::StartGhostscript(const char* pdfPath)
{
    if (g_gsInstance)
        return 0;

    void* instance = nullptr;
    int code = gsapi_new_instance(&instance, NULL);
    TraceEvent("new_instance");
    if (code < 0)
        return -1;
    g_gsInstance = instance;

    gsapi_set_stdio(g_gsInstance, gs_stdin_callback, gs_stdout_callback, gs_stderr_callback);
    TraceEvent("set_stdio");
    gsapi_set_poll(g_gsInstance, gs_poll_callback);
    TraceEvent("set_poll");

    std::vector<std::string> arguments =
        BuildGhostscriptArguments(g_gsLibPath.GetString(), g_gsFontPath.GetString(), pdfPath);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    if (g_trace)
        g_trace->arguments = arguments;

    code = gsapi_init_with_args(g_gsInstance, static_cast<int>(argv.size()), argv.data());
    TraceEvent("init_with_args");
    if (code < 0) {
        gsapi_exit(g_gsInstance);
        TraceEvent("exit");
        gsapi_delete_instance(g_gsInstance);
        TraceEvent("delete_instance");
        g_gsInstance = nullptr;
        return code;
    }

    int exitCode = 0;
    gsapi_run_string_begin(g_gsInstance, 0, &exitCode);
    TraceEvent("run_string_begin");
    return 0;
}

int CVemoConverterDlg::FeedGhostscript(const char* tempPath, const char* pdfPath)
{
    HANDLE file = CreateFileA(tempPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        EndGhostscriptInstance();
        return 0;
    }
    // However the feed ends, a message handled between blocks that throws
    // included, the file is closed and the instance ended, so that its
    // output file is let go and the next document gets an instance of its own.
    struct FeedEnd {
        HANDLE file;
        ~FeedEnd()
        {
            CloseHandle(file);
            EndGhostscriptInstance();
        }
    } end{file};
    if (GetFileSize(file, NULL) == INVALID_FILE_SIZE)
        return 0;
    FeedBlocks(file, *this);
    return 1;
}

void CVemoConverterDlg::PumpWaitingMessages()
{
    TraceEvent("pump");
    if (g_trace && g_trace->onPump)
        g_trace->onPump();
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE))
        AfxGetApp()->PumpMessage();
}
