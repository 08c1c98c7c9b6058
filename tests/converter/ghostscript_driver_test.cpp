// The Ghostscript driver with the real Ghostscript library: arguments,
// the sequence of interpreter calls, blocks and message pumps, and the PDF
// it leaves at the target path (checked with qpdf and pdfinfo).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GhostscriptDriver.h"
#include "VemoConverterApp.h"
#include "VemoConverterDlg.h"
#include "ghostscript_test_support.h"
#include "test_support.h"

using testsupport::FileExists;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const std::vector<std::string> kInstanceEnd = {"run_string_end", "exit", "delete_instance"};

class GhostscriptDriverTest : public ::testing::Test {
protected:
    // SetUp points both Ghostscript folder globals into the test's own temporary folder and
    // installs the trace before any interpreter call, so every call a test makes is recorded.
    void SetUp() override
    {
        // Ghostscript finds its own resources when these name nothing; the
        // product set-up is exercised by the Korean font tests.
        g_gsLibPath = (dir_.path() + "/lib").c_str();
        g_gsFontPath = (dir_.path() + "/gs/fonts").c_str();
        SetGhostscriptTrace(&trace_);
    }
    // TearDown detaches the trace before the fixture's trace_ goes away. It also checks that each
    // test either finished its feed or failed its start, since both tear the instance down and
    // clear g_gsInstance.
    void TearDown() override
    {
        SetGhostscriptTrace(nullptr);
        EXPECT_EQ(g_gsInstance, nullptr) << "an instance outlived its document";
    }

    // StartGhostscript then FeedGhostscript, as the run calls them.
    int Convert(const std::string& psPath, const std::string& pdfPath)
    {
        // The result of StartGhostscript is ignored here. The feed's result is returned, and the
        // tests below show it is 1 whenever the file could be read, even after a failed start, and
        // 0 when the file is missing.
        dialog_.StartGhostscript(pdfPath.c_str());
        return dialog_.FeedGhostscript(psPath.c_str(), pdfPath.c_str());
    }

    std::string WritePostScript(const std::string& name, const std::string& bytes)
    {
        // The file is placed in the test's temporary folder, and the full path is returned for the
        // feed.
        std::string path = dir_.file(name);
        WriteFile(path, bytes);
        return path;
    }

    long Count(const std::string& event) const
    {
        // Counts exact matches of one event name; std::count gives a difference type, which is
        // returned as long.
        return std::count(trace_.events.begin(), trace_.events.end(), event);
    }

    // The events after the last "pump".
    std::vector<std::string> EventsAfterLastPump() const
    {
        // A reverse find gives the last "pump". Its base() points just past that pump, so the
        // range starts after it. For example, {..., "pump", "run_string_end", "exit",
        // "delete_instance"} yields the last three. With no pump at all, rend().base() is begin()
        // and the whole trace is returned.
        auto last = std::find(trace_.events.rbegin(), trace_.events.rend(), "pump");
        return std::vector<std::string>(last.base(), trace_.events.end());
    }

    TempDir dir_;
    // Tests reset the record by assigning a fresh GhostscriptTrace to this same object, so the
    // address given to SetGhostscriptTrace stays the one being filled.
    GhostscriptTrace trace_;
    CVemoConverterDlg dialog_;
};

// ASSERTs here return only from this helper. The page size is checked as a prefix (rfind at 0), so
// any text pdfinfo prints after the points does not matter.
void ExpectValidPdf(const std::string& pdf, int pages, const std::string& pageSize)
{
    ASSERT_TRUE(FileExists(pdf)) << pdf;
    auto check = RunProcess({"qpdf", "--check", pdf});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    auto info = RunProcess({"pdfinfo", pdf});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(gstest::InfoField(info.out, "Pages"), std::to_string(pages));
    EXPECT_EQ(gstest::InfoField(info.out, "Page size").rfind(pageSize, 0), 0u)
        << gstest::InfoField(info.out, "Page size");
}

