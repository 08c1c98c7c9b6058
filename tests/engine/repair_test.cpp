// Repair of damaged files: the table rebuilt from the objects themselves,
// stream lengths corrected, the catalog and information dictionary found, the
// free chain rebuilt, and every hostile number of a damaged file skipped.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_test_util.h"
#include "kx_load.h"
#include "load_fixtures.h"
#include "test_support.h"

using namespace loadtest;

namespace {

// rfind starting at position 0 can only match at the very start, so this is true exactly when
// `text` begins with `prefix`; an empty prefix always matches.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The file with the entries of its last table made NUL bytes.
std::string ZeroTable(std::string file) {
    // The file must end in a classic table: the +6 steps past the newline, the keyword and its own
    // newline to the subsection header line.
    size_t xref = file.rfind("\nxref\n") + 6;
    // Skipping the subsection header (such as "0 6") keeps it readable, so only the entry lines
    // are damaged.
    size_t from = file.find('\n', xref) + 1;
    size_t to = file.find("trailer", from);
    // Overwriting in place keeps the file's length, so startxref and every object offset stay
    // right and only the entries are lost.
    std::fill(file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(to), '\0');
    return file;
}

std::string WrongStartXref(std::string file) {
    // The +10 is the length of "startxref\n"; the declared offset is replaced by 5, where no table
    // starts.
    size_t at = file.rfind("startxref\n") + 10;
    file.replace(at, file.find('\n', at) - at, "5");
    return file;
}

// The content stream's /Length changed to `length`.
std::string WithLength(std::string file, int length) {
    // The trailing space keeps "/Length 17 " from matching "/Length 170"; the search relies on the
    // stream having been written with the exact size of SmallContent(), and only the first match
    // is replaced.
    std::string declared = "/Length " + std::to_string(SmallContent().size()) + " ";
    size_t at = file.find(declared);
    // A value with more digits than the original shifts every later byte, so the table's offsets
    // go stale (the 900000 case below depends on this).
    file.replace(at, declared.size(), "/Length " + std::to_string(length) + " ");
    return file;
}

// Collects (number, generation) pairs of entries of kind 'n' or 'a', in ascending number order, in
// the same form as QpdfObjects; object 0 is skipped because it heads the free chain.
std::vector<std::pair<int, int>> InUse(Kx_Xref* xref) {
    std::vector<std::pair<int, int>> objects;
    for (int num = 1; num < xref->len; ++num)
        if (xref->entries[num].kind == 'n' || xref->entries[num].kind == 'a')
            objects.emplace_back(num, xref->entries[num].gen);
    return objects;
}

// Each case is checked against qpdf's view of the same file, so the whole fixture is skipped
// without qpdf.
class RepairQpdf : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    }
    // Repairs the file and compares objects, streams and pages with qpdf.
    void ExpectRepairedLikeQpdf(const std::string& name, const std::string& bytes, bool loadFails) {
        std::string path = dir_.file(name);
        testsupport::WriteFile(path, bytes);
        // A plain load must fail exactly when the damage is expected to break it, and must fail as
        // a parse problem rather than an I/O one, since the file exists.
        Loaded loaded = LoadPath(path);
        EXPECT_EQ(loaded.error.empty(), !loadFails) << name << ": " << loaded.error;
        EXPECT_FALSE(StartsWith(loaded.error, "ioerror")) << name;
        // Whatever the plain load did, repairing the same path must succeed.
        Loaded repaired = RepairPath(path);
        ASSERT_EQ(repaired.error, "") << name;
        EXPECT_EQ(InUse(repaired.xref.get()), QpdfObjects(path)) << name;
        EXPECT_EQ(CountPages(repaired.xref.get()), QpdfPageCount(path)) << name;
        ExpectMatchesQpdf(repaired.xref.get(), path, "", false, {"Length"});
    }
    // Holds the damaged copies written by each case.
    testsupport::TempDir dir_;
};

TEST_F(RepairQpdf, DamagedHandMadeFile) {
    PdfWriter pdf = SmallDocument();
    // A classic table with /Size 6 covers objects 0 to 5, and startxref points at it, so each
    // damage below starts from a file that loads.
    pdf.StartXref(pdf.ClassicAll(6, "/Root 1 0 R /Info 5 0 R"));
    std::string file = pdf.bytes;
    ExpectRepairedLikeQpdf("zeroed.pdf", ZeroTable(file), true);
    ExpectRepairedLikeQpdf("startxref.pdf", WrongStartXref(file), true);
    // A /Length of 20 or 90 still loads without error; 900000 runs past the end of the file, and
    // its extra digits shift every later offset, so that load fails.
    ExpectRepairedLikeQpdf("short.pdf", WithLength(file, 20), false);
    ExpectRepairedLikeQpdf("long.pdf", WithLength(file, 90), false);
    ExpectRepairedLikeQpdf("beyond.pdf", WithLength(file, 900000), true);  // the offsets move too
}

