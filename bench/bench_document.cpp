// Document throughput: open + load pages + save, the same with
// SetEncryption, and open + stamp every page + save, against qpdf doing the
// same work and against `cp` of the
// same file (the I/O limit), all measured in the same run. The inputs are
// written at run time: a 1,000-page text PDF, a ~100 MB PDF of large images
// and a 100,000-page PDF with its own content on every page.
//
// Every way runs in its own process (the engine in a forked child), so each
// gets its own peak memory (ru_maxrss from wait4) and, for the engine, its
// own count of bytes read (rchar of /proc/self/io). Each way runs several
// times, interleaved; the best time counts (wall time, and beside it the
// least user + system time, which a busy machine disturbs less). Targets: at most 0.1 x qpdf's
// time and 4 x cp's, peak memory at most 0.5 x qpdf's. The engine's save
// syncs its file; qpdf and cp are also timed followed by a sync of theirs.
// Usage: bench_document [rounds] [input-name|all] [keep]
#include "kx_document.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

extern char** environ;

namespace {

// ---------------------------------------------------------------------------
// Writing the inputs: objects in number order, one classic table.

class PdfWriter {
public:
    explicit PdfWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb"))
    {
        if (!file_) {
            std::perror(path.c_str());
            std::exit(1);
        }
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
        Text("%PDF-1.4\n%\342\343\317\323\n");
        offsets_.push_back(0);
    }

    // Starts object number offsets_.size(); objects come in number order.
    void Begin(int num)
    {
        if (num != int(offsets_.size())) {
            std::fprintf(stderr, "objects out of order\n");
            std::exit(1);
        }
        offsets_.push_back(written_);
        Text(std::to_string(num) + " 0 obj\n");
    }
    void Text(const std::string& text) { Bytes(text.data(), text.size()); }
    void Bytes(const void* data, size_t length)
    {
        std::fwrite(data, 1, length, file_);
        written_ += long(length);
    }
    void Object(int num, const std::string& body)
    {
        Begin(num);
        Text(body);
        Text("\nendobj\n");
    }
    void Stream(int num, const std::string& dict, const unsigned char* data, size_t length)
    {
        Begin(num);
        Text("<<" + dict + " /Length " + std::to_string(length) + ">>\nstream\n");
        Bytes(data, length);
        Text("\nendstream\nendobj\n");
    }
    void Finish()
    {
        const long start = written_;
        std::fprintf(file_, "xref\n0 %zu\n0000000000 65535 f \n", offsets_.size());
        for (size_t i = 1; i < offsets_.size(); i++) std::fprintf(file_, "%010ld 00000 n \n", offsets_[i]);
        std::fprintf(file_, "trailer\n<< /Size %zu /Root 1 0 R >>\nstartxref\n%ld\n%%%%EOF\n", offsets_.size(),
                     start);
        std::fclose(file_);
    }

private:
    std::FILE* file_;
    std::vector<long> offsets_;
    long written_ = 0;
};

std::vector<unsigned char> Deflate(const std::string& text, int level)
{
    uLongf size = compressBound(uLong(text.size()));
    std::vector<unsigned char> out(size);
    if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), level) != Z_OK) {
        std::fprintf(stderr, "compress failed\n");
        std::exit(1);
    }
    out.resize(size);
    return out;
}

// Object 1 is the catalog, 2 the root of the page tree, 3 the font; the
// intermediate nodes (at most 1,000 kids each, when there are more than
// 1,000 pages) follow, then every page: `writePage` writes page `page` as
// object `num` (its dictionary gets `pageEntries` from the caller's text)
// and its own `objectsPerPage` objects after it.
using PageFn = std::function<void(PdfWriter* pdf, int page, int num, const std::string& parent)>;

