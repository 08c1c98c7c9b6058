// Loading cross-reference streams: /W field widths, /Index ranges, record
// types, hybrid files with /XRefStm, and the checks on every width, range and
// byte of a damaged stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "load_fixtures.h"

using namespace loadtest;

namespace {

using Record = std::array<long, 3>;

// The records' bytes, big-endian, each field in its width.
std::string Records(const std::vector<Record>& records, std::array<int, 3> w) {
    // Each field is written most significant byte first in exactly its width, so with widths {1,
    // 2, 1} the record {1, 300, 0} becomes bytes 01 01 2C 00. A width of 0 writes nothing, and any
    // bits above the width are dropped.
    std::string data;
    for (const Record& record : records)
        for (int field = 0; field < 3; ++field)
            for (int byte = w[field] - 1; byte >= 0; --byte)
                data += static_cast<char>((record[field] >> (8 * byte)) & 0xFF);
    return data;
}

std::string Widths(std::array<int, 3> w) {
    return "/W [" + std::to_string(w[0]) + " " + std::to_string(w[1]) + " " + std::to_string(w[2]) + "]";
}

// A cross-reference stream object at the end of `pdf`; returns its offset.
int XrefStream(PdfWriter& pdf, int num, std::array<int, 3> w, const std::vector<Record>& records,
               const std::string& extra, bool compress = true) {
    // Compressed by default, in which case /FlateDecode is named in the dictionary.
    std::string data = Records(records, w);
    std::string dict = " /Type /XRef " + Widths(w) + " " + extra;
    if (compress) return pdf.Stream(num, dict + " /Filter /FlateDecode", xreftest::Compress(data));
    return pdf.Stream(num, dict, data);
}

// The small document with one cross-reference stream (object 6) over it.
PdfWriter StreamFile(std::array<int, 3> w = {1, 4, 2}) {
    // self is taken before the stream is written so the stream's record for itself (object 6) can
    // hold its own offset. Record 0 is the free head with generation 65535, and /Size 7 covers
    // objects 0 to 6.
    PdfWriter pdf = SmallDocument(true);
    int self = pdf.Offset();
    std::vector<Record> records{{0, 0, 65535}};
    for (int num = 1; num <= 5; ++num) records.push_back({1, pdf.offsets[num], 0});
    records.push_back({1, self, 0});
    XrefStream(pdf, 6, w, records, "/Size 7 /Root 1 0 R /Info 5 0 R");
    pdf.StartXref(self);
    return pdf;
}

// A classic section of one subsection from `first`, its entries in use at
// the given offsets, with a trailer of /Size `size`; returns its offset.
int OlderSection(PdfWriter& pdf, int first, const std::vector<int>& offsets, int size) {
    // The section is written as raw text, one 20-byte entry per offset, with a trailer holding
    // only /Size and no startxref, so it can only be reached as a /Prev target.
    int at = pdf.Offset();
    pdf.Raw("xref\n" + std::to_string(first) + " " + std::to_string(offsets.size()) + "\n");
    for (int offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010d 00000 n\r\n", offset);
        pdf.Raw(entry);
    }
    pdf.Raw("trailer\n<< /Size " + std::to_string(size) + " >>\n");
    return at;
}

// One stream section over objects 0 to 6; since there is no classic trailer, the stream's
// dictionary becomes the trailer.
TEST(LoadStream, StreamFillsTheTable) {
    PdfWriter pdf = StreamFile();
    Loaded loaded = LoadBytes(pdf.bytes);
    ASSERT_EQ(loaded.error, "");
    Kx_Xref* xref = loaded.xref.get();
    EXPECT_EQ(xref->len, 8);
    EXPECT_EQ(xref->entries[0].kind, 'f');
    EXPECT_EQ(xref->entries[0].gen, 65535);
    for (int num = 1; num <= 6; ++num) {
        EXPECT_EQ(xref->entries[num].kind, 'n') << num;
        EXPECT_EQ(xref->entries[num].ofs, pdf.offsets[num]) << num;
    }
    EXPECT_NE(xref->entries[6].obj, nullptr);  // the stream object itself stays cached
    EXPECT_STREQ(Kx_ToName(Kx_Dict::Get(xref->trailer, "Type")), "XRef");
    EXPECT_EQ(StreamData(xref, 4, 0), SmallContent());
    ObjectPtr info = Load(xref, 5, 0);
    ASSERT_TRUE(info);
    EXPECT_STREQ(Kx_ToStringBytes(Kx_Dict::Get(info.get(), "Title")), "Small (one)");
}

TEST(LoadStream, FieldWidths) {
    // W [1 2 0]: no generation field, so 0; W [0 2 1]: no type field, so type 1.
    for (std::array<int, 3> w : {std::array<int, 3>{1, 2, 0}, std::array<int, 3>{0, 2, 1},
                                 std::array<int, 3>{1, 3, 1}, std::array<int, 3>{4, 4, 4}}) {
        PdfWriter pdf = StreamFile(w);
        Loaded loaded = LoadBytes(pdf.bytes);
        ASSERT_EQ(loaded.error, "") << Widths(w);
        Kx_Xref* xref = loaded.xref.get();
        EXPECT_EQ(xref->entries[3].kind, 'n') << Widths(w);
        EXPECT_EQ(xref->entries[3].ofs, pdf.offsets[3]) << Widths(w);
        EXPECT_EQ(xref->entries[3].gen, 0) << Widths(w);
        // With w[0] of 0 every record reads as type 1, so even the free head comes out as an
        // in-use entry.
        EXPECT_EQ(xref->entries[0].kind, w[0] ? 'f' : 'n') << Widths(w);
        EXPECT_EQ(StreamData(xref, 4, 0), SmallContent()) << Widths(w);
    }
}

TEST(LoadStream, RecordTypes) {
    // The stream is uncompressed here with widths {1, 2, 2}. Record 5's 70000 passes through
    // Records in two bytes, so 70000 - 65536 = 4464 is what the file holds and what the loader
    // must read.
    PdfWriter pdf = SmallDocument();
    int self = pdf.Offset();
    XrefStream(pdf, 6, {1, 2, 2},
               {{0, 0, 65535}, {1, pdf.offsets[1], 0}, {0, 0, 3}, {2, 9, 4}, {7, 1, 1}, {1, 70000, 70000},
                {1, self, 0}},
               "/Size 7 /Root 1 0 R", false);
    pdf.StartXref(self);
    Loaded loaded = LoadBytes(pdf.bytes);
    ASSERT_EQ(loaded.error, "");
    Kx_Xref* xref = loaded.xref.get();
    EXPECT_EQ(xref->entries[2].kind, 'f');
    EXPECT_EQ(xref->entries[2].gen, 3);
    EXPECT_EQ(xref->entries[3].kind, 'o');  // in object stream 9, index not kept
    EXPECT_EQ(xref->entries[3].ofs, 9);
    EXPECT_EQ(xref->entries[3].gen, 0);
    EXPECT_EQ(xref->entries[4].kind, 0);  // an unknown type leaves the entry empty
    EXPECT_EQ(xref->entries[5].ofs, 70000 & 0xFFFF);  // two-byte fields
}

// Records are all {1, 9, 0}, one per number the index covers; numbers outside every range must
// stay with kind 0.
TEST(LoadStream, IndexRanges) {
    struct Case {
        const char* index;
        std::vector<int> filled;
    };
    const Case cases[] = {
        {"/Index [10 5]", {10, 11, 12, 13, 14}},
        {"/Index [0 3 10 2]", {0, 1, 2, 10, 11}},  // every pair counts
        {"/Index [16 0 2 1]", {2}},
    };
    for (const Case& c : cases) {
        PdfWriter pdf = SmallDocument();
        int self = pdf.Offset();
        std::vector<Record> records(c.filled.size(), Record{1, 9, 0});
        XrefStream(pdf, 16, {1, 2, 1}, records, std::string("/Root 16 0 R /Size 17 ") + c.index);
        pdf.StartXref(self);
        Loaded loaded = LoadBytes(pdf.bytes);
        ASSERT_EQ(loaded.error, "") << c.index;
        for (int num = 0; num < 16; ++num) {
            bool expected = std::find(c.filled.begin(), c.filled.end(), num) != c.filled.end();
            EXPECT_EQ(loaded.xref->entries[num].kind, expected ? 'n' : 0) << c.index << " " << num;
        }
        // Object 16 is in none of the ranges, yet its entry is filled.
        EXPECT_EQ(loaded.xref->entries[16].kind, 'n');  // the stream's own entry
    }
}

TEST(LoadStream, HybridFileReadsItsStreamAfterTheTable) {
    // The classic table defines 0 to 3; its /XRefStm stream 6 adds 4 and 5 and
    // also names 3 elsewhere, which the table's own entry outranks.
    PdfWriter pdf = SmallDocument();
    // /Index [3 4] gives records to objects 3 to 6; the record for 3 names offset 9, which must
    // lose to the classic table's entry.
    int streamAt = pdf.Offset();
    XrefStream(pdf, 6, {1, 4, 1},
               {{1, 9, 0}, {1, pdf.offsets[4], 0}, {1, pdf.offsets[5], 0}, {1, streamAt, 0}},
               "/Size 7 /Index [3 4]");
    int tableAt = pdf.Classic({0, 1, 2, 3}, 7, "/Root 1 0 R /XRefStm " + std::to_string(streamAt));
    pdf.StartXref(tableAt);
    Loaded loaded = LoadBytes(pdf.bytes);
    ASSERT_EQ(loaded.error, "");
    Kx_Xref* xref = loaded.xref.get();
    EXPECT_EQ(xref->entries[3].ofs, pdf.offsets[3]);
    EXPECT_EQ(xref->entries[4].ofs, pdf.offsets[4]);
    EXPECT_EQ(xref->entries[5].ofs, pdf.offsets[5]);
    EXPECT_EQ(StreamData(xref, 4, 0), SmallContent());
    EXPECT_FALSE(Kx_Dict::Get(xref->trailer, "W"));  // the classic trailer stays the trailer
}

TEST(LoadStream, XRefStmOutranksPrev) {
    // Newest: a classic table (0 to 3) with /XRefStm (4) and /Prev (4 and 5,
    // 4 at the wrong place).
    PdfWriter pdf = SmallDocument();
    // Older section for 4 and 5: 4 wrongly at object 1's offset, 5 correct.
    int olderAt = OlderSection(pdf, 4, {pdf.offsets[1], pdf.offsets[5]}, 7);
    int streamAt = pdf.Offset();
    // The stream gives 4 its right offset and 6 its own entry.
    XrefStream(pdf, 6, {1, 4, 1}, {{1, pdf.offsets[4], 0}, {1, streamAt, 0}}, "/Size 7 /Index [4 1 6 1]");
    int tableAt = pdf.Classic({0, 1, 2, 3}, 7,
                              "/Root 1 0 R /XRefStm " + std::to_string(streamAt) + " /Prev " + std::to_string(olderAt));
    pdf.StartXref(tableAt);
    Loaded loaded = LoadBytes(pdf.bytes);
    ASSERT_EQ(loaded.error, "");
    // Object 4 comes from the /XRefStm stream, not from the /Prev section; 5 has no stream record
    // and still comes from /Prev.
    EXPECT_EQ(loaded.xref->entries[4].ofs, pdf.offsets[4]);
    EXPECT_EQ(loaded.xref->entries[5].ofs, pdf.offsets[5]);
    EXPECT_EQ(StreamData(loaded.xref.get(), 4, 0), SmallContent());
}

TEST(LoadStream, HybridTableFreeEntriesGiveWayToItsStream) {
    // The newest table marks 4, 5 and 6 free; its /XRefStm stream has records
    // for 4 and 6 only; an older section defines 5 and 6 elsewhere.
    PdfWriter pdf = SmallDocument();
    // The older section puts 5 at its own offset and 6 at object 1's offset.
    int olderAt = OlderSection(pdf, 5, {pdf.offsets[5], pdf.offsets[1]}, 8);
    int streamAt = pdf.Offset();
    // /Index [4 1 6 2] covers 4, 6 and 7: 4 correct, 6 deliberately at object 3's offset so its
    // source can be told apart, and 7 the stream itself.
    XrefStream(pdf, 7, {1, 4, 1}, {{1, pdf.offsets[4], 0}, {1, pdf.offsets[3], 0}, {1, streamAt, 0}},
               "/Size 8 /Index [4 1 6 2]");
    int tableAt = pdf.Offset();
    // Written by hand so the free entries 4, 5 and 6 carry generations 1, 2 and 3, which tell
    // which source each result came from.
    pdf.Raw("xref\n0 7\n0000000000 65535 f\r\n");
    char entries[32];
    for (int num = 1; num <= 3; ++num) {
        std::snprintf(entries, sizeof entries, "%010d 00000 n\r\n", pdf.offsets[num]);
        pdf.Raw(entries);
    }
    pdf.Raw("0000000000 00001 f\r\n0000000000 00002 f\r\n0000000000 00003 f\r\n");
    pdf.Raw("trailer\n<< /Size 8 /Root 1 0 R /XRefStm " + std::to_string(streamAt) + " /Prev " +
            std::to_string(olderAt) + " >>\n");
    pdf.StartXref(tableAt);
    Loaded loaded = LoadBytes(pdf.bytes);
    ASSERT_EQ(loaded.error, "");
    // entries4[0], [1] and [2] are objects 4, 5 and 6.
    const Kx_XrefEntry* entries4 = &loaded.xref->entries[4];
    EXPECT_EQ(entries4[0].kind, 'n');  // 4 from the stream
    EXPECT_EQ(entries4[0].ofs, pdf.offsets[4]);
    EXPECT_EQ(entries4[1].kind, 'f');  // 5: no record in the stream, the older section does not count
    EXPECT_EQ(entries4[1].gen, 2);
    EXPECT_EQ(entries4[2].kind, 'n');  // 6 from the stream, not from the older section
    EXPECT_EQ(entries4[2].ofs, pdf.offsets[3]);
}

TEST(LoadStream, DamagedStreamsAreSyntaxErrors) {
    std::vector<Record> records{{0, 0, 65535}, {1, 9, 0}, {1, 9, 0}};
    // newest makes the stream the only section, reached from startxref and numbered num.
    // behindTable makes it reachable only through a classic table's /XRefStm.
    auto newest = [&](std::array<int, 3> w, const std::string& extra, bool compress = true, int num = 2) {
        PdfWriter pdf = SmallDocument();
        int self = pdf.Offset();
        XrefStream(pdf, num, w, records, extra, compress);
        pdf.StartXref(self);
        return pdf.bytes;
    };
    auto behindTable = [&](const std::string& extra) {
        PdfWriter pdf = SmallDocument();
        int streamAt = pdf.Offset();
        XrefStream(pdf, 6, {1, 2, 1}, records, extra);
        pdf.StartXref(pdf.Classic({0, 1}, 7, "/Root 1 0 R /XRefStm " + std::to_string(streamAt)));
        return pdf.bytes;
    };
    std::string truncated = newest({1, 2, 1}, "/Size 3");
    // The new text has the same length, so offsets stay valid, while the dictionary now promises 9
    // records for data holding 3.
    truncated.replace(truncated.find("/Size 3"), 7, "/Size 9");
    std::string corrupt = newest({1, 2, 1}, "/Size 3");
    // ">>\nstream\n" is 10 bytes long, so this is the first byte of the stream data.
    corrupt[corrupt.rfind(">>\nstream\n") + 10] ^= 0x55;  // the zlib header

    struct Case {
        const char* name;
        std::string file;
        const char* error;
    };
    // Cases that add a second /W or /Index after the good one expect the error of the added value,
    // so the loader must be reading that later key.
    const Case cases[] = {
        {"stream without Size", behindTable("/Index [0 3]"), "Syntax Error: xref stream missing Size entry"},
        {"field of 5 bytes", newest({1, 5, 1}, "/Size 3"), "Syntax Error: xref stream has bad W entry"},
        {"all fields empty", newest({0, 0, 0}, "/Size 3"), "Syntax Error: xref stream has bad W entry"},
        {"W of two items", newest({1, 2, 1}, "/Size 3 /W [1 2]"), "Syntax Error: xref stream has bad W entry"},
        {"W not numbers", newest({1, 2, 1}, "/Size 3 /W [/A /B /C]"), "Syntax Error: xref stream has bad W entry"},
        {"negative width", newest({1, 2, 1}, "/Size 3 /W [1 -2 1]"), "Syntax Error: xref stream has bad W entry"},
        {"Index past the table", newest({1, 2, 1}, "/Size 3 /Index [2 3]"),
         "Syntax Error: xref stream has too many entries"},
        {"negative Index", newest({1, 2, 1}, "/Size 3 /Index [-1 3]"),
         "Syntax Error: xref stream has too many entries"},
        {"huge Index", newest({1, 2, 1}, "/Size 3 /Index [2147483647 2147483647]"),
         "Syntax Error: xref stream has too many entries"},
        {"stream Size past the table", behindTable("/Size 90"), "Syntax Error: xref stream has too many entries"},
        {"truncated data", truncated, "Syntax Error: truncated xref stream"},
        {"corrupt compressed data", corrupt, "Syntax Error: corrupt xref stream data: ioerror: inflate"},
        {"unknown filter", newest({1, 2, 1}, "/Size 3 /Filter /Nonsense", false),
         "Syntax Error: unknown filter: Nonsense"},
        {"numbered outside the table", newest({1, 2, 1}, "/Size 3", true, 40), "rangecheck: object id out of range"},
        {"not a stream", "%PDF-1.5\n1 0 obj\n<< /Size 3 /W [1 2 1] >>\nendobj\nstartxref\n9\n%%EOF\n",
         "Syntax Error: xref stream has no data"},
    };
    for (const Case& c : cases) {
        Loaded loaded = LoadBytes(c.file);
        // Matched as a prefix, since some messages carry further detail after the expected text.
        EXPECT_EQ(loaded.error.rfind(c.error, 0), 0u) << c.name << ": " << loaded.error;
    }
}

TEST(LoadStream, MissingWidths) {
    PdfWriter pdf = SmallDocument();
    int streamAt = pdf.Offset();
    // Empty data and no /W; unlike the cases above this message must match exactly.
    pdf.Stream(6, " /Type /XRef /Size 7", "");
    pdf.StartXref(pdf.Classic({0, 1}, 7, "/Root 1 0 R /XRefStm " + std::to_string(streamAt)));
    EXPECT_EQ(LoadBytes(pdf.bytes).error, "Syntax Error: xref stream missing W entry");
}

TEST(LoadStream, StreamNumberTakenByANewerSectionStaysNewer) {
    // An update redefines object 6, which in the older section is the
    // cross-reference stream itself.
    PdfWriter pdf = StreamFile();
    // In StreamFile the stream is object 6, so its offset is also the older section's offset for
    // /Prev.
    int olderAt = pdf.offsets[6];
    pdf.Object(6, "(newer six)");
    pdf.StartXref(pdf.Classic({6}, 7, "/Root 1 0 R /Prev " + std::to_string(olderAt)));
    Loaded loaded = LoadBytes(pdf.bytes);
    ASSERT_EQ(loaded.error, "");
    ObjectPtr six = Load(loaded.xref.get(), 6, 0);
    ASSERT_TRUE(six);
    EXPECT_STREQ(Kx_ToStringBytes(six.get()), "newer six");
    // Entries the update does not name still come from the older stream.
    EXPECT_EQ(loaded.xref->entries[3].ofs, pdf.offsets[3]);
}

}  // namespace
