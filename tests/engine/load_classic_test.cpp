// Loading classic cross-reference tables: version marker, "startxref",
// trailers, subsections, incremental updates along /Prev, and the checks on
// every offset and count a damaged file can carry.
#include <gtest/gtest.h>

#include "engine_test_util.h"
#include "kx_load.h"
#include "load_fixtures.h"
#include "test_support.h"

using namespace loadtest;

namespace {

// The small document with one table over all of it.
std::string SmallFile(const std::string& trailerExtra = "/Root 1 0 R /Info 5 0 R") {
    // Objects 1 to 5 of SmallDocument, one table with the single subsection "0 6" covering numbers
    // 0 to 5, and a startxref pointing at that table.
    PdfWriter pdf = SmallDocument();
    pdf.StartXref(pdf.ClassicAll(6, trailerExtra));
    return pdf.bytes;
}

// rfind starting at position 0 only matches a prefix.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(LoadClassic, SmallFileFillsEveryEntry) {
    PdfWriter pdf = SmallDocument();
    int xrefAt = pdf.ClassicAll(6, "/Root 1 0 R /Info 5 0 R");
    pdf.StartXref(xrefAt);
    Loaded loaded = LoadBytes(pdf.bytes);
    ASSERT_EQ(loaded.error, "");
    Kx_Xref* xref = loaded.xref.get();
    EXPECT_DOUBLE_EQ(xref->version, 1.4);
    EXPECT_EQ(xref->startxref, xrefAt);
    EXPECT_EQ(xref->len, 7);  // /Size + 1
    EXPECT_EQ(xref->entries[0].kind, 'f');
    // Number 0 is the free entry that ClassicAll writes with generation 65535.
    EXPECT_EQ(xref->entries[0].gen, 65535);
    for (int num = 1; num <= 5; ++num) {
        EXPECT_EQ(xref->entries[num].kind, 'n') << num;
        EXPECT_EQ(xref->entries[num].ofs, pdf.offsets[num]) << num;
    }
    EXPECT_EQ(xref->entries[6].kind, 0);  // defined by no section
    EXPECT_EQ(Kx_ToInt(Kx_Dict::Get(xref->trailer, "Size")), 6);

    // Resolving through the table must reach the catalog and decode stream 4 back to SmallContent.
    ObjectPtr catalog = Load(xref, 1, 0);
    ASSERT_TRUE(catalog);
    EXPECT_STREQ(Kx_ToName(Kx_Dict::Get(catalog.get(), "Type")), "Catalog");
    EXPECT_EQ(StreamData(xref, 4, 0), SmallContent());
}

TEST(LoadClassic, FileAndMemoryLoadAlike) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("small.pdf"), SmallFile());
    Loaded fromFile = LoadPath(dir.file("small.pdf"));
    Loaded fromMemory = LoadBytes(SmallFile());
    ASSERT_EQ(fromFile.error, "");
    ASSERT_EQ(fromMemory.error, "");
    ASSERT_EQ(fromFile.xref->len, fromMemory.xref->len);
    // Every entry's kind and offset must match between the path loader and the buffer loader.
    for (int num = 0; num < fromFile.xref->len; ++num) {
        EXPECT_EQ(fromFile.xref->entries[num].kind, fromMemory.xref->entries[num].kind);
        EXPECT_EQ(fromFile.xref->entries[num].ofs, fromMemory.xref->entries[num].ofs);
    }
    EXPECT_EQ(StreamData(fromFile.xref.get(), 4, 0), SmallContent());
}

