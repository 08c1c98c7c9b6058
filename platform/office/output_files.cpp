// Judging LibreOffice's PDF and storing it as PostScript.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "office_internal.h"

namespace office {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Reads up to `size` bytes; 0 at the end, -1 on an error.
ssize_t ReadSome(int fd, char* buffer, size_t size) {
    while (true) {
        ssize_t n = read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Ghostscript runs the PDF with its own PDF interpreter, which keeps each
// font's /ToUnicode, so the PDF that Ghostscript writes from this PostScript
// still holds the document's text, Korean included. (LibreOffice's own
// PostScript downloads fonts as subsets whose glyphs carry no character
// meaning, and its text is lost.) The PDF is in hexadecimal: its bytes can
// never end the data early, and no "%%EOF" can appear before the real end.
constexpr std::string_view kPostScriptHead =
    "%!PS-Adobe-3.0\n"
    "%%Creator: Lumetra (LibreOffice PDF, run by Ghostscript's PDF interpreter)\n"
    "%%LanguageLevel: 3\n"
    "%%EndComments\n"
    "currentfile /ASCIIHexDecode filter /ReusableStreamDecode filter\n";
constexpr std::string_view kPostScriptTail =
    ">\n"
    "runpdf\n"
    "%%EOF\n";

bool WriteHexLines(int from, int to) {
    static const char hex[] = "0123456789ABCDEF";
    constexpr size_t kBytesPerLine = 39;  // 78 characters a line
    char buffer[kBytesPerLine * 1024];
    std::string out;
    out.reserve(sizeof buffer * 2 + sizeof buffer / kBytesPerLine + 1);
    while (true) {
        ssize_t n = ReadSome(from, buffer, sizeof buffer);
        if (n < 0) return false;
        if (n == 0) return true;
        out.clear();
        for (ssize_t i = 0; i < n; ++i) {
            auto byte = static_cast<unsigned char>(buffer[i]);
            out += hex[byte >> 4];
            out += hex[byte & 15];
            if (static_cast<size_t>(i + 1) % kBytesPerLine == 0) out += '\n';
        }
        if (out.back() != '\n') out += '\n';
        if (!WriteAll(to, out)) return false;
    }
}

}  // namespace

bool IsCompletePdf(const std::string& path) {
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    static constexpr std::string_view kHead = "%PDF-";
    static constexpr std::string_view kMarker = "%%EOF";
    char buffer[65536];
    // The window keeps the last bytes of the block before, so a marker
    // split across two reads is found.
    std::string window;
    bool headChecked = false;
    while (true) {
        ssize_t n = ReadSome(fd.get(), buffer, sizeof buffer);
        if (n <= 0) return false;
        window.append(buffer, static_cast<size_t>(n));
        if (!headChecked) {
            if (window.size() < kHead.size()) continue;
            if (window.compare(0, kHead.size(), kHead) != 0) return false;
            headChecked = true;
        }
        if (window.find(kMarker) != std::string::npos) return true;
        window.erase(0, window.size() - (kMarker.size() - 1));
    }
}

bool StorePdfAsPostScript(const std::string& pdfPath, const std::string& postscriptPath) {
    Fd in(open(pdfPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return false;
    std::string sibling = postscriptPath + ".XXXXXX";
    Fd out(mkostemp(sibling.data(), O_CLOEXEC));
    if (out.get() < 0) return false;
    bool ok = fchmod(out.get(), 0644) == 0 && WriteAll(out.get(), kPostScriptHead) &&
              WriteHexLines(in.get(), out.get()) && WriteAll(out.get(), kPostScriptTail) &&
              fsync(out.get()) == 0;
    ok = (close(out.release()) == 0) && ok;
    if (ok && rename(sibling.c_str(), postscriptPath.c_str()) == 0) return true;
    unlink(sibling.c_str());
    return false;
}

}  // namespace office
