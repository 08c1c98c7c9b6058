// A file that opens is also saved: every file of the shared corpus of public
// test files (many damaged on purpose) is opened as a document, its pages are
// loaded and stamped with a mark image (as the converter does), and it is
// saved plain and encrypted, or it fails with a clean result code. What qpdf does with the same file is the measure: a file qpdf rewrites
// is saved too (AES-encrypted files, which this engine refuses, aside), the
// saved file passes "qpdf --check" wherever qpdf's own rewrite does, and the
// page count is qpdf's.
//
// By default a handful of files (damaged tables, object streams, direct and
// hidden catalogs) run; LUMETRA_CORPUS=all runs the whole corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "kx_document.h"
#include "test_support.h"

using testsupport::ProcessResult;
using testsupport::RunProcess;

namespace {

std::string CorpusDir() { return testsupport::SourceDir() + "/../shared/corpus/qpdf/"; }

// Every outside tool runs under a time limit: some readers hang on some of
// these files.
ProcessResult RunLimited(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {"timeout", "120"});
    return RunProcess(argv);
}

// qpdf's exit codes: 0 clean, 3 warnings only, 2 errors.
bool QpdfPassed(int code) { return code == 0 || code == 3; }

// The files of the default run: damaged tables and objects, dangling
// references, object streams written without white space, catalogs that only
// an object stream or the trailer holds, encrypted files with bytes before the
// header, AES files, and a few plain ones.
const std::vector<std::string>& DefaultFiles()
{
    static const std::vector<std::string> files = {
        "dangling-refs.pdf",        "bad25.pdf",           "no-space-compressed-object.pdf",
        "11-pages.pdf",             "good13.pdf",          "leading-junk.pdf",
        "issue-120.pdf",            "issue-117.pdf",       "object-stream-self-ref.pdf",
        "issue-143.pdf",            "bad5.pdf",            "linearized-and-warnings.pdf",
        "xref-compressed-in-compressed.pdf", "V4.pdf",     "indirect-r-arg.pdf",
        "bad27.pdf",                "append-xref-loop.pdf", "bad-direct-root.pdf",
    };
    return files;
}

std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    const char* all = std::getenv("LUMETRA_CORPUS");
    if (all && std::string(all) == "all") {
        for (const auto& entry : std::filesystem::directory_iterator(CorpusDir()))
            if (entry.path().extension() == ".pdf") files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }
    for (const std::string& name : DefaultFiles())
        if (testsupport::FileExists(CorpusDir() + name)) files.push_back(name);
    return files;
}

// What qpdf makes of one input.
struct QpdfView {
    bool rewrites = false;   // "qpdf in out" wrote a file
    bool rewriteChecks = false;  // and that file passes "qpdf --check"
    bool aes = false;        // encrypted with /V 4 or 5
    int pages = -1;          // "--show-npages", -1 when it fails
};

QpdfView AskQpdf(const std::string& path, const std::string& scratch)
{
    QpdfView view;
    const ProcessResult rewrite = RunLimited({"qpdf", path, scratch});
    view.rewrites = QpdfPassed(rewrite.exitCode);
    if (view.rewrites) view.rewriteChecks = QpdfPassed(RunLimited({"qpdf", "--check", scratch}).exitCode);
    const ProcessResult pages = RunLimited({"qpdf", "--show-npages", path});
    if (QpdfPassed(pages.exitCode) && !pages.out.empty()) view.pages = std::atoi(pages.out.c_str());
    const ProcessResult encryption = RunLimited({"qpdf", "--show-encryption", path});
    view.aes = encryption.out.find("R = 4") != std::string::npos || encryption.out.find("R = 5") != std::string::npos ||
               encryption.out.find("R = 6") != std::string::npos;
    std::remove(scratch.c_str());
    return view;
}

// What the engine makes of it.
struct EngineView {
    int open = 0;        // Open's result
    int loadPages = 0;   // LoadPages's result
    int stamp = 0;       // AddImage's result, else the first StampImage that failed
    int pages = -1;      // the page count
    int plain = 1;       // Save's result (1: not tried)
    int encrypted = 1;   // Save's result after SetEncryption
    bool plainChecks = false;
    bool encryptedChecks = false;
    std::string checkOutput;
};