TEST(LoadClassic, VersionMarker) {
    struct Case {
        const char* prefix;  // replaces the file's first line "%PDF-1.4"
        double version;
        const char* error;
    };
    const Case cases[] = {
        {"%PDF-1.7", 1.7, ""},
        {"\xEF\xBB\xBF%PDF-1.4", 1.4, ""},           // bytes before the marker on the first line
        {"garbage garbage %PDF-1.3", 1.3, ""},
        {"%PDF-x.y", 0, ""},                          // no number: version 0
        {"%!PS\n%PDF-1.4", 1.4, ""},                 // marker on the second line
        {"%!PS", 0, "Syntax Error: corrupt version marker"},
    };
    for (const Case& c : cases) {
        std::string file = SmallFile();
        // The 8 bytes replaced are "%PDF-1.4". Prefixes of other lengths shift every offset, which
        // is why only Kx_ReadVersion runs here and not a full load.
        file.replace(0, 8, c.prefix);
        // Offsets moved: the table is wrong, but the version is read first.
        Kx_Xref* xref = nullptr;
        ASSERT_EQ(Take(Kx_NewXref(&xref)), "");
        Loaded holder;
        // The holder owns the xref, so it is released even when a later ASSERT returns early.
        holder.xref.reset(xref);
        ASSERT_EQ(Take(Kx_OpenXrefBuffer(xref, reinterpret_cast<const unsigned char*>(file.data()),
                                         static_cast<int>(file.size()))),
                  "");
        EXPECT_EQ(Take(Kx_ReadVersion(xref)), c.error) << c.prefix;
        // The version is only checked for cases that expect no error.
        if (!*c.error) {
            EXPECT_DOUBLE_EQ(xref->version, c.version) << c.prefix;
        }
    }
}

TEST(LoadClassic, LastStartXrefCounts) {
    PdfWriter pdf = SmallDocument();
    // This comment holds an earlier "startxref" followed by "% 12". Only the last startxref in the
    // file may be used.
    pdf.Raw("% a stale pointer: startxref\n% 12\n");
    int xrefAt = pdf.ClassicAll(6, "/Root 1 0 R");
    pdf.StartXref(xrefAt);
    Loaded loaded = LoadBytes(pdf.bytes);
    ASSERT_EQ(loaded.error, "");
    EXPECT_EQ(loaded.xref->startxref, xrefAt);
}

TEST(LoadClassic, IncrementalUpdateNewerDefinitionsWin) {
    PdfWriter pdf = SmallDocument();
    int first = pdf.ClassicAll(6, "/Root 1 0 R");
    pdf.StartXref(first);
    int oldPage = pdf.offsets[3];
    // Writing object 3 again appends a second copy and moves offsets[3] to it. Object 7 is new.
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
    pdf.Object(7, "(new)");
    // The update section lists only 3 and 7, with /Size 8 and a /Prev to the first table.
    int second = pdf.Classic({3, 7}, 8, "/Root 1 0 R /Prev " + std::to_string(first));
    pdf.StartXref(second);

    Loaded loaded = LoadBytes(pdf.bytes);
    ASSERT_EQ(loaded.error, "");
    Kx_Xref* xref = loaded.xref.get();
    EXPECT_EQ(xref->len, 9);  // the newest /Size + 1
    EXPECT_NE(xref->entries[3].ofs, oldPage);
    EXPECT_EQ(xref->entries[3].ofs, pdf.offsets[3]);
    EXPECT_EQ(xref->entries[7].ofs, pdf.offsets[7]);
    // Object 2 appears only in the older section, so it can only be reached through /Prev.
    EXPECT_EQ(xref->entries[2].ofs, pdf.offsets[2]);  // only in the older section
    EXPECT_EQ(Kx_ToInt(Kx_Dict::Get(xref->trailer, "Size")), 8);
    ObjectPtr page = Load(xref, 3, 0);
    ASSERT_TRUE(page);
    // MediaBox element 2 is 100 only in the newer copy of the page, which proves the newer
    // definition was loaded.
    EXPECT_EQ(Kx_ToInt(Kx_Array::Get(Kx_Dict::Get(page.get(), "MediaBox"), 2)), 100);
}

