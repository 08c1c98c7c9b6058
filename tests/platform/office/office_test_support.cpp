#include "office_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace officetest {
namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::WriteFile;

namespace {

std::vector<std::string> OfficeCommand(const std::string& profile) {
    return {"soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore"};
}

// Converts `source` with LibreOffice into `dir`; the path of the result.
std::string Convert(const std::string& source, const std::string& format, const std::string& dir,
                    const std::string& profile, const std::string& inputFilter = {}) {
    std::vector<std::string> argv = OfficeCommand(profile);
    if (!inputFilter.empty()) argv.push_back("--infilter=" + inputFilter);
    for (const std::string& a : {std::string("--convert-to"), format, std::string("--outdir"), dir,
                                 source})
        argv.push_back(a);
    // The exit status is not used; success is judged only by whether the expected output file
    // exists. For example, source dir/doc.txt converted to "docx" is looked for as dir/doc.docx.
    // Only the text before a colon in the format becomes the extension.
    RunProcess(argv);
    std::string extension = format.substr(0, format.find(':'));
    std::string result = dir + "/" + fs::path(source).stem().string() + "." + extension;
    return testsupport::FileExists(result) ? result : std::string();
}

// An RTF file in a standard font; the Korean words as \u escapes.
std::string RtfDocument() {
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\f0\\fs24 ";
    rtf += kLatinWords;
    rtf += "\\par \\uc0";
    std::u32string korean;
    // Decodes UTF-8 by its lead byte. For example, a byte of 0xE0 or more has extra = 2 and keeps
    // c & 0x0F; each continuation byte then adds its low 6 bits. With extra 1 the mask is 0x1F,
    // and with 3 it is 0x07.
    for (size_t i = 0; kKoreanWords[i];) {  // UTF-8 to code points
        auto c = static_cast<unsigned char>(kKoreanWords[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra ? (c & (0x3F >> extra)) : c;
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (kKoreanWords[i + k] & 0x3F);
        korean += cp;
        i += 1 + extra;
    }
    for (char32_t cp : korean)
        rtf += cp < 128 ? std::string(1, static_cast<char>(cp))
                        : "\\u" + std::to_string(static_cast<int16_t>(cp)) + " ";
    rtf += "\\par}\n";
    return rtf;
}

// A flat ODF presentation with two slides: the first holds both word lines, the second only
// "Second slide".
std::string FlatPresentation() {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<office:document"
               " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
               " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
               " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
               " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
               " office:version=\"1.2\""
               " office:mimetype=\"application/vnd.oasis.opendocument.presentation\">\n"
               "<office:body><office:presentation>\n"
               "<draw:page draw:name=\"one\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\""
               " svg:width=\"20cm\" svg:height=\"4cm\"><draw:text-box><text:p>") +
           kLatinWords + "</text:p><text:p>" + kKoreanWords +
           "</text:p></draw:text-box></draw:frame></draw:page>\n"
           "<draw:page draw:name=\"two\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\""
           " svg:width=\"20cm\" svg:height=\"4cm\"><draw:text-box><text:p>Second slide"
           "</text:p></draw:text-box></draw:frame></draw:page>\n"
           "</office:presentation></office:body></office:document>\n";
}

// The grey pages pdftoppm renders: width, height and pixels of each.
struct Page {
    int width = 0, height = 0;
    std::string pixels;
};

// Accepts only binary greymaps ("P5") with maximum 255, so each pixel is one byte. get() skips the
// single whitespace byte after the header. The read fails when fewer than width times height bytes
// follow.
bool ReadPgm(const std::string& path, Page& page) {
    std::string data = ReadFile(path);
    std::istringstream in(data);
    std::string magic;
    int maxValue = 0;
    in >> magic >> page.width >> page.height >> maxValue;
    if (magic != "P5" || maxValue != 255 || page.width <= 0 || page.height <= 0) return false;
    in.get();
    size_t size = static_cast<size_t>(page.width) * static_cast<size_t>(page.height);
    size_t start = static_cast<size_t>(in.tellg());
    if (data.size() < start + size) return false;
    page.pixels = data.substr(start, size);
    return true;
}

std::vector<Page> Render(const std::string& pdf, const std::string& prefix) {
    // pdftoppm writes one file per page, named prefix-N. These are picked by that name start and
    // sorted. Any page that does not parse makes the whole result empty.
    RunProcess({"pdftoppm", "-r", "20", "-gray", pdf, prefix});
    std::vector<std::string> files;
    fs::path base(prefix);
    for (const auto& e : fs::directory_iterator(base.parent_path()))
        if (e.path().filename().string().rfind(base.filename().string() + "-", 0) == 0)
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    std::vector<Page> pages;
    for (const std::string& f : files) {
        Page page;
        if (!ReadPgm(f, page)) return {};
        pages.push_back(std::move(page));
    }
    return pages;
}

}  // namespace

// Unknown kinds, and conversions or scripts that leave no file, yield "". The xlsx case passes its
// CSV filter options to soffice unchanged.
std::string MakeDocument(const std::string& kind, const std::string& dir,
                         const std::string& profile) {
    const std::string text = std::string(kLatinWords) + "\n" + kKoreanWords + "\n";
    if (kind == "rtf") {
        WriteFile(dir + "/doc.rtf", RtfDocument());
        return dir + "/doc.rtf";
    }
    if (kind == "hwp") {
        RunProcess({"python3", testsupport::SourceDir() + "/../shared/tools/make_hwp3.py",
                    dir + "/doc.hwp", kLatinWords, kKoreanWords});
        return testsupport::FileExists(dir + "/doc.hwp") ? dir + "/doc.hwp" : std::string();
    }
    if (kind == "docx") {
        WriteFile(dir + "/doc.txt", text);
        return Convert(dir + "/doc.txt", "docx", dir, profile);
    }
    if (kind == "xlsx") {
        WriteFile(dir + "/doc.csv", std::string("Words\n") + kLatinWords + "\n" + kKoreanWords + "\n");
        return Convert(dir + "/doc.csv", "xlsx", dir, profile, "CSV:44,34,76");
    }
    if (kind == "pptx") {
        WriteFile(dir + "/doc.fodp", FlatPresentation());
        return Convert(dir + "/doc.fodp", "pptx", dir, profile);
    }
    return {};
}

std::string ExportPdfWithLibreOffice(const std::string& document, const std::string& dir,
                                     const std::string& profile) {
    return Convert(document, "pdf", dir, profile);
}

bool GhostscriptToPdf(const std::string& postscript, const std::string& pdf) {
    auto r = RunProcess({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite",
                         "-o", pdf, postscript});
    return r.exitCode == 0 && testsupport::FileExists(pdf);
}

std::string PdfText(const std::string& pdf) {
    return RunProcess({"pdftotext", "-enc", "UTF-8", pdf, "-"}).out;
}

// Reads the number after "Pages:" in pdfinfo's output; atoi skips the spaces before it. It gives
// -1 when pdfinfo fails or prints no such field.
int PdfPageCount(const std::string& pdf) {
    auto r = RunProcess({"pdfinfo", pdf});
    size_t at = r.out.find("Pages:");
    if (r.exitCode != 0 || at == std::string::npos) return -1;
    return std::atoi(r.out.c_str() + at + 6);
}

// Gives the mean absolute grey difference per pixel over all pages, from 0 to 255. For example,
// one page of pixels 10,20 against 12,20 gives 2/2 = 1.0. The result is -1 when a PDF renders to
// nothing, or when page counts or sizes differ. Separate subfolders keep each render's files
// apart.
double PageDifference(const std::string& pdfA, const std::string& pdfB, const std::string& dir) {
    fs::create_directories(dir + "/a");
    fs::create_directories(dir + "/b");
    std::vector<Page> a = Render(pdfA, dir + "/a/page");
    std::vector<Page> b = Render(pdfB, dir + "/b/page");
    if (a.empty() || a.size() != b.size()) return -1;
    double total = 0;
    size_t count = 0;
    for (size_t p = 0; p < a.size(); ++p) {
        if (a[p].width != b[p].width || a[p].height != b[p].height) return -1;
        for (size_t i = 0; i < a[p].pixels.size(); ++i)
            total += std::abs(static_cast<unsigned char>(a[p].pixels[i]) -
                              static_cast<unsigned char>(b[p].pixels[i]));
        count += a[p].pixels.size();
    }
    return total / static_cast<double>(count);
}

// A file of /proc, or "" when it cannot be read whole: the process may end
// while it is read, and then the read fails (a stream would throw).
static std::string ReadProcessFile(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    return n < 0 ? "" : bytes;
}

// Looks only at numeric /proc entries and skips the calling process. cmdline holds the arguments
// separated by NULs, so the text is searched across them. A match counts only if ProcessEnds gives
// up, which can take about 3 s per live match.
std::vector<int> ProcessesMentioning(const std::string& text) {
    std::vector<int> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        int pid = std::atoi(name.c_str());
        if (pid == getpid()) continue;
        std::string cmdline = ReadProcessFile(e.path() / "cmdline");
        if (cmdline.find(text) != std::string::npos && ProcessEnds(pid) == false) found.push_back(pid);
    }
    return found;
}