TEST_F(RepairQpdf, DamagedQpdfFileOfThreePages) {
    PdfWriter pdf = SmallDocument(true);
    pdf.StartXref(pdf.ClassicAll(6, "/Root 1 0 R"));
    testsupport::WriteFile(dir_.file("one.pdf"), pdf.bytes);
    std::string one = dir_.file("one.pdf");
    // qpdf starts from an empty document and takes the page of one.pdf three times, writing a file
    // with qpdf's own layout.
    QpdfResult made = Qpdf({"--empty", "--pages", one, one, one, "--", dir_.file("three.pdf")});
    // Exit code 3 means qpdf finished with warnings, which is accepted here.
    ASSERT_TRUE(made.code == 0 || made.code == 3) << made.err;
    std::string three = testsupport::ReadFile(dir_.file("three.pdf"));
    ExpectRepairedLikeQpdf("three-zeroed.pdf", ZeroTable(three), true);
    ExpectRepairedLikeQpdf("three-startxref.pdf", WrongStartXref(three), true);
}

TEST(Repair, RebuildsTableTrailerAndCorrectedLengths) {
    PdfWriter pdf = SmallDocument();
    // SmallDocument() writes objects without a table or startxref, so opening succeeds only by
    // rebuilding the table from the objects.
    std::string file = WithLength(pdf.bytes, 17);  // no table at all, and a wrong length
    Loaded loaded = OpenBytes(file);
    ASSERT_EQ(loaded.error, "");
    Kx_Xref* xref = loaded.xref.get();
    // Five objects plus entry 0 give 6 entries.
    EXPECT_EQ(xref->len, 6);
    EXPECT_DOUBLE_EQ(xref->version, 1.4);
    // The rebuilt trailer has /Size equal to the entry count, and /Root and /Info found by
    // scanning the objects.
    ObjectPtr expected = xreftest::Parse("<< /Size 6 /Root 1 0 R /Info 5 0 R >>");
    std::string why;
    EXPECT_TRUE(SameObject(xref->trailer, expected.get(), &why)) << why;
    for (int num = 1; num <= 5; ++num) {
        EXPECT_EQ(xref->entries[num].ofs, pdf.offsets[num]) << num;
        // Only the content stream, whose /Length was wrong and had to be corrected, is recorded
        // with kind 'a'; the other objects get 'n'.
        EXPECT_EQ(xref->entries[num].kind, num == 4 ? 'a' : 'n') << num;
    }
    ObjectPtr stream = Load(xref, 4, 0);
    ASSERT_TRUE(stream);
    // The corrected length is the content size plus 1, because the data is taken up to endstream,
    // including the newline before it.
    EXPECT_EQ(Kx_ToInt(Kx_Dict::Get(stream.get(), "Length")), static_cast<int>(SmallContent().size()) + 1);
    EXPECT_EQ(StreamData(xref, 4, 0), SmallContent() + "\n");
}

TEST(Repair, FreeChainLinksTheGaps) {
    // Objects 1 to 10 except 4 and 7.
    PdfWriter pdf;
    // Objects 4 and 7 are never written, leaving two gaps below the highest number 10.
    pdf.Object(1, "<< /Type /Catalog >>");
    for (int num = 2; num <= 10; ++num)
        if (num != 4 && num != 7) pdf.Object(num, std::to_string(num));
    Loaded loaded = RepairBytes(pdf.bytes);
    ASSERT_EQ(loaded.error, "");
    const Kx_XrefEntry* entries = loaded.xref->entries;
    // The highest object number, 10, plus one.
    EXPECT_EQ(loaded.xref->len, 11);
    EXPECT_EQ(entries[0].kind, 'f');
    EXPECT_EQ(entries[0].gen, 65535);
    // Entry 0 heads the free chain with generation 65535, and its offset field names the first
    // free number, 4; 4 links to 7, and 7 ends the chain with 0, so gaps are linked in ascending
    // order.
    EXPECT_EQ(entries[0].ofs, 4);
    EXPECT_EQ(entries[4].ofs, 7);
    EXPECT_EQ(entries[7].ofs, 0);
    // Rebuilt free entries get generation 1.
    EXPECT_EQ(entries[4].gen, 1);
    EXPECT_EQ(entries[7].gen, 1);
    EXPECT_EQ(entries[10].kind, 'n');
}

