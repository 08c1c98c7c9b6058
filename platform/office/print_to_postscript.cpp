// LumetraPrintDocumentToPostScript: one headless LibreOffice per document,
// with a private profile and output folder, bounded in time. LibreOffice
// lays the document out into PDF (its PDF keeps the text's meaning, its
// PostScript printer does not), stored as PostScript that Ghostscript runs.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "lumetra_office.h"
#include "office_internal.h"

namespace {

// The document's absolute path. LibreOffice takes an argument starting with
// '-' as an option; an absolute path starts with '/', so no document name
// can become one.
std::string AbsolutePath(const char* path) {
    if (path[0] == '/') return path;
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return {};
    std::string absolute = std::string(cwd) + "/" + path;
    free(cwd);
    return absolute;
}

// The document's size, or -1 when it is no regular file that can be read.
long long ReadableFileSize(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), R_OK) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

// The one regular file LibreOffice wrote into the output folder (it names
// it after the document), or empty.
std::string OnlyOutputFile(const std::string& folder) {
    std::error_code error;
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error)) continue;
        if (!found.empty()) return {};
        found = entry.path().string();
    }
    return found;
}

std::vector<std::string> PrintCommand(const std::string& program, const std::string& profile,
                                      const std::string& outDir, const std::string& document) {
    std::vector<std::string> argv = {program,
            "-env:UserInstallation=" + office::FileUrl(profile),
            "--headless",
            "--invisible",
            "--nologo",
            "--norestore",
            "--nolockcheck",
            "--nodefault",
            "--convert-to",
            "pdf",
            "--outdir",
            outDir};
    if (std::string filter = office::InputFilterFor(document); !filter.empty())
        argv.push_back("--infilter=" + filter);
    argv.push_back(document);
    return argv;
}

int Print(const std::string& document, const std::string& postscriptPath, unsigned timeoutMs) {
    std::string program = office::FindOfficeProgram();
    if (program.empty()) return LUMETRA_PRINT_NO_OFFICE;
    office::TempFolder work("lumetra-office-");
    if (work.path().empty()) return LUMETRA_PRINT_SYSTEM_ERROR;
    // LibreOffice makes its profile afresh in the (missing) profile folder.
    const std::string profile = work.path() + "/profile";
    const std::string outDir = work.path() + "/out";
    if (mkdir(outDir.c_str(), 0700) != 0) return LUMETRA_PRINT_SYSTEM_ERROR;

    office::RunEnd end = office::RunBounded(PrintCommand(program, profile, outDir, document),
                                            work.path() + "/office.log", timeoutMs);
    if (end == office::RunEnd::NotStarted) return LUMETRA_PRINT_SYSTEM_ERROR;
    if (end == office::RunEnd::TimedOut) return LUMETRA_PRINT_TIMED_OUT;

    std::string output = OnlyOutputFile(outDir);
    if (output.empty() || !office::IsCompletePdf(output)) return LUMETRA_PRINT_NOT_PRINTED;
    return office::StorePdfAsPostScript(output, postscriptPath) ? LUMETRA_PRINT_OK
                                                                : LUMETRA_PRINT_SYSTEM_ERROR;
}

}  // namespace

extern "C" int LumetraPrintDocumentToPostScript(const char* documentPath,
                                                const char* postscriptPath, unsigned timeoutMs) {
    if (!documentPath || !*documentPath || !postscriptPath || !*postscriptPath)
        return LUMETRA_PRINT_BAD_ARGUMENT;
    try {
        std::string document = AbsolutePath(documentPath);
        std::string target = AbsolutePath(postscriptPath);
        if (document.empty() || target.empty()) return LUMETRA_PRINT_BAD_ARGUMENT;
        long long size = ReadableFileSize(document);
        if (size < 0) return LUMETRA_PRINT_BAD_ARGUMENT;
        // LibreOffice opens an empty file as a new, blank document and
        // prints a blank page; an empty file is no document of any format.
        if (size == 0) return LUMETRA_PRINT_NOT_PRINTED;
        return Print(document, target, timeoutMs ? timeoutMs : LUMETRA_PRINT_DEFAULT_TIMEOUT_MS);
    } catch (...) {
        return LUMETRA_PRINT_SYSTEM_ERROR;
    }
}

extern "C" const char* LumetraPrintResultText(int result) {
    switch (result) {
    case LUMETRA_PRINT_OK: return "printed";
    case LUMETRA_PRINT_NO_OFFICE: return "LibreOffice is not installed";
    case LUMETRA_PRINT_BAD_ARGUMENT: return "the document cannot be read";
    case LUMETRA_PRINT_NOT_PRINTED: return "LibreOffice could not print the document";
    case LUMETRA_PRINT_TIMED_OUT: return "LibreOffice did not finish in time and was ended";
    case LUMETRA_PRINT_SYSTEM_ERROR: return "the print could not be prepared or stored";
    default: return "unknown result";
    }
}

extern "C" int LumetraOfficeInstalled(void) {
    try {
        return office::FindOfficeProgram().empty() ? 0 : 1;
    } catch (...) {
        return 0;
    }
}