TEST_F(GhostscriptDriverTest, PostScriptBecomesPdfWithItsPages)
{
    std::string ps = WritePostScript("job.tmp", gstest::PagesPostScript(3, 300, 200));
    std::string pdf = dir_.file("job.doc.pdf");

    // A successful start returns 0 and leaves a live instance; the feed then ends that instance
    // itself.
    ASSERT_EQ(dialog_.StartGhostscript(pdf.c_str()), 0);
    EXPECT_NE(g_gsInstance, nullptr);
    EXPECT_EQ(dialog_.FeedGhostscript(ps.c_str(), pdf.c_str()), 1);
    EXPECT_EQ(g_gsInstance, nullptr);

    ExpectValidPdf(pdf, 3, "300 x 200 pts");

    // One instance, started, fed one block, ended, in this order.
    std::vector<std::string> expected = {"new_instance",     "set_stdio",           "set_poll",
                                         "init_with_args",   "run_string_begin",    "pump",
                                         "run_string_continue", "pump",             "run_string_end",
                                         "exit",             "delete_instance"};
    // The body is under 65535 bytes, so there is a single run_string_continue. There is a pump
    // before it, after the first read, and another after the final empty read, which comes before
    // run_string_end.
    EXPECT_EQ(trace_.events, expected);
    // blockCodes holds one code per run_string_continue.
    ASSERT_EQ(trace_.blockCodes.size(), 1u);
    // Between blocks Ghostscript asks for more input; that is no failure.
    EXPECT_TRUE(trace_.blockCodes[0] == 0 || trace_.blockCodes[0] == -106) << trace_.blockCodes[0];
}

TEST_F(GhostscriptDriverTest, ArgumentVectorHoldsTheNineArguments)
{
    std::string ps = WritePostScript("job.tmp", gstest::PagesPostScript(1, 200, 200));
    std::string pdf = dir_.file("out.pdf");
    Convert(ps, pdf);

    // The -I entry joins the library and font folders with ':'. The resource folder comes from the
    // font folder: its final "fonts" becomes "Resource/".
    std::vector<std::string> expected = {
        "Lumetra",
        "-I" + dir_.path() + "/lib:" + dir_.path() + "/gs/fonts",
        "-dNOPAUSE",
        "-sOutputFile=" + pdf,
        "-sGenericResourceDir=" + dir_.path() + "/gs/Resource/",
        "-dAutoRotatePages=/All",
        "-sDEVICE=pdfwrite",
        "-dPDFSETTINGS=/printer",
        "-dEmbedAllFonts=true",
    };
    EXPECT_EQ(trace_.arguments, expected);
}

// Each case gives the two Ghostscript folders, the target path, and the expected arguments at
// indexes 1, 3 and 4, which are the only ones that depend on these inputs.
struct ArgumentCase {
    const char* what;
    const char* libPath;
    const char* fontPath;
    const char* pdfPath;
    const char* includeArg;
    const char* outputArg;
    const char* resourceArg;
};

TEST(GhostscriptArguments, FormattedArguments)
{
    // In these cases, a final path component spelled exactly "fonts" is replaced by "Resource/",
    // and any other font folder, including "" and "Fonts", is used unchanged. Each '%' in the
    // target is doubled, so "100%" becomes "100%%" and "%%d" becomes "%%%%d", because Ghostscript
    // reads % in OutputFile as a page-number format. A target not starting with '/' gets "./" in
    // front, so "|..." is not opened as a pipe and "-" is not standard output.
    const ArgumentCase cases[] = {
        {"plain", "/gs/lib", "/gs/fonts", "/out/a.doc.pdf", "-I/gs/lib:/gs/fonts",
         "-sOutputFile=/out/a.doc.pdf", "-sGenericResourceDir=/gs/Resource/"},
        {"percent doubled", "/l", "/f/fonts", "/out/100%/a.pdf", "-I/l:/f/fonts",
         "-sOutputFile=/out/100%%/a.pdf", "-sGenericResourceDir=/f/Resource/"},
        {"double percent", "/l", "/f/fonts", "/o/%%d.pdf", "-I/l:/f/fonts",
         "-sOutputFile=/o/%%%%d.pdf", "-sGenericResourceDir=/f/Resource/"},
        {"font folder without fonts", "/l", "/opt/typefaces", "/o.pdf", "-I/l:/opt/typefaces",
         "-sOutputFile=/o.pdf", "-sGenericResourceDir=/opt/typefaces"},
        {"fonts is case-sensitive", "/l", "/gs/Fonts", "/o.pdf", "-I/l:/gs/Fonts",
         "-sOutputFile=/o.pdf", "-sGenericResourceDir=/gs/Fonts"},
        {"parent folder holding fonts kept", "/l", "/srv/myfonts/gs/fonts", "/o.pdf",
         "-I/l:/srv/myfonts/gs/fonts", "-sOutputFile=/o.pdf",
         "-sGenericResourceDir=/srv/myfonts/gs/Resource/"},
        {"empty folders", "", "", "/o.pdf", "-I:", "-sOutputFile=/o.pdf",
         "-sGenericResourceDir="},
        {"relative pipe-like target stays a file", "/l", "/f", "|rm x.pdf", "-I/l:/f",
         "-sOutputFile=./|rm x.pdf", "-sGenericResourceDir=/f"},
        {"relative dash target stays a file", "/l", "/f", "-", "-I/l:/f", "-sOutputFile=./-",
         "-sGenericResourceDir=/f"},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = BuildGhostscriptArguments(c.libPath, c.fontPath, c.pdfPath);
        // The size is asserted first so that the indexing below stays in range.
        ASSERT_EQ(args.size(), 9u);
        EXPECT_EQ(args[1], c.includeArg);
        EXPECT_EQ(args[3], c.outputArg);
        EXPECT_EQ(args[4], c.resourceArg);
    }

    // Nothing is cut short, however long the path.
    std::string longPath = "/" + std::string(600, 'p') + "%.pdf";
    std::vector<std::string> args = BuildGhostscriptArguments("/l", "/f", longPath.c_str());
    // The 600-character stem is kept whole, and the trailing single '%' is still doubled.
    EXPECT_EQ(args[3], "-sOutputFile=/" + std::string(600, 'p') + "%%.pdf");
}