// Polls up to 300 times 10 ms apart. The state letter follows the last ')' and a space, since the
// command name in parentheses may itself hold ')'. A file that can no longer be read, or state
// 'Z', counts as ended.
bool ProcessEnds(int pid) {
    for (int i = 0; i < 300; ++i) {
        std::string stat = ReadProcessFile("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && close + 2 < stat.size() &&
                             stat[close + 2] == 'Z'))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The script takes the value after --outdir and, when FAKE_OFFICE_ARGS is set, stores every
// argument NUL-terminated. "hang" records its background sleep and its own pid; exec then keeps
// that pid for the second sleep. "partial" writes only a PDF fragment, and "pdf" copies
// FAKE_OFFICE_PDF and leaves a recorded background sleep. Output is always named doc.pdf.
std::string WriteFakeOffice(const std::string& dir) {
    std::string path = dir + "/fake-office";
    WriteFile(path,
              "#!/bin/bash\n"
              "outdir=\n"
              "prev=\n"
              "for a in \"$@\"; do [ \"$prev\" = --outdir ] && outdir=$a; prev=$a; done\n"
              "[ -n \"$FAKE_OFFICE_ARGS\" ] && printf '%s\\0' \"$@\" > \"$FAKE_OFFICE_ARGS\"\n"
              "case \"$FAKE_OFFICE_MODE\" in\n"
              "  hang) sleep 300 & echo $! >> \"$FAKE_OFFICE_PIDS\"; echo $$ >> \"$FAKE_OFFICE_PIDS\";"
              " exec sleep 301 ;;\n"
              "  nothing) exit 0 ;;\n"
              "  partial) printf '%%PDF-1.4\\n1 0 obj\\n' > \"$outdir/doc.pdf\" ;;\n"
              "  pdf) cp \"$FAKE_OFFICE_PDF\" \"$outdir/doc.pdf\";"
              " sleep 300 & echo $! >> \"$FAKE_OFFICE_PIDS\" ;;\n"
              "esac\n"
              "exit 0\n");
    chmod(path.c_str(), 0755);
    return path;
}

// These are process-wide variables, so they reach every later child and every thread of the test.
void UseFakeOffice(const std::string& dir, const char* mode) {
    setenv("LUMETRA_OFFICE_PROGRAM", WriteFakeOffice(dir).c_str(), 1);
    setenv("FAKE_OFFICE_PIDS", (dir + "/pids").c_str(), 1);
    setenv("FAKE_OFFICE_MODE", mode, 1);
    setenv("FAKE_OFFICE_PDF", MakeSmallPdf(dir).c_str(), 1);
}

// Also clears FAKE_OFFICE_ARGS, which tests set themselves.
std::vector<int> ForgetFakeOffice(const std::string& dir) {
    for (const char* name : {"LUMETRA_OFFICE_PROGRAM", "FAKE_OFFICE_PIDS", "FAKE_OFFICE_MODE",
                             "FAKE_OFFICE_PDF", "FAKE_OFFICE_ARGS"})
        unsetenv(name);
    return ReadPids(dir + "/pids");
}

// The path is returned whether or not gs succeeded.
std::string MakeSmallPdf(const std::string& dir) {
    std::string pdf = dir + "/small.pdf";
    RunProcess({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-o", pdf,
                "-c",
                "/Helvetica findfont 24 scalefont setfont 72 700 moveto (Fake office page) show "
                "showpage"});
    return pdf;
}

// Reads whitespace-separated numbers and stops at the first non-number. A missing file gives an
// empty list.
std::vector<int> ReadPids(const std::string& path) {
    std::vector<int> pids;
    if (!testsupport::FileExists(path)) return pids;
    std::istringstream in(ReadFile(path));
    int pid = 0;
    while (in >> pid) pids.push_back(pid);
    return pids;
}

}  // namespace officetest