void WritePages(PdfWriter* pdf, int pages, int objectsPerPage, const PageFn& writePage)
{
    const int perNode = 1000;
    const int nodes = pages > perNode ? (pages + perNode - 1) / perNode : 0;
    const int firstPageObject = 4 + nodes;
    auto pageObject = [&](int page) { return firstPageObject + page * (1 + objectsPerPage); };
    pdf->Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < (nodes ? nodes : pages); i++)
        kids += std::to_string(nodes ? 4 + i : pageObject(i)) + " 0 R ";
    pdf->Object(2, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
    pdf->Object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int n = 0; n < nodes; n++) {
        const int first = n * perNode, last = std::min(pages, first + perNode);
        std::string nodeKids;
        for (int p = first; p < last; p++) nodeKids += std::to_string(pageObject(p)) + " 0 R ";
        pdf->Object(4 + n, "<< /Type /Pages /Parent 2 0 R /Count " + std::to_string(last - first) + " /Kids [" +
                               nodeKids + "] >>");
    }
    for (int p = 0; p < pages; p++)
        writePage(pdf, p, pageObject(p), nodes ? std::to_string(4 + p / perNode) : std::string("2"));
    pdf->Finish();
}

std::string PageDict(const std::string& parent, const std::string& resources, int contents)
{
    return "<< /Type /Page /Parent " + parent + " 0 R /MediaBox [0 0 595 842] /Resources << " + resources +
           " >> /Contents " + std::to_string(contents) + " 0 R >>";
}

// Pages of `lines` lines of text each, every content stream Flate-compressed.
void WriteTextPdf(const std::string& path, int pages, int lines)
{
    PdfWriter pdf(path);
    WritePages(&pdf, pages, 1, [&](PdfWriter* out, int page, int num, const std::string& parent) {
        out->Object(num, PageDict(parent, "/Font << /F1 3 0 R >>", num + 1));
        std::string text = "BT /F1 9 Tf 11 TL 40 800 Td\n";
        for (int line = 0; line < lines; line++)
            text += "(Page " + std::to_string(page + 1) + ", line " + std::to_string(line + 1) +
                    ": the quick brown fox jumps over the lazy dog, " + std::to_string(page * 7919 + line * 31) +
                    ") '\n";
        text += "ET\n";
        std::vector<unsigned char> data = Deflate(text, 6);
        out->Stream(num + 1, " /Filter /FlateDecode", data.data(), data.size());
    });
}

// About `megabytes` MB of Flate-compressed RGB images, one per page: one
// image's data is made (a gradient with noise, which compresses to about
// half) and written again for every page, each time as its own object.
void WriteImagePdf(const std::string& path, int megabytes)
{
    const int width = 2000, height = 1500;
    std::string raw(size_t(width) * height * 3, '\0');
    uint32_t state = 2463534242u;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            char* pixel = &raw[(size_t(y) * width + x) * 3];
            pixel[0] = char((x * 255 / width) ^ (state & 15));
            pixel[1] = char((y * 255 / height) ^ ((state >> 4) & 15));
            pixel[2] = char(((x + y) & 255) ^ ((state >> 8) & 15));
        }
    }
    const std::vector<unsigned char> data = Deflate(raw, 1);
    const int pages = int((int64_t(megabytes) * 1000000 + int64_t(data.size()) - 1) / int64_t(data.size()));
    PdfWriter pdf(path);
    const std::string imageDict = " /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                                  std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8" +
                                  " /Filter /FlateDecode";
    WritePages(&pdf, pages, 2, [&](PdfWriter* out, int, int num, const std::string& parent) {
        out->Object(num, PageDict(parent, "/XObject << /Im0 " + std::to_string(num + 2) + " 0 R >>", num + 1));
        const std::string content = "q 515 0 0 386 40 228 cm /Im0 Do Q\n";
        out->Stream(num + 1, "", reinterpret_cast<const unsigned char*>(content.data()), content.size());
        out->Stream(num + 2, imageDict, data.data(), data.size());
    });
}