TEST(LoadClassic, LinkLoopsEnd) {
    // A section whose /Prev names itself, and two sections naming each other.
    PdfWriter self = SmallDocument();
    // The offset is taken before the table is written, so the table's /Prev names the table
    // itself.
    int at = self.Offset();
    self.ClassicAll(6, "/Root 1 0 R /Prev " + std::to_string(at));
    self.StartXref(at);
    Loaded loaded = LoadBytes(self.bytes);
    EXPECT_EQ(loaded.error, "");

    PdfWriter pair = SmallDocument();
    int first = pair.Offset();
    // The first section's /Prev names the second, written right after it.
    std::string placeholder = "/Root 1 0 R /Prev 0000000000";
    pair.ClassicAll(6, placeholder);
    int second = pair.Classic({3}, 6, "/Root 1 0 R /Prev " + std::to_string(first));
    char link[32];
    std::snprintf(link, sizeof link, "/Prev %010d", second);
    // 16 is the length of "/Prev 0000000000".
    pair.bytes.replace(pair.bytes.find("/Prev 0000000000"), 16, link);
    pair.StartXref(second);
    loaded = LoadBytes(pair.bytes);
    EXPECT_EQ(loaded.error, "");
    // Entry 3 must still be loaded even though the two sections point at each other.
    EXPECT_EQ(loaded.xref->entries[3].kind, 'n');
}

TEST(LoadClassic, DamageIsASyntaxErrorNeverAnIoError) {
    PdfWriter pdf = SmallDocument();
    int xrefAt = pdf.ClassicAll(6, "/Root 1 0 R");
    std::string body = pdf.bytes;
    // body holds the objects and a table but no startxref, so each variant can append its own
    // tail.
    auto withStartXref = [&](const std::string& tail) { return body + "startxref\n" + tail + "\n%%EOF\n"; };
    auto withTrailer = [&](const std::string& extra) {
        PdfWriter copy = SmallDocument();
        copy.StartXref(copy.ClassicAll(6, extra));
        return copy.bytes;
    };
    // startxref points at a line that begins "xreff", not "xref".
    std::string notXref = body + "xreff\n0 1\n0000000000 65535 f\r\ntrailer << /Size 1 >>\nstartxref\n" +
                          std::to_string(body.size()) + "\n%%EOF\n";
    auto replaced = [](std::string text, size_t at, size_t count, const char* with) {
        return text.replace(at, count, with);
    };
    std::string complete = withStartXref(std::to_string(xrefAt));
    // Each CR LF after an entry becomes a bare LF, so entries are 19 bytes. The fixed 20-byte
    // stride then misses the "trailer" keyword.
    std::string nineteen = complete;  // each entry ending in a bare LF
    for (size_t at = nineteen.find(" n\r\n"); at != std::string::npos; at = nineteen.find(" n\r\n", at))
        nineteen.replace(at, 4, " n\n");
    nineteen.replace(nineteen.find(" f\r\n"), 4, " f\n");
    const std::string comment = "9 0 obj\nnull\nendobj\n";  // added in front of every object
    // Inserting at byte 9, ahead of object 1, shifts every object by comment.size(). startxref is
    // shifted too, so the table is found, but its entries now point at the wrong bytes.
    std::string shifted = replaced(body, 9, 0, comment.c_str()) + "startxref\n" +
                          std::to_string(xrefAt + comment.size()) + "\n%%EOF\n";
    // The header promises 600 entries, but only one follows before the trailer.
    std::string truncated = body.substr(0, xrefAt) + "xref\n0 600\n0000000000 65535 f\r\ntrailer\n<< /Size 6 >>\n" +
                            "startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    std::string outside = withTrailer("/Root 1 0 R");
    // /Size 3 is smaller than the 6 entries of the "0 6" subsection.
    outside.replace(outside.find("/Size 6"), 7, "/Size 3");

    struct Case {
        const char* name;
        std::string file;
        const char* error;
    };
    const Case cases[] = {
        {"no startxref", body, "Syntax Error: could not find startxref"},
        {"no offset after startxref", withStartXref("none"), "Syntax Error: could not find startxref"},
        {"startxref past the end", withStartXref("99999999"), "Syntax Error: startxref offset out of range: 99999999"},
        {"startxref far past 32 bits", withStartXref("99999999999999"), "Syntax Error: startxref offset out of range"},
        {"startxref at no table", withStartXref("3"), "Syntax Error: could not find xref"},
        {"line at startxref not xref", notXref, "Syntax Error: Missing xref"},
        {"header with one number", replaced(complete, xrefAt, 8, "xref\n0  "),
         "Syntax Error: Error in cross reference table"},
        {"truncated table", truncated, "Syntax Error: truncated xref table"},
        {"no Size", replaced(complete, xrefAt + 9 + 6 * 20 + 8, 8, "<< /Siz "),
         "Syntax Error: trailer missing Size entry"},
        {"huge Size", withTrailer("/Root 1 0 R /Size 2147483647"), "Syntax Error: trailer Size out of range"},
        {"negative Size", withTrailer("/Root 1 0 R /Size -5"), "Syntax Error: trailer Size out of range"},
        {"Prev past the end", withTrailer("/Root 1 0 R /Prev 123456789"), "Syntax Error: /Prev offset out of range"},
        {"negative Prev", withTrailer("/Root 1 0 R /Prev -20"), "Syntax Error: /Prev offset out of range"},
        {"Prev not a number", withTrailer("/Root 1 0 R /Prev /Up"), "Syntax Error: bad xref link /Prev"},
        {"XRefStm past the end", withTrailer("/Root 1 0 R /XRefStm 4000000000"),
         "Syntax Error: /XRefStm offset out of range"},
        {"Prev at no table", withTrailer("/Root 1 0 R /Prev 1"), "Syntax Error: expected xref"},
        {"subsection past the table", outside, "Syntax Error: xref subsection outside the table"},
        {"no Root", withTrailer(""), "Syntax Error: trailer missing Root entry"},
        {"Root not a reference", withTrailer("/Root 1"), "Syntax Error: trailer Root is no object of the table"},
        {"Root beyond the table", withTrailer("/Root 9 0 R"), "Syntax Error: trailer Root is no object of the table"},
        {"offsets shifted", shifted,
         "Syntax Error: xref table does not point at the Root object 1"},
        {"entries of 19 bytes", nineteen, "Syntax Error: expected trailer"},
        {"no trailer keyword",
replaced(complete, xrefAt + 9 + 6 * 20, 7, "trailor"),
         "Syntax Error: expected trailer"},
    };
    for (const Case& c : cases) {
        Loaded loaded = LoadBytes(c.file);
        // Only the prefix is compared, so the messages may carry the offending value or other
        // detail after it.
        EXPECT_TRUE(StartsWith(loaded.error, c.error)) << c.name << ": " << loaded.error;
        // The objects themselves are intact: the repair that follows opens the file.
        Loaded opened = OpenBytes(c.file);
        EXPECT_EQ(opened.error, "") << c.name;
        EXPECT_EQ(CountPages(opened.xref.get()), 1) << c.name;
    }
}