TEST_F(GhostscriptDriverTest, PercentInTargetPathReachesTheExactFile)
{
    std::string folder = dir_.file("100%");
    ASSERT_EQ(RunProcess({"mkdir", folder}).exitCode, 0);
    std::string ps = WritePostScript("job.tmp", gstest::PagesPostScript(2, 200, 300));
    // The folder and the file name both hold percents. The expected argument doubles each one:
    // "100%%" and "a%%%%b%%d".
    std::string pdf = folder + "/a%%b%d.pdf";

    EXPECT_EQ(Convert(ps, pdf), 1);

    EXPECT_EQ(trace_.arguments.at(3), "-sOutputFile=" + dir_.path() + "/100%%/a%%%%b%%d.pdf");
    ExpectValidPdf(pdf, 2, "200 x 300 pts");
    // Nothing else was written beside it (no page-numbered names).
    auto listing = RunProcess({"ls", "-A", folder});
    EXPECT_EQ(listing.out, "a%%b%d.pdf\n");
}

TEST_F(GhostscriptDriverTest, RelativePipeLikeTargetIsWrittenAsAFile)
{
    std::string ps = WritePostScript("job.tmp", gstest::PagesPostScript(1, 100, 100));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // The working directory is the temporary folder during the conversion, so the relative target
    // lands there. It is restored before the result is checked, so a failing expectation does not
    // leave the process in that folder.
    int result = Convert(ps, "|touch piped");
    ASSERT_EQ(chdir(cwd), 0);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(trace_.arguments.at(3), "-sOutputFile=./|touch piped");
    // If the target were run as a pipe, the shell would create "piped"; with the "./" prefix,
    // Ghostscript writes a file literally named "|touch piped".
    EXPECT_FALSE(FileExists(dir_.file("piped"))) << "the target path ran a command";
    ExpectValidPdf(dir_.file("|touch piped"), 1, "100 x 100 pts");
}

