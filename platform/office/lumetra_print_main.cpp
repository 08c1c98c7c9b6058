// lumetra-print: the printing program behind the shell verbs.
//
//   lumetra-print print <document>
//   lumetra-print printto <document> <printer> <driver> <port>
//
// Prints the document through LibreOffice to PostScript and sends that as
// one job through the spooler to the named printer, or to WIN.INI's default
// printer, so that it reaches the printer's port monitor. When the document
// cannot be printed, the printer still gets a job, one without data, so that
// whoever waits at the port for the job's output sees it end at once.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "lumetra_office.h"
#include "office_internal.h"
#include "winbase.h"
#include "winspool.h"

namespace {

constexpr int kBadCommandLine = 10;
constexpr int kSpoolerFailed = 11;

// WIN.INI [windows] "device" is "printer,driver,port": the printer's name
// ends at the first comma.
std::string DefaultPrinter() {
    char device[1024] = {};
    GetProfileStringA("windows", "device", "", device, sizeof device);
    std::string name(device);
    return name.substr(0, name.find(','));
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Printer {
public:
    explicit Printer(const std::string& name) {
        if (!OpenPrinterA(name.c_str(), &handle_, nullptr)) handle_ = nullptr;
    }
    ~Printer() {
        if (handle_) ClosePrinter(handle_);
    }
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

bool WriteJobData(HANDLE printer, int fd) {
    char buffer[65536];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        DWORD written = 0;
        if (!WritePrinter(printer, buffer, static_cast<DWORD>(n), &written) ||
            written != static_cast<DWORD>(n))
            return false;
    }
}

// Sends one raw job named after the document to the printer, holding the
// bytes read from fd, or no bytes when fd is negative.
bool SendJob(const std::string& printerName, int fd, const std::string& document) {
    Printer printer(printerName);
    if (!printer.get()) return false;
    std::string docName = BaseName(document);
    DOC_INFO_1A info{const_cast<LPSTR>(docName.c_str()), nullptr, const_cast<LPSTR>("RAW")};
    if (StartDocPrinterA(printer.get(), 1, reinterpret_cast<LPBYTE>(&info)) == 0) return false;
    bool ok = fd < 0 || WriteJobData(printer.get(), fd);
    return EndDocPrinter(printer.get()) && ok;
}

// Sends the PostScript file as the job; a file that cannot be opened still
// ends the print, as a job without data.
bool SendFile(const std::string& printerName, const std::string& postscript,
              const std::string& document) {
    int fd = open(postscript.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = SendJob(printerName, fd, document) && fd >= 0;
    if (fd >= 0) close(fd);
    return ok;
}

// The document was not printed: the print still ends on the printer, as a
// job without data. The status stays the failure's.
int EndWithoutDocument(const std::string& printerName, const std::string& document, int status) {
    SendJob(printerName, -1, document);
    return status;
}

int PrintDocument(const std::string& document, const std::string& printerName) {
    if (printerName.empty()) {
        fprintf(stderr, "lumetra-print: no printer (WIN.INI names no default printer)\n");
        return kSpoolerFailed;
    }
    office::TempFolder work("lumetra-print-");
    if (work.path().empty()) {
        fprintf(stderr, "lumetra-print: cannot make a temporary folder: %s\n", strerror(errno));
        return EndWithoutDocument(printerName, document, 1 + LUMETRA_PRINT_SYSTEM_ERROR);
    }
    std::string postscript = work.path() + "/job.ps";
    int result = LumetraPrintDocumentToPostScript(document.c_str(), postscript.c_str(), 0);
    if (result != LUMETRA_PRINT_OK) {
        fprintf(stderr, "lumetra-print: %s\n", LumetraPrintResultText(result));
        return EndWithoutDocument(printerName, document, 1 + result);
    }
    if (!SendFile(printerName, postscript, document)) {
        fprintf(stderr, "lumetra-print: the job could not be sent to the printer (error %u)\n",
                static_cast<unsigned>(GetLastError()));
        return kSpoolerFailed;
    }
    return 0;
}

int Usage() {
    fprintf(stderr,
            "usage: lumetra-print print <document>\n"
            "       lumetra-print printto <document> <printer> <driver> <port>\n");
    return kBadCommandLine;
}

}  // namespace

// Told to end (the converter gives up on a print): LibreOffice runs in a
// process group of its own and would outlive this program, so it goes first.
extern "C" void EndWithOffice(int signal) {
    office::EndRunningGroups();
    _exit(128 + signal);
}

int main(int argc, char** argv) {
    struct sigaction ending {};
    ending.sa_handler = EndWithOffice;
    sigemptyset(&ending.sa_mask);
    sigaction(SIGTERM, &ending, nullptr);
    sigaction(SIGINT, &ending, nullptr);
    sigaction(SIGHUP, &ending, nullptr);
    if (argc < 3 || !*argv[2]) return Usage();
    std::string verb = argv[1];
    if (verb == "print" && argc == 3) return PrintDocument(argv[2], DefaultPrinter());
    if (verb == "printto" && argc == 6) return PrintDocument(argv[2], argv[3]);
    return Usage();
}
