// The Ghostscript step of a conversion: one interpreter instance per
// document, created by CVemoConverterDlg::StartGhostscript and ended by
// CVemoConverterDlg::FeedGhostscript, which hands the PostScript over in
// blocks and dispatches the window's waiting messages after every read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The interpreter instance of the document being converted; none (nullptr)
// when no instance exists. At most one instance exists at any time.
extern void* g_gsInstance;

// Bytes asked for by each read of the PostScript file: one hand-over to
// Ghostscript takes less than 64 KB.
inline constexpr std::size_t kGhostscriptBlockSize = 65535;

// The nine arguments the interpreter is started with, in order:
//   "Lumetra", "-I<libPath>:<fontPath>", "-dNOPAUSE",
//   "-sOutputFile=<pdfPath with every % doubled>",
//   "-sGenericResourceDir=<fontPath with its last "fonts" replaced by "Resource/">",
//   "-dAutoRotatePages=/All", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/printer",
//   "-dEmbedAllFonts=true".
// A relative pdfPath is given a leading "./", so that a name such as "-" or
// "|cmd" always names a file and never Ghostscript's standard output or a
// pipe. Nothing is shortened, whatever the lengths.
std::vector<std::string> BuildGhostscriptArguments(const char* libPath, const char* fontPath,
                                                   const char* pdfPath);

// Callbacks handed to every instance.
// No input: returns 0 and leaves the buffer alone.
int gs_stdin_callback(void* caller_handle, char* buf, int len);
// Text output of any length is consumed and discarded: returns len.
int gs_stdout_callback(void* caller_handle, const char* str, int len);
int gs_stderr_callback(void* caller_handle, const char* str, int len);
// Never interrupts: returns 0.
int gs_poll_callback(void* caller_handle);

// Test seam: while a trace is set, the driver records in it what it asks of
// Ghostscript (still calling the library) and each message pump. Production
// never sets one.
struct GhostscriptTrace {
    // The argument vector of the last initialisation.
    std::vector<std::string> arguments;
    // In order: "new_instance", "set_stdio", "set_poll", "init_with_args",
    // "run_string_begin", "run_string_continue", "run_string_end", "exit",
    // "delete_instance", and "pump" for each PumpWaitingMessages.
    std::vector<std::string> events;
    // The length of each block handed to run_string_continue.
    std::vector<std::size_t> blockLengths;
    // What Ghostscript returned for each block, and the seconds it took.
    std::vector<int> blockCodes;
    std::vector<double> blockSeconds;
    // Bytes of text Ghostscript wrote through the output callbacks.
    std::size_t outputBytes = 0;
    // Called at each pump, before the waiting messages are dispatched.
    std::function<void()> onPump;
};
void SetGhostscriptTrace(GhostscriptTrace* trace);