TEST(LoadClassic, HeaderFollowedByItsFirstEntry) {
    // "0 6 0000000000 65535 f" on one line, the entry ending in CR LF.
    PdfWriter pdf = SmallDocument();
    int xrefAt = pdf.ClassicAll(6, "/Root 1 0 R");
    pdf.StartXref(xrefAt);
    std::string file = pdf.bytes;
    // The 4 bytes after "xref\n" are "0 6\n". Replacing the LF with a space puts the header and
    // the first entry on one line, which is accepted with exactly one warning.
    file.replace(xrefAt + 5, 4, "0 6 ");
    enginetest::WarningCapture warnings;
    Loaded loaded = LoadBytes(file);
    ASSERT_EQ(loaded.error, "");
    ASSERT_EQ(warnings.warnings().size(), 1u);
    EXPECT_EQ(warnings.warnings()[0], "Syntax Error: broken xref section");
    EXPECT_EQ(loaded.xref->entries[0].kind, 'f');
    EXPECT_EQ(loaded.xref->entries[5].ofs, pdf.offsets[5]);
}

TEST(LoadClassic, SubsectionsWithBlanksAndEmptyOnes) {
    PdfWriter pdf = SmallDocument();
    int xrefAt = pdf.Offset();
    // "0 0" is an empty subsection, and " 0 1" starts with a blank. Both are accepted.
    pdf.Raw("xref\n0 0\n 0 1\n");
    pdf.Raw("0000000000 65535 f\r\n");
    pdf.Raw("3 2\n");
    char entries[64];
    std::snprintf(entries, sizeof entries, "%010d 00000 n\r\n%010d 00000 n\r\n", pdf.offsets[3], pdf.offsets[4]);
    pdf.Raw(entries);
    pdf.Raw("trailer\n<< /Size 6 /Root 3 0 R >>\n");
    pdf.StartXref(xrefAt);
    Loaded loaded = LoadBytes(pdf.bytes);
    ASSERT_EQ(loaded.error, "");
    EXPECT_EQ(loaded.xref->entries[0].gen, 65535);
    EXPECT_EQ(loaded.xref->entries[3].ofs, pdf.offsets[3]);
    EXPECT_EQ(loaded.xref->entries[4].ofs, pdf.offsets[4]);
    // Number 1 lies in no subsection, so its kind stays 0.
    EXPECT_EQ(loaded.xref->entries[1].kind, 0);
}