bool CleanCode(int code) { return code <= 0 && code >= Kx_ResultPermission; }

// Adds the mark image and stamps it on every page the way the converter
// does: half its pixel size, fully opaque, bottom right, 20 pt in.
int StampEveryPage(Kx_Document* document, const std::string& mark)
{
    Kx_ImageInfo info{};
    if (Kx_GetImageInfo(mark.c_str(), &info) != 0) return Kx_ResultError;
    int num = 0, gen = 0;
    char name[Kx_StampNameSize] = {};
    if (int result = document->AddImage(mark.c_str(), &num, &gen, name)) return result;
    int first = Kx_ResultOk;
    for (int i = 0; i < document->count; ++i) {
        const int result =
            document->GetPage(i)->StampImage(num, gen, name, info.width / 2.0, info.height / 2.0, 1.0, 9, 20.0, 20.0);
        if (first == Kx_ResultOk) first = result;
    }
    return first;
}

// Opens, loads pages and stamps them; the document stays open on success.
int OpenAndLoad(Kx_Document* document, const std::string& path, const std::string& mark, EngineView* view)
{
    view->open = document->Open(path.c_str(), -1, "");
    if (view->open != Kx_ResultOk) return view->open;
    view->loadPages = document->LoadPages();
    if (view->loadPages == Kx_ResultOk) view->pages = document->GetPageCount();
    if (view->loadPages == Kx_ResultOk) view->stamp = StampEveryPage(document, mark);
    return Kx_ResultOk;
}

EngineView RunEngine(const std::string& path, const std::string& mark, const std::string& plainOut,
                     const std::string& encryptedOut)
{
    EngineView view;
    {
        Kx_Document document;
        if (OpenAndLoad(&document, path, mark, &view) != Kx_ResultOk) return view;
        view.plain = document.Save(plainOut.c_str(), 0);
    }
    {
        Kx_Document document;
        EngineView again;
        if (OpenAndLoad(&document, path, mark, &again) == Kx_ResultOk) {
            view.encrypted = document.SetEncryption("user", "owner", -4);
            if (view.encrypted == Kx_ResultOk) view.encrypted = document.Save(encryptedOut.c_str(), 0);
        }
    }
    if (view.plain == Kx_ResultOk) {
        const ProcessResult check = RunLimited({"qpdf", "--check", plainOut});
        view.plainChecks = QpdfPassed(check.exitCode);
        if (!view.plainChecks) view.checkOutput = check.out + check.err;
    }
    if (view.encrypted == Kx_ResultOk) {
        const ProcessResult check = RunLimited({"qpdf", "--check", "--password=user", encryptedOut});
        view.encryptedChecks = QpdfPassed(check.exitCode);
        if (!view.encryptedChecks) view.checkOutput += check.out + check.err;
    }
    return view;
}

// Files qpdf rewrites only because its parser repairs dictionaries (it
// inserts made-up keys for stray values): here they fail with a syntax error.
const std::map<std::string, std::string>& UnreadableFiles()
{
    static const std::map<std::string, std::string> files = {
        {"bad-direct-root.pdf", "no header or table; the trailer that holds the direct /Root is cut by stray bytes"},
        {"fuzz-16214.pdf", "the catalog's dictionary holds a value without a key"},
        {"inspect.pdf", "no table; the trailer's direct /Root is full of control bytes"},
        {"issue-143.pdf", "no catalog anywhere: qpdf writes an empty dictionary as the root"},
    };
    return files;
}

// Files whose page count differs from qpdf's, with the reason.
const std::map<std::string, std::string>& PageCountDifferences()
{
    static const std::map<std::string, std::string> differences = {
        {"indirect-r-arg.pdf", "the catalog's dictionary holds a stray \"0 R\": no catalog, no pages"},
        {"no-pages-types.pdf", "the page tree node has no /Type /Pages, and such a node is skipped"},
    };
    return differences;
}