// The mark: a 24-bit BMP of 120 x 60 pixels for the engine's AddImage, and
// the same picture as a one-page PDF for qpdf's --overlay.
void WriteMark(const std::string& bmpPath, const std::string& pdfPath)
{
    const int width = 120, height = 60, rowBytes = (width * 3 + 3) & ~3;
    std::string pixels;  // top row first, RGB
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            pixels.push_back(char(200 - x));
            pixels.push_back(char(40 + y * 3));
            pixels.push_back(char((x * y) & 255));
        }
    std::string bmp = "BM";
    auto put32 = [&bmp](uint32_t v) {
        for (int i = 0; i < 4; i++) bmp.push_back(char((v >> (8 * i)) & 255));
    };
    auto put16 = [&bmp](uint16_t v) {
        bmp.push_back(char(v & 255));
        bmp.push_back(char(v >> 8));
    };
    put32(uint32_t(54 + rowBytes * height));
    put32(0);
    put32(54);
    put32(40);
    put32(width);
    put32(height);
    put16(1);
    put16(24);
    for (int i = 0; i < 6; i++) put32(0);
    for (int y = height - 1; y >= 0; y--) {  // bottom row first, BGR
        for (int x = 0; x < width; x++) {
            const char* p = &pixels[(size_t(y) * width + x) * 3];
            bmp.push_back(p[2]);
            bmp.push_back(p[1]);
            bmp.push_back(p[0]);
        }
        bmp.append(size_t(rowBytes - width * 3), '\0');
    }
    std::FILE* file = std::fopen(bmpPath.c_str(), "wb");
    if (!file || std::fwrite(bmp.data(), 1, bmp.size(), file) != bmp.size()) {
        std::perror(bmpPath.c_str());
        std::exit(1);
    }
    std::fclose(file);

    PdfWriter pdf(pdfPath);
    WritePages(&pdf, 1, 2, [&](PdfWriter* out, int, int num, const std::string& parent) {
        out->Object(num, PageDict(parent, "/XObject << /Im0 " + std::to_string(num + 2) + " 0 R >>", num + 1));
        const std::string content = "q 60 0 0 30 515 20 cm /Im0 Do Q\n";
        out->Stream(num + 1, "", reinterpret_cast<const unsigned char*>(content.data()), content.size());
        out->Stream(num + 2,
                    " /Type /XObject /Subtype /Image /Width 120 /Height 60 /ColorSpace /DeviceRGB"
                    " /BitsPerComponent 8",
                    reinterpret_cast<const unsigned char*>(pixels.data()), pixels.size());
    });
}

// ---------------------------------------------------------------------------
// Running and measuring.

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;  // user + system: steadier than wall time on a busy machine
    long maxRssKb = 0;
    int64_t readBytes = -1;  // engine runs only
    bool ok = false;
};

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Run WaitFor(pid_t pid, std::chrono::steady_clock::time_point start)
{
    Run run;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0) {
        std::perror("wait4");
        std::exit(1);
    }
    run.seconds = Since(start);
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.maxRssKb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

Run Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    return WaitFor(pid, start);
}

// The engine's save is durable: it syncs the file before renaming it into
// place. qpdf and cp do not, so each is also measured followed by
// `sync FILE` (an fsync of the file they wrote), the same work made durable.
Run SpawnDurable(const std::vector<std::string>& args, const std::string& written)
{
    Run run = Spawn(args);
    const Run sync = Spawn({"sync", written});
    run.seconds += sync.seconds;
    run.cpuSeconds += sync.cpuSeconds;
    run.ok = run.ok && sync.ok;
    return run;
}

// Bytes this process has read through read() and its kin so far.
int64_t ReadChars()
{
    std::FILE* io = std::fopen("/proc/self/io", "r");
    if (!io) return -1;
    char line[128];
    int64_t value = -1;
    while (std::fgets(line, sizeof line, io))
        if (std::sscanf(line, "rchar: %lld", reinterpret_cast<long long*>(&value)) == 1) break;
    std::fclose(io);
    return value;
}

enum class Work { Save, Encrypt, Stamp };

// The mark on every page the way the converter puts it: half its pixel
// size, opaque, bottom right, 20 pt in.
int StampEveryPage(Kx_Document* document, const std::string& mark)
{
    Kx_ImageInfo info{};
    if (Kx_GetImageInfo(mark.c_str(), &info) != 0) return Kx_ResultError;
    int num = 0, gen = 0;
    char name[Kx_StampNameSize] = {};
    if (int result = document->AddImage(mark.c_str(), &num, &gen, name)) return result;
    const int pages = document->GetPageCount();
    for (int i = 0; i < pages; i++) {
        const int result =
            document->GetPage(i)->StampImage(num, gen, name, info.width / 2.0, info.height / 2.0, 1.0, 9, 20.0, 20.0);
        if (result) return result;
    }
    return 0;
}