TEST(Repair, LaterVersionOfAnObjectWins) {
    // Object 4 first with a wrong /Length (corrected, so cached), then again
    // with a right one: the later record takes the entry and nothing of the
    // earlier one stays.
    PdfWriter pdf = SmallDocument();
    std::string file = WithLength(pdf.bytes, 3);
    // With an empty header, the writer starts from the damaged file's bytes, so the objects below
    // are appended after the originals and their offsets are recorded.
    PdfWriter update("");
    update.bytes = file;
    update.Stream(4, "", "0 0 m 1 1 l S");
    update.Object(5, "<< /Producer (p) /Creator (c) /Title (newer) >>");
    Loaded loaded = RepairBytes(update.bytes);
    ASSERT_EQ(loaded.error, "");
    Kx_Xref* xref = loaded.xref.get();
    EXPECT_EQ(xref->entries[4].kind, 'n');
    // The entry points at the appended record, not at the earlier one with the wrong length.
    EXPECT_EQ(xref->entries[4].ofs, update.offsets[4]);
    EXPECT_EQ(StreamData(xref, 4, 0), "0 0 m 1 1 l S");
    // The /Info found by the rebuild must be the later object 5, shown by its /Title.
    ObjectPtr info(Kx_Resolve(Kx_Dict::Get(xref->trailer, "Info"), xref));
    EXPECT_STREQ(Kx_ToStringBytes(Kx_Dict::Get(info.get(), "Title")), "newer");
}

TEST(Repair, CatalogAndInfoRecognition) {
    struct Case {
        const char* name;
        std::string file;
        const char* error;
        const char* trailer;
    };
    // Catalog 1 and an empty page tree 2, and object 3 only when `info` is given, so /Size is 4
    // with it and 3 without.
    auto document = [](const std::string& info) {
        PdfWriter pdf;
        pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        if (!info.empty()) pdf.Object(3, info);
        return pdf.bytes;
    };
    // A dictionary counts as /Info only with /Title as well as /Producer and /Creator; an
    // encryption dictionary stops the repair; a catalog inside an object stream is still found;
    // and /Type given as a string instead of a name is not a catalog.
    const Case cases[] = {
        {"info without Title", document("<< /Producer (p) /Creator (c) >>"), "", "<< /Size 4 /Root 1 0 R >>"},
        {"full info", document("<< /Producer (p) /Creator (c) /Title (t) >>"), "",
         "<< /Size 4 /Root 1 0 R /Info 3 0 R >>"},
        {"encryption dictionary", document("<< /Filter /Standard /V 2 /R 3 >>"), "cannot repair encrypted files",
         ""},
        {"catalog only in an object stream",
         "%PDF-1.5\n2 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Length 30 >>\nstream\n"
         "1 0 << /Type /Catalog >>      \nendstream\nendobj\n",
         "", "<< /Size 3 /Root 1 0 R >>"},
        {"nothing at all", "", "Syntax Error: could not find catalog", ""},
        {"catalog type not a name", "%PDF-1.4\n1 0 obj << /Type (Catalog) >> endobj\n",
         "Syntax Error: could not find catalog", ""},
    };
    for (const Case& c : cases) {
        Loaded loaded = RepairBytes(c.file);
        EXPECT_EQ(loaded.error, c.error) << c.name;
        // A non-empty expected error means there is no trailer to compare.
        if (*c.error) continue;
        ObjectPtr expected = xreftest::Parse(c.trailer);
        std::string why;
        EXPECT_TRUE(SameObject(loaded.xref->trailer, expected.get(), &why)) << c.name << ": " << why;
    }
}

TEST(Repair, HostileNumbersAreSkipped) {
    // Each bad header is skipped: number 0, negative, far beyond the rest, one that wraps to 1 in
    // 32 bits, and generation 70000, above 65535, so 2 stays free; "obj" without numbers before it
    // declares nothing, so 4 and 5 stay free.
    std::string file =
        "%PDF-1.4\n"
        "1 0 obj << /Type /Catalog >> endobj\n"
        "0 0 obj (zero) endobj\n"
        "-3 0 obj (negative) endobj\n"
        "99999999 0 obj (far too high) endobj\n"
        "4294967297 0 obj (wraps to 1 in 32 bits) endobj\n"
        "2 70000 obj (generation beyond 16 bits) endobj\n"
        "3 0 obj (kept) endobj\n"
        "obj 4 obj 5 0 R obj\n"
        "6 0 obj << /Length -5 >> stream\nabc\nendstream endobj\n"
        "7 0 obj << /Length 2147483647 >> stream\nabc\nendstream endobj\n"
        "8 0 obj << /Length 4 >> stream\nabc";  // no endstream: the data runs to the end
    Loaded loaded = RepairBytes(file);
    ASSERT_EQ(loaded.error, "");
    Kx_Xref* xref = loaded.xref.get();
    // The highest kept number, 8, plus one; the far-too-high record did not grow the table.
    EXPECT_EQ(xref->len, 9);
    EXPECT_EQ(xref->entries[1].kind, 'n');
    // An empty string, not the text "wraps to 1 in 32 bits", shows that entry 1 still holds the
    // catalog.
    EXPECT_STREQ(Kx_ToStringBytes(Load(xref, 1, 0).get()), "");  // the catalog, not the wrapped number
    EXPECT_EQ(xref->entries[2].kind, 'f');
    EXPECT_EQ(xref->entries[3].kind, 'n');
    EXPECT_EQ(xref->entries[4].kind, 'f');
    EXPECT_EQ(xref->entries[5].kind, 'f');
    // A negative or huge /Length is ignored, and the data runs up to endstream, with the newline
    // before it.
    EXPECT_EQ(StreamData(xref, 6, 0), "abc\n");
    EXPECT_EQ(StreamData(xref, 7, 0), "abc\n");
    EXPECT_EQ(StreamData(xref, 8, 0), "abc");
}