TEST(CorpusSave, EveryFileSavesOrFailsCleanly)
{
    if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("timeout") || !testsupport::HaveTool("convert"))
        GTEST_SKIP() << "needs qpdf, timeout and convert";
    const std::vector<std::string> files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
    testsupport::TempDir dir;
    // A mark with a transparent colour, so that it also gets a soft mask.
    const std::string mark = dir.file("mark.gif");
    ASSERT_EQ(RunProcess({"convert", "-size", "40x20", "xc:red", "-fill", "blue", "-draw", "rectangle 0,0 9,9",
                          "-transparent", "blue", mark})
                  .exitCode,
              0);

    // qpdf's view of every file, asked for by a few workers at a time.
    const size_t kWorkers = 4;
    std::vector<QpdfView> qpdf(files.size());
    std::vector<std::future<void>> workers;
    for (size_t worker = 0; worker < kWorkers; ++worker)
        workers.push_back(std::async(std::launch::async, [&, worker] {
            const std::string scratch = dir.file("qpdf-" + std::to_string(worker) + ".pdf");
            for (size_t i = worker; i < files.size(); i += kWorkers) qpdf[i] = AskQpdf(CorpusDir() + files[i], scratch);
        }));
    for (std::future<void>& done : workers) done.get();

    enginetest::WarningCapture quiet;
    int opened = 0, saved = 0, encrypted = 0, checked = 0, samePages = 0, stampFailed = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i];
        const EngineView ours =
            RunEngine(CorpusDir() + name, mark, dir.file("plain.pdf"), dir.file("encrypted.pdf"));
        const QpdfView& theirs = qpdf[i];
        std::printf("corpus-save: %-50s open %d pages %d/%d save %d enc %d check %d/%d qpdf %d/%d stamp %d\n",
                    name.c_str(), ours.open, ours.pages, theirs.pages, ours.plain, ours.encrypted, ours.plainChecks,
                    ours.encryptedChecks, theirs.rewrites, theirs.rewriteChecks, ours.stamp);
        EXPECT_TRUE(CleanCode(ours.open) && CleanCode(ours.loadPages) && CleanCode(ours.stamp)) << name;
        stampFailed += ours.stamp != Kx_ResultOk;
        EXPECT_TRUE(ours.plain == 1 || CleanCode(ours.plain)) << name;
        EXPECT_TRUE(ours.encrypted == 1 || CleanCode(ours.encrypted)) << name;
        opened += ours.open == Kx_ResultOk;
        saved += ours.plain == Kx_ResultOk;
        encrypted += ours.encrypted == Kx_ResultOk;

        if (UnreadableFiles().count(name)) {
            EXPECT_EQ(ours.open, Kx_ResultSyntax) << name;
        } else if (theirs.rewrites && !theirs.aes) {
            EXPECT_EQ(ours.open, Kx_ResultOk) << name;
            EXPECT_EQ(ours.plain, Kx_ResultOk) << name;
            EXPECT_EQ(ours.encrypted, Kx_ResultOk) << name;
        }
        if (theirs.aes) EXPECT_EQ(ours.open, Kx_ResultUnsupportedEncryption) << name;
        if (theirs.rewriteChecks && ours.plain == Kx_ResultOk) {
            EXPECT_TRUE(ours.plainChecks && ours.encryptedChecks) << name << "\n" << ours.checkOutput;
            checked += ours.plainChecks && ours.encryptedChecks;
        }
        if (theirs.pages >= 0 && ours.open == Kx_ResultOk) {
            const bool same = ours.pages == theirs.pages;
            samePages += same;
            if (!PageCountDifferences().count(name))
                EXPECT_EQ(ours.pages, theirs.pages) << name;
        }
    }
    std::printf("corpus-save: %zu files, %d open, %d saved, %d saved encrypted, %d pass qpdf --check, "
                "%d have qpdf's page count, %d with a page the stamp refused\n",
                files.size(), opened, saved, encrypted, checked, samePages, stampFailed);
}

}  // namespace