int EngineWork(Work work, const std::string& in, const std::string& out, const std::string& mark)
{
    Kx_Document document;
    int result = document.Open(in.c_str(), -1, nullptr);
    if (result == 0) result = document.LoadPages();
    if (result == 0 && work == Work::Encrypt) result = document.SetEncryption("u", "o", -4);
    if (result == 0 && work == Work::Stamp) result = StampEveryPage(&document, mark);
    if (result == 0) result = document.Save(out.c_str(), 0);
    document.Close();
    return result;
}

Run Engine(Work work, const std::string& in, const std::string& out, const std::string& mark = "")
{
    int pipeFds[2];
    if (pipe(pipeFds) < 0) {
        std::perror("pipe");
        std::exit(1);
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const int64_t before = ReadChars();
        const int result = EngineWork(work, in, out, mark);
        const int64_t read = ReadChars() - before;
        if (write(pipeFds[1], &read, sizeof read) != ssize_t(sizeof read)) _exit(3);
        _exit(result == 0 ? 0 : 2);
    }
    close(pipeFds[1]);
    Run run = WaitFor(pid, start);
    if (read(pipeFds[0], &run.readBytes, sizeof run.readBytes) != ssize_t(sizeof run.readBytes)) run.readBytes = -1;
    close(pipeFds[0]);
    return run;
}

struct Best {
    Run run;
    bool any = false;
    void Add(const Run& r)
    {
        if (!r.ok) {
            run.ok = false;
            any = true;
            return;
        }
        const long rss = any ? std::max(run.maxRssKb, r.maxRssKb) : r.maxRssKb;
        const double cpu = any ? std::min(run.cpuSeconds, r.cpuSeconds) : r.cpuSeconds;
        if (!any || r.seconds < run.seconds) run = r;
        run.maxRssKb = rss;
        run.cpuSeconds = cpu;
        any = true;
    }
};

struct Input {
    std::string name;
    std::string path;
};