TEST(LoadClassic, HostileEntryValuesStayInRange) {
    // An offset of ten nines, a generation beyond 16 bits and an odd kind.
    PdfWriter pdf = SmallDocument();
    int xrefAt = pdf.Offset();
    char root[24];
    // 24 bytes hold the 20-byte entry and its NUL.
    std::snprintf(root, sizeof root, "%010d 00000 n\r\n", pdf.offsets[1]);
    pdf.Raw(std::string("xref\n0 4\n0000000000 65535 f\r\n") + root +
            "9999999999 99999 n\r\n0000000009 00000 x\r\n");
    pdf.Raw("trailer\n<< /Size 4 /Root 1 0 R >>\n");
    pdf.StartXref(xrefAt);
    Loaded loaded = LoadBytes(pdf.bytes);
    ASSERT_EQ(loaded.error, "");
    // The ten-nine offset is clamped to INT32_MAX, and the odd kind 'x' is stored as read.
    EXPECT_EQ(loaded.xref->entries[2].ofs, INT32_MAX);
    EXPECT_EQ(loaded.xref->entries[3].kind, 'x');
    // The offset lies beyond the file, and no object 2 is found anywhere else.
    enginetest::WarningCapture warnings;
    std::string error;
    // An offset beyond the file is not an error when loading: the object comes back as null with
    // one warning that names the clamped offset.
    ObjectPtr object = Load(loaded.xref.get(), 2, 0, &error);
    ASSERT_TRUE(object) << error;
    EXPECT_TRUE(Kx_IsNull(object.get()));
    ASSERT_EQ(warnings.warnings().size(), 1u);
    EXPECT_NE(warnings.warnings()[0].find("out of range: 2147483647"), std::string::npos) << warnings.warnings()[0];
}

TEST(LoadClassic, EntryPointErrors) {
    testsupport::TempDir dir;
    Loaded missing = LoadPath(dir.file("none.pdf"));
    // A missing file gives an I/O error, which OpenPath does not try to repair.
    EXPECT_TRUE(StartsWith(missing.error, "ioerror")) << missing.error;
    EXPECT_EQ(LoadBytes("").error, "Syntax Error: corrupt version marker");
    Kx_Xref* xref = nullptr;
    ASSERT_EQ(Take(Kx_NewXref(&xref)), "");
    XrefPtr holder(xref);
    EXPECT_EQ(Take(Kx_LoadXrefBuffer(xref, reinterpret_cast<const unsigned char*>("x"), -1)),
              "rangecheck: negative buffer length");
}

TEST(LoadClassic, LoadingAgainReplacesTheTable) {
    Loaded loaded = LoadBytes(SmallFile());
    ASSERT_EQ(loaded.error, "");
    ASSERT_TRUE(Load(loaded.xref.get(), 1, 0));
    PdfWriter other = SmallDocument();
    other.StartXref(other.ClassicAll(3, "/Root 1 0 R"));
    EXPECT_EQ(Take(Kx_LoadXrefBuffer(loaded.xref.get(), reinterpret_cast<const unsigned char*>(other.bytes.data()),
                                     static_cast<int>(other.bytes.size()))),
              "");
    // A second load into the same xref replaces its table: len becomes 4 (/Size 3 + 1), and the
    // object loaded before is not kept in entry 1.
    EXPECT_EQ(loaded.xref->len, 4);
    EXPECT_EQ(loaded.xref->entries[1].obj, nullptr);
}

}  // namespace
