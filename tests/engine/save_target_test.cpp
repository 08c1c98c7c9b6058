// Where a save writes: through a temporary file beside the target, renamed
// over it only when complete. A failed save leaves the target byte for byte
// and no stray file; the header version follows what the document needs.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "kx_document.h"
#include "load_fixtures.h"
#include "save_test_util.h"
#include "test_support.h"

using testsupport::FileSizeLimit;
using testsupport::Listing;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The small hand-written document (version 1.3, no /ID) in `dir`/in.pdf.
std::string SmallInput(const TempDir& dir)
{
    loadtest::PdfWriter pdf = loadtest::SmallDocument();
    pdf.bytes.replace(0, 8, "%PDF-1.3");
    pdf.StartXref(pdf.ClassicAll(6, "/Root 1 0 R /Info 5 0 R"));
    WriteFile(dir.file("in.pdf"), pdf.bytes);
    return dir.file("in.pdf");
}

TEST(SaveTarget, FailedWriteLeavesTheTargetAndNoTemporaryFile)
{
    TempDir dir;
    const std::string in = SmallInput(dir);
    const std::string target = dir.file("out.pdf");
    const std::string precious = "the previous file, which must survive\n";
    WriteFile(target, precious);
    const std::set<std::string> before = Listing(dir.path());

    Kx_Document doc;
    ASSERT_EQ(doc.Open(in.c_str(), -1, ""), 0);
    ASSERT_EQ(doc.LoadPages(), 0);
    {
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.ok());
        EXPECT_EQ(doc.Save(target.c_str(), 0), Kx_ResultIoError);
    }
    EXPECT_EQ(ReadFile(target), precious);
    EXPECT_EQ(Listing(dir.path()), before);

    // The same document saves once the writes go through.
    ASSERT_EQ(doc.Save(target.c_str(), 0), 0);
    EXPECT_EQ(ReadFile(target).rfind("%PDF-1.3\n", 0), 0u);
    EXPECT_EQ(Listing(dir.path()), before);
}

TEST(SaveTarget, UnwritableFoldersAnswerIoErrorAndChangeNothing)
{
    TempDir dir;
    const std::string in = SmallInput(dir);
    Kx_Document doc;
    ASSERT_EQ(doc.Open(in.c_str(), -1, ""), 0);
    ASSERT_EQ(doc.SetEncryption("u", "o", -4), 0);
    const int entries = doc.xref->len;
    const std::set<std::string> before = Listing(dir.path());
    // A folder that does not exist, and one no process may create files in
    // (root included).
    for (const std::string target : {dir.file("missing/out.pdf"), std::string("/proc/lumetra-out.pdf")}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(doc.Save(target.c_str(), 0), Kx_ResultIoError);
        EXPECT_FALSE(testsupport::FileExists(target));
    }
    EXPECT_EQ(Listing(dir.path()), before);
    EXPECT_EQ(doc.xref->len, entries);  // no encryption dictionary was added
    ASSERT_EQ(doc.Save(dir.file("out.pdf").c_str(), 0), 0);
}

TEST(SaveTarget, ReplacesTheFileALinkNamesAndWritesDevicesDirectly)
{
    TempDir dir;
    const std::string in = SmallInput(dir);
    Kx_Document doc;
    ASSERT_EQ(doc.Open(in.c_str(), -1, ""), 0);

    // The target's permission bits are kept.
    WriteFile(dir.file("kept.pdf"), "old");
    ASSERT_EQ(chmod(dir.file("kept.pdf").c_str(), 0640), 0);
    ASSERT_EQ(doc.Save(dir.file("kept.pdf").c_str(), 0), 0);
    struct stat info {};
    ASSERT_EQ(stat(dir.file("kept.pdf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A link stays a link; the file it names gets the document.
    ASSERT_EQ(symlink("kept.pdf", dir.file("link.pdf").c_str()), 0);
    WriteFile(dir.file("kept.pdf"), "old");
    ASSERT_EQ(doc.Save(dir.file("link.pdf").c_str(), 0), 0);
    ASSERT_EQ(lstat(dir.file("link.pdf").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadFile(dir.file("kept.pdf")).rfind("%PDF-", 0), 0u);

    // A device is written, never replaced by a file.
    ASSERT_EQ(doc.Save("/dev/null", 0), 0);
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"in.pdf", "kept.pdf", "link.pdf"}));
}

TEST(SaveTarget, HeaderVersionFollowsWhatTheDocumentUses)
{
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "convert is missing";
    TempDir dir;
    const std::string in = SmallInput(dir);
    ASSERT_EQ(testsupport::RunProcess({"convert", "-size", "2x2", "xc:red", dir.file("m.gif")}).exitCode, 0);
    ASSERT_EQ(testsupport::RunProcess({"convert", "-size", "2x2", "xc:red", dir.file("m.jpg")}).exitCode, 0);
    struct Case {
        const char* name;
        bool encrypt;
        const char* image;  // added (and stamped when `stamp`)
        bool stamp;
        const char* header;
    };
    const Case cases[] = {
        {"plain", false, nullptr, false, "%PDF-1.3\n"},
        {"encrypted", true, nullptr, false, "%PDF-1.4\n"},          // a 128-bit key
        {"soft mask", false, "m.gif", false, "%PDF-1.4\n"},         // an /SMask
        {"jpeg only", false, "m.jpg", false, "%PDF-1.3\n"},         // nothing new
        {"stamped", false, "m.jpg", true, "%PDF-1.4\n"},            // an ExtGState with /ca
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kx_Document doc;
        ASSERT_EQ(doc.Open(in.c_str(), -1, ""), 0);
        ASSERT_EQ(doc.LoadPages(), 0);
        if (c.image) {
            int num = 0, gen = 0;
            char name[Kx_StampNameSize] = {};
            ASSERT_EQ(doc.AddImage(dir.file(c.image).c_str(), &num, &gen, name), 0);
            if (c.stamp) ASSERT_EQ(doc.GetPage(0)->StampImage(num, gen, name, 1, 1, 1, 9, 20, 20), 0);
        }
        if (c.encrypt) ASSERT_EQ(doc.SetEncryption("u", "o", -4), 0);
        const std::string out = dir.file(std::string(c.name) + ".pdf");
        ASSERT_EQ(doc.Save(out.c_str(), 0), 0);
        EXPECT_EQ(ReadFile(out).substr(0, 9), c.header);
        if (loadtest::HaveQpdf()) {
            const loadtest::QpdfResult check = loadtest::Qpdf({"--check", "--password=u", out});
            EXPECT_EQ(check.code, 0) << check.out << check.err;
        }
    }
}

}  // namespace