void Measure(const Input& input, const std::string& folder, int rounds)
{
    struct stat info {};
    stat(input.path.c_str(), &info);
    const double size = double(info.st_size);
    const std::string out = folder + "/out.pdf";
    const std::vector<std::string> qpdfPlain = {"qpdf", input.path, out};
    const std::vector<std::string> qpdfCrypt = {
        "qpdf", "--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--", input.path, out};
    const std::string markBmp = folder + "/mark.bmp", markPdf = folder + "/mark.pdf";
    const std::vector<std::string> qpdfStamp = {"qpdf", "--overlay", markPdf, "--", input.path, out};
    Best cp, engineSave, engineCrypt, engineStamp, qpdfSave, qpdfCryptBest, qpdfStampBest;
    Best cpSync, qpdfSaveSync, qpdfCryptSync, qpdfStampSync;
    for (int round = 0; round < rounds; round++) {
        cp.Add(Spawn({"cp", input.path, out}));
        cpSync.Add(SpawnDurable({"cp", input.path, out}, out));
        engineSave.Add(Engine(Work::Save, input.path, out));
        qpdfSave.Add(Spawn(qpdfPlain));
        qpdfSaveSync.Add(SpawnDurable(qpdfPlain, out));
        engineCrypt.Add(Engine(Work::Encrypt, input.path, out));
        qpdfCryptBest.Add(Spawn(qpdfCrypt));
        qpdfCryptSync.Add(SpawnDurable(qpdfCrypt, out));
        engineStamp.Add(Engine(Work::Stamp, input.path, out, markBmp));
        qpdfStampBest.Add(Spawn(qpdfStamp));
        qpdfStampSync.Add(SpawnDurable(qpdfStamp, out));
    }
    unlink(out.c_str());
    std::printf("\n%s: %.1f MB\n", input.name.c_str(), size / 1e6);
    std::printf("  cp                       %8.3f s  cpu %8.3f s  peak %7ld KB\n", cp.run.seconds, cp.run.cpuSeconds,
                cp.run.maxRssKb);
    std::printf("  cp + sync                %8.3f s\n", cpSync.run.seconds);
    auto row = [&](const char* what, const Best& engine, const Best& qpdf, const Best& qpdfSync) {
        if (!engine.run.ok || !qpdf.run.ok) {
            std::printf("  %-24s FAILED (engine %s, qpdf %s)\n", what, engine.run.ok ? "ok" : "failed",
                        qpdf.run.ok ? "ok" : "failed");
            return;
        }
        const double vsQpdf = engine.run.seconds / qpdf.run.seconds;
        const double vsCp = engine.run.seconds / cp.run.seconds;
        const double memory = double(engine.run.maxRssKb) / double(qpdf.run.maxRssKb);
        std::printf("  %-24s engine %8.3f s  qpdf %8.3f s  = %.3f x qpdf %s  = %.2f x cp %s\n", what,
                    engine.run.seconds, qpdf.run.seconds, vsQpdf, vsQpdf <= 0.1 ? "ok" : "ABOVE 0.1", vsCp,
                    vsCp <= 4 ? "ok" : "ABOVE 4");
        std::printf("  %-24s cpu    %8.3f s  qpdf %8.3f s  = %.3f x qpdf         = %.2f x cp\n", "",
                    engine.run.cpuSeconds, qpdf.run.cpuSeconds, engine.run.cpuSeconds / qpdf.run.cpuSeconds,
                    engine.run.cpuSeconds / std::max(cp.run.cpuSeconds, 0.001));
        if (qpdfSync.run.ok && cpSync.run.ok) {
            const double vsQpdfSync = engine.run.seconds / qpdfSync.run.seconds;
            const double vsCpSync = engine.run.seconds / cpSync.run.seconds;
            std::printf("  %-24s durable: qpdf + sync %8.3f s  = %.3f x %s  = %.2f x cp + sync %s\n", "",
                        qpdfSync.run.seconds, vsQpdfSync, vsQpdfSync <= 0.1 ? "ok" : "ABOVE 0.1", vsCpSync,
                        vsCpSync <= 4 ? "ok" : "ABOVE 4");
        }
        std::printf("  %-24s peak engine %7ld KB  qpdf %7ld KB  = %.3f x qpdf %s  read %.2f x file size\n", "",
                    engine.run.maxRssKb, qpdf.run.maxRssKb, memory, memory <= 0.5 ? "ok" : "ABOVE 0.5",
                    double(engine.run.readBytes) / size);
    };
    row("open + load + save", engineSave, qpdfSave, qpdfSaveSync);
    row("the same, encrypted", engineCrypt, qpdfCryptBest, qpdfCryptSync);
    row("stamp every page + save", engineStamp, qpdfStampBest, qpdfStampSync);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";
    // With "keep" the inputs are only written, and left for profiling.
    const bool keep = argc > 3 && std::strcmp(argv[3], "keep") == 0;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_document.XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::vector<Input> inputs = {
        {"text-1000", folder + "/text-1000.pdf"},
        {"images-100MB", folder + "/images.pdf"},
        {"pages-100000", folder + "/pages-100000.pdf"},
    };
    std::printf("rounds %d, best time of each; peak memory is ru_maxrss\n", rounds);
    WriteMark(folder + "/mark.bmp", folder + "/mark.pdf");
    for (const Input& input : inputs) {
        if (!only.empty() && only != "all" && input.name != only) continue;
        auto start = std::chrono::steady_clock::now();
        if (input.name == "text-1000") WriteTextPdf(input.path, 1000, 60);
        else if (input.name == "images-100MB") WriteImagePdf(input.path, 100);
        else WriteTextPdf(input.path, 100000, 2);
        std::printf("\n(%s written in %.2f s)", input.name.c_str(), Since(start));
        if (keep) {
            std::printf(" kept at %s\n", input.path.c_str());
            continue;
        }
        Measure(input, folder, rounds);
        unlink(input.path.c_str());
    }
    if (!keep) {
        unlink((folder + "/mark.bmp").c_str());
        unlink((folder + "/mark.pdf").c_str());
        rmdir(folder.c_str());
    }
    return 0;
}