TEST_F(GhostscriptDriverTest, PumpsOnceAfterEveryReadIncludingTheLastEmptyOne)
{
    struct SizeCase {
        std::size_t bytes;
        std::vector<std::size_t> blocks;
    };
    // Blocks hold at most 65535 bytes. For example, 65536 bytes split into 65535 and 1, and 0
    // bytes give no block at all.
    const SizeCase cases[] = {
        {0, {}},
        {100, {100}},
        {65535, {65535}},
        {65536, {65535, 1}},
        {3 * 65535 + 10, {65535, 65535, 65535, 10}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The record is reset per case so the counts below cover this case alone.
        trace_ = GhostscriptTrace();
        // PaddedTo never shortens its input, so the empty case is built directly instead.
        std::string body =
            c.bytes == 0 ? "" : gstest::PaddedTo("%!PS\n<< /PageSize [100 100] >> setpagedevice showpage\n", c.bytes);
        ASSERT_EQ(body.size(), c.bytes);
        std::string ps = WritePostScript("sized.tmp", body);
        std::string pdf = dir_.file("sized.pdf");

        EXPECT_EQ(Convert(ps, pdf), 1);

        EXPECT_EQ(trace_.blockLengths, c.blocks);
        // There is one pump per block plus one for the final read that returns nothing. For
        // example, 65536 bytes give two blocks and three pumps.
        EXPECT_EQ(Count("pump"), static_cast<long>(c.blocks.size() + 1));
        // Every block follows a pump; the instance ends after the final one.
        for (std::size_t i = 0; i + 1 < trace_.events.size(); ++i) {
            if (trace_.events[i + 1] == "run_string_continue") {
                EXPECT_EQ(trace_.events[i], "pump") << "at event " << i;
            }
        }
        EXPECT_EQ(EventsAfterLastPump(), kInstanceEnd);
    }
}

TEST_F(GhostscriptDriverTest, EmptyFileHandsNothingOverAndEndsTheInstance)
{
    std::string ps = WritePostScript("empty.tmp", "");
    std::string pdf = dir_.file("empty.pdf");
    ASSERT_EQ(dialog_.StartGhostscript(pdf.c_str()), 0);
    // Clearing after the start leaves only the feed's own calls in the record.
    trace_.events.clear();

    EXPECT_EQ(dialog_.FeedGhostscript(ps.c_str(), pdf.c_str()), 1);

    // The single empty read still pumps; no block is handed over, and the instance is then ended.
    std::vector<std::string> expected = {"pump", "run_string_end", "exit", "delete_instance"};
    EXPECT_EQ(trace_.events, expected);
    EXPECT_TRUE(trace_.blockLengths.empty());
}

TEST_F(GhostscriptDriverTest, MissingFileEndsTheInstanceAndTheNextDocumentGetsAFreshOne)
{
    std::string pdf1 = dir_.file("first.pdf");
    ASSERT_EQ(dialog_.StartGhostscript(pdf1.c_str()), 0);
    // A missing file returns 0 without any read, so nothing pumps, but the instance is still torn
    // down.
    EXPECT_EQ(dialog_.FeedGhostscript(dir_.file("missing.tmp").c_str(), pdf1.c_str()), 0);
    EXPECT_EQ(g_gsInstance, nullptr);
    EXPECT_EQ(Count("pump"), 0);
    // The start already recorded more than three events, so end() - 3 stays inside the vector.
    EXPECT_EQ(std::vector<std::string>(trace_.events.end() - 3, trace_.events.end()), kInstanceEnd);

    std::string ps = WritePostScript("second.tmp", gstest::PagesPostScript(1, 150, 150));
    std::string pdf2 = dir_.file("second.pdf");
    // A fresh record, so the counts show that the second document created its own instance.
    trace_ = GhostscriptTrace();
    EXPECT_EQ(Convert(ps, pdf2), 1);
    EXPECT_EQ(Count("new_instance"), 1);
    EXPECT_EQ(Count("init_with_args"), 1);
    ExpectValidPdf(pdf2, 1, "150 x 150 pts");
}

TEST_F(GhostscriptDriverTest, TwoDocumentsInARowEachGetTheirOwnInstance)
{
    std::string ps1 = WritePostScript("a.tmp", gstest::PagesPostScript(1, 100, 200));
    std::string ps2 = WritePostScript("b.tmp", gstest::PagesPostScript(4, 200, 100));
    std::string pdf1 = dir_.file("a.pdf");
    std::string pdf2 = dir_.file("b.pdf");

    EXPECT_EQ(Convert(ps1, pdf1), 1);
    // Each initialisation overwrites the recorded arguments, so they show the target of the latest
    // document.
    EXPECT_EQ(trace_.arguments.at(3), "-sOutputFile=" + pdf1);
    EXPECT_EQ(Convert(ps2, pdf2), 1);
    EXPECT_EQ(trace_.arguments.at(3), "-sOutputFile=" + pdf2);

    EXPECT_EQ(Count("new_instance"), 2);
    EXPECT_EQ(Count("delete_instance"), 2);
    // The first instance was gone before the second was created.
    auto firstDelete = std::find(trace_.events.begin(), trace_.events.end(), "delete_instance");
    // The search starts after the first event, which is the first document's new_instance, so it
    // finds the second one.
    auto secondNew = std::find(trace_.events.begin() + 1, trace_.events.end(), "new_instance");
    EXPECT_LT(firstDelete, secondNew);
    ExpectValidPdf(pdf1, 1, "100 x 200 pts");
    ExpectValidPdf(pdf2, 4, "200 x 100 pts");
}

TEST_F(GhostscriptDriverTest, StartWhileAnInstanceExistsDoesNothing)
{
    std::string pdf = dir_.file("x.pdf");
    ASSERT_EQ(dialog_.StartGhostscript(pdf.c_str()), 0);
    void* instance = g_gsInstance;
    // A second start while an instance exists returns 0 and keeps the first instance, and with it
    // the first target. That is why other.pdf never appears.
    EXPECT_EQ(dialog_.StartGhostscript(dir_.file("other.pdf").c_str()), 0);
    EXPECT_EQ(g_gsInstance, instance);
    EXPECT_EQ(Count("new_instance"), 1);

    std::string ps = WritePostScript("x.tmp", gstest::PagesPostScript(1, 120, 120));
    EXPECT_EQ(dialog_.FeedGhostscript(ps.c_str(), pdf.c_str()), 1);
    ExpectValidPdf(pdf, 1, "120 x 120 pts");
    EXPECT_FALSE(FileExists(dir_.file("other.pdf")));
}

TEST_F(GhostscriptDriverTest, FailedInitialisationEndsTheInstanceAndTheFeedHandsNothingOver)
{
    // pdfwrite opens its output while the interpreter starts.
    std::string pdf = dir_.file("no/such/folder/x.pdf");
    // A negative code is returned. After init_with_args fails, the instance is exited and deleted
    // at once, with no run_string_begin.
    int code = dialog_.StartGhostscript(pdf.c_str());
    EXPECT_LT(code, 0);
    EXPECT_EQ(g_gsInstance, nullptr);
    std::vector<std::string> expected = {"new_instance", "set_stdio", "set_poll",
                                         "init_with_args", "exit", "delete_instance"};
    EXPECT_EQ(trace_.events, expected);

    // 70000 bytes read as 65535 and 4465 bytes, then an empty read: three pumps. With no instance,
    // no block is handed over, yet the feed still returns 1.
    std::string ps = WritePostScript("x.tmp", gstest::PaddedTo(gstest::PagesPostScript(1, 100, 100), 70000));
    EXPECT_EQ(dialog_.FeedGhostscript(ps.c_str(), pdf.c_str()), 1);
    EXPECT_TRUE(trace_.blockLengths.empty());
    EXPECT_EQ(Count("pump"), 3);  // two reads with bytes, one empty
}

TEST_F(GhostscriptDriverTest, BlocksAfterAPostScriptErrorAreStillHandedOver)
{
    // The first block ends in an undefined name; the page comes later.
    std::string first = gstest::PaddedTo("%!PS\nnosuchoperator\n", 65535);
    std::string ps = WritePostScript("err.tmp", first + gstest::PagesPostScript(1, 100, 100));
    std::string pdf = dir_.file("err.pdf");

    EXPECT_EQ(Convert(ps, pdf), 1);

    ASSERT_EQ(trace_.blockCodes.size(), 2u);
    // The first block's code is an error other than the need-more-input code, and the second block
    // is still handed over.
    EXPECT_NE(trace_.blockCodes[0], 0);
    EXPECT_NE(trace_.blockCodes[0], -106);
}

TEST_F(GhostscriptDriverTest, TextOutputOfAnyLengthIsDiscarded)
{
    // About 6 MB of text on Ghostscript's standard output, then a page.
    std::string ps = WritePostScript(
        "chatty.tmp", "%!PS\n1 1 60000 { pop (" + std::string(99, 'z') + "\\n) print } for flush\n" +
                          gstest::PagesPostScript(1, 100, 100));
    std::string pdf = dir_.file("chatty.pdf");

    // Whatever reaches this process's standard output lands in a file.
    std::string captured = dir_.file("stdout.txt");
    // Pending stdio output is flushed before descriptor 1 is switched, so earlier text does not
    // land in the file. dup keeps the real standard output so it can be restored.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int sink = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(sink, 0);
    dup2(sink, STDOUT_FILENO);
    // Descriptor 1 now refers to the file, so the extra descriptor can be closed.
    close(sink);
    int result = Convert(ps, pdf);
    // Flushed again before switching back, so anything buffered during the conversion reaches the
    // file and is caught by the check below.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    EXPECT_EQ(result, 1);
    // The stdout callback received the whole text, yet the captured file stays empty, so nothing
    // was written out.
    EXPECT_GE(trace_.outputBytes, 6000000u);
    EXPECT_EQ(testsupport::ReadFile(captured), "");
    ExpectValidPdf(pdf, 1, "100 x 100 pts");
}

TEST(GhostscriptCallbacks, AnswerAsGhostscriptExpects)
{
    char buffer[8] = {'k', 'k', 'k', 'k', 'k', 'k', 'k', 'k'};
    // The stdin callback returns 0, meaning no input, and leaves the buffer untouched.
    EXPECT_EQ(gs_stdin_callback(nullptr, buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "kkkkkkkk");
    std::string text(1 << 20, 't');
    // The stdout and stderr callbacks report every byte as consumed (1 << 20 is 1048576), and the
    // poll callback returns 0, which lets the interpreter carry on.
    EXPECT_EQ(gs_stdout_callback(nullptr, text.data(), static_cast<int>(text.size())), 1 << 20);
    EXPECT_EQ(gs_stderr_callback(nullptr, text.data(), 5), 5);
    EXPECT_EQ(gs_poll_callback(nullptr), 0);
}

}  // namespace