TEST(Repair, DamagedObjectsAreSkippedAndTheScanGoesOn) {
    // Object 2 is cut off by the next header and object 5's dictionary has an odd count of items,
    // so both are dropped; object 4 lacks endobj and is still kept, and the "9 0 obj" inside
    // object 5's data is not taken as a header.
    std::string file =
        "%PDF-1.4\n"
        "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1\n"  // dictionary cut short by the next object
        "3 0 obj << /Type /Page /Parent 2 0 R >> endobj\n"
        "4 0 obj (no end)\n"  // no endobj
        "5 0 obj << /A 1 2 >> stream\nxx endobj 9 0 obj\nendstream endobj\n"  // bad dictionary with data
        "6 0 obj (after) endobj\n"
        "7 0 obj ) (unbalanced) endobj\n"
        "8 0 obj [1 2 3] endobj\n";
    Loaded loaded = RepairBytes(file);
    ASSERT_EQ(loaded.error, "");
    Kx_Xref* xref = loaded.xref.get();
    EXPECT_EQ(xref->entries[2].kind, 'f');
    EXPECT_EQ(xref->entries[3].kind, 'n');
    EXPECT_EQ(xref->entries[4].kind, 'n');
    EXPECT_EQ(xref->entries[5].kind, 'f');
    EXPECT_EQ(xref->entries[6].kind, 'n');
    EXPECT_EQ(xref->entries[8].kind, 'n');
    // 9 rather than 10: the text "9 0 obj" inside object 5's stream data did not create an entry.
    EXPECT_EQ(xref->len, 9);
    EXPECT_STREQ(Kx_ToStringBytes(Load(xref, 6, 0).get()), "after");
    EXPECT_STREQ(Kx_ToStringBytes(Load(xref, 4, 0).get()), "no end");
}

TEST(Repair, ReplacesWhatAFailedLoadLeft) {
    PdfWriter pdf = SmallDocument();
    int xrefAt = pdf.ClassicAll(6, "/Root 1 0 R /Info 5 0 R");
    pdf.StartXref(xrefAt);
    std::string file = WithLength(pdf.bytes, 10);
    // The table is intact, so this plain load succeeds even though /Length is wrong.
    Loaded loaded = LoadBytes(file);
    ASSERT_EQ(loaded.error, "");
    ASSERT_TRUE(Load(loaded.xref.get(), 4, 0));  // cached before the repair
    // The repair runs on the same xref, after object 4 has already been loaded with its wrong
    // length; the result shows the cached object was replaced rather than kept.
    ASSERT_EQ(Take(Kx_RepairXrefBuffer(loaded.xref.get(), reinterpret_cast<const unsigned char*>(file.data()),
                                       static_cast<int>(file.size()))),
              "");
    EXPECT_EQ(StreamData(loaded.xref.get(), 4, 0), SmallContent() + "\n");
}

TEST(Repair, FromFileAndErrors) {
    testsupport::TempDir dir;
    PdfWriter pdf = SmallDocument();
    testsupport::WriteFile(dir.file("no-table.pdf"), pdf.bytes);
    // The file has no table, yet opening it succeeds and the page count is found, so opening from
    // a path repairs too.
    Loaded opened = OpenPath(dir.file("no-table.pdf"));
    ASSERT_EQ(opened.error, "");
    EXPECT_EQ(CountPages(opened.xref.get()), 1);
    // A missing file is reported as an I/O error, unlike the parse errors of damaged files.
    EXPECT_TRUE(StartsWith(RepairPath(dir.file("missing.pdf")).error, "ioerror"));
    Kx_Xref* xref = nullptr;
    ASSERT_EQ(Take(Kx_NewXref(&xref)), "");
    // The holder owns the new xref, so it is freed on every path out of the test.
    XrefPtr holder(xref);
    // A negative length is refused with a rangecheck, even with a null buffer.
    EXPECT_EQ(Take(Kx_RepairXrefBuffer(xref, nullptr, -4)), "rangecheck: negative buffer length");
}

}  // namespace
