// Stream objects: raw and decoded opening, the filter factory and chains,
// /Length handling, replacement buffers, decryption, page contents; decoded
// data is checked against qpdf on the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "crypt_test_util.h"
#include "test_support.h"
#include "xref_test_util.h"

using namespace xreftest;
using testsupport::RunProcess;

namespace {

// Opening -------------------------------------------------------------------

std::string Open(Kx_Xref* xref, int num, int gen, bool raw)
{
    // Errors come back as their message in angle brackets, so one string comparison covers both
    // decoded bytes and the expected failure. StreamPtr drops the stream after Drain has read it
    // to the end.
    Kx_Stream* stream = nullptr;
    Kx_Error* error = raw ? Kx_OpenRawStream(&stream, xref, num, gen) : Kx_OpenStream(&stream, xref, num, gen);
    if (error) return "<" + Message(error) + ">";
    StreamPtr own(stream);
    return Drain(stream);
}

// Opens through the /Filter chain, so the result is the decoded bytes.
std::string Decoded(Kx_Xref* xref, int num, int gen = 0)
{
    return Open(xref, num, gen, false);
}

// Opens without applying /Filter. The tests below show that stored data is still decrypted and
// still bounded by /Length.
std::string Raw(Kx_Xref* xref, int num, int gen = 0)
{
    return Open(xref, num, gen, true);
}

// Reads the whole decoded stream into a buffer with Kx_LoadStream, rather than through a
// Kx_Stream. It uses the same angle-bracket error form as Open.
std::string Loaded(Kx_Xref* xref, int num, int gen = 0)
{
    Kx_Buffer* buffer = nullptr;
    if (Kx_Error* error = Kx_LoadStream(&buffer, xref, num, gen)) return "<" + Message(error) + ">";
    BufferPtr own(buffer);
    return BufferText(buffer);
}

std::string Hex(const std::string& bytes)
{
    // The trailing '>' is the ASCIIHexDecode end-of-data marker, so the filter stops there.
    return crypttest::Hex(bytes) + ">";
}

// ASCII85 of the bytes, 'z' for a zero group, ending "~>".
std::string Ascii85(const std::string& bytes)
{
    std::string out;
    // Works through groups of four bytes, each read big-endian into one 32-bit word. A short last
    // group is padded with zero bytes.
    for (size_t at = 0; at < bytes.size(); at += 4) {
        const size_t count = std::min<size_t>(4, bytes.size() - at);
        uint32_t word = 0;
        for (size_t k = 0; k < 4; k++)
            word = word << 8 | (k < count ? static_cast<unsigned char>(bytes[at + k]) : 0);
        // Only a full group of four zero bytes becomes 'z'. A short group of zeros is still
        // written as digits.
        if (word == 0 && count == 4) {
            out += 'z';
            continue;
        }
        char digits[5];
        // Base-85 digits are produced least significant first and filled in from the right, so
        // digits[0] is the most significant.
        for (int k = 4; k >= 0; k--) {
            digits[k] = static_cast<char>('!' + word % 85);
            word /= 85;
        }
        out.append(digits, count + 1);
    }
    return out + "~>";
}

// PNG "Up" rows of `columns` bytes: each row's tag 2 and the differences to
// the row above.
std::string PngUpRows(const std::string& plain, int columns)
{
    // The row above starts as all zeros, so the first row's differences are the row itself.
    std::string out, above(columns, '\0');
    // A trailing partial row is dropped. For 100 bytes and 5 columns that gives 20 rows, each
    // tagged, 120 bytes in all.
    for (size_t at = 0; at + columns <= plain.size(); at += columns) {
        out += '\2';
        // The subtraction wraps modulo 256 through the char cast, which is what the Up predictor
        // adds back.
        for (int k = 0; k < columns; k++) out += static_cast<char>(plain[at + k] - above[k]);
        above = plain.substr(at, columns);
    }
    return out;
}

// TIFF predictor 2 with one 8-bit colour: each byte minus its left neighbour.
std::string TiffRows(const std::string& plain, int columns)
{
    std::string out;
    for (size_t at = 0; at < plain.size(); at++)
        out += static_cast<char>(at % columns ? plain[at] - plain[at - 1] : plain[at]);
    return out;
}

// A file whose catalog lists every stream, so that qpdf keeps them all.
struct FilterFile {
    PdfBuilder pdf;
    // Lists the object numbers that Finish puts into the catalog's /Streams array. WriteSourceFile
    // also appends non-stream objects here, so entries are not always streams.
    std::vector<int> streams;

    void Add(int num, const std::string& dict, const std::string& data, const std::string& length = "auto")
    {
        pdf.Stream(num, dict, data, 0, length);
        streams.push_back(num);
    }

    std::string Finish()
    {
        std::string list;
        for (int num : streams) list += std::to_string(num) + " 0 R ";
        // Objects 1 and 2 are taken by the catalog and an empty page tree, so the streams must use
        // other numbers.
        pdf.Object(1, "<< /Pages 2 0 R /Streams [" + list + "] /Type /Catalog >>");
        pdf.Object(2, "<< /Count 0 /Kids [] /Type /Pages >>");
        return pdf.Finish("/Root 1 0 R");
    }
};

const std::string kText = "Stream objects decode through their filter chains. " + std::string(40, '=') + " 0123456789";

FilterFile MakeFilterFile()
{
    FilterFile file;
    const std::string rows = enginetest::Pattern(100);
    file.Add(3, "/Filter /FlateDecode", Compress(kText));
    // Predictor 12 selects PNG prediction with a per-row tag. PngUpRows writes tag 2 (Up) for
    // every row, over 5 columns.
    file.Add(4, "/Filter /Fl /DecodeParms << /Predictor 12 /Columns 5 >>", Compress(PngUpRows(rows, 5)));
    // The null pairs the first filter (ASCIIHex) with no parameters. The TIFF predictor 2
    // parameters belong to FlateDecode only.
    file.Add(5, "/Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null << /Predictor 2 /Columns 4 >>]",
             Hex(Compress(TiffRows(rows, 4))));
    file.Add(7, "/Filter /A85", Ascii85(kText + std::string("\0\0\0\0tail", 8)));
    // Run-length data: length byte 4 copies the next 5 bytes, "hello". Byte 0xfc (252) repeats '!'
    // 257-252 = 5 times. Byte 0x80 ends the data, so it decodes to "hello!!!!!".
    file.Add(8, "/Filter /RunLengthDecode", std::string("\x04hello\xfc!\x80", 9));
    // /Length is an indirect reference, to object 10, which holds the byte count of the compressed
    // data.
    file.Add(9, "/Filter /FlateDecode", Compress(kText), "10 0 R");
    file.pdf.Object(10, std::to_string(Compress(kText).size()));
    // Predictor 1 means no prediction, so the parameters leave the data unchanged.
    file.Add(11, "/Filter /FlateDecode /DecodeParms << /Predictor 1 >>", Compress(kText));
    file.Add(13, "", "plain bytes");
    // Object 6 uses the abbreviated names for the same chain as objects 4 and 5, with the PNG
    // predictor.
    file.Add(6, "/Filter [/AHx /Fl] /DecodeParms [null << /Predictor 12 /Columns 5 >>]", Hex(Compress(PngUpRows(rows, 5))));
    return file;
}

// qpdf decodes each stream of the same file: the reference.
TEST(StreamObject, DecodedStreamsMatchQpdf)
{
    ASSERT_TRUE(testsupport::HaveTool("qpdf"));
    FilterFile file = MakeFilterFile();
    const std::string bytes = file.Finish();
    testsupport::TempDir dir;
    const std::string path = dir.file("filters.pdf");
    testsupport::WriteFile(path, bytes);
    // The table is built from the builder's own object layout over the same bytes that qpdf reads
    // from disk.
    XrefPtr xref = TableFor(file.pdf, bytes);

    for (int num : file.streams) {
        // --filtered-stream-data prints the fully decoded data. Both the stream path and the
        // buffer path must match it.
        const auto filtered = RunProcess({"qpdf", "--show-object=" + std::to_string(num), "--filtered-stream-data", path});
        ASSERT_EQ(filtered.exitCode, 0) << num << ": " << filtered.err;
        EXPECT_EQ(Decoded(xref.get(), num), filtered.out) << num;
        EXPECT_EQ(Loaded(xref.get(), num), filtered.out) << num;

        // --raw-stream-data prints the undecoded bytes, compared with Raw.
        const auto raw = RunProcess({"qpdf", "--show-object=" + std::to_string(num), "--raw-stream-data", path});
        ASSERT_EQ(raw.exitCode, 0) << num << ": " << raw.err;
        EXPECT_EQ(Raw(xref.get(), num), raw.out) << num;
    }
    EXPECT_EQ(Decoded(xref.get(), 3), kText);
}

TEST(StreamObject, LengthRulesHowMuchIsRead)
{
    PdfBuilder pdf;
    // A /Length shorter than the data cuts the read: 3 of the 6 bytes.
    pdf.Stream(1, "", "abcdef", 0, "3");
    // A negative /Length reads nothing, whether raw or decoded.
    pdf.Stream(2, "", "abcdef", 0, "-7");
    pdf.Stream(3, "", "abcdef", 0, "");  // no /Length
    pdf.Stream(4, "", "abcdef", 0, "4 0 R");  // its own dictionary: not a number
    pdf.Stream(5, "", "abcdef", 0, "99999999");  // beyond the file: up to its end
    // An indirect /Length is resolved: object 7 holds 2, so "ab" is read.
    pdf.Stream(6, "", "abcdef", 0, "7 0 R");
    pdf.Object(7, "2");
    XrefPtr xref = TableFor(pdf);
    EXPECT_EQ(Raw(xref.get(), 1), "abc");
    EXPECT_EQ(Raw(xref.get(), 2), "");
    EXPECT_EQ(Decoded(xref.get(), 2), "");
    EXPECT_EQ(Raw(xref.get(), 3), "");
    EXPECT_EQ(Raw(xref.get(), 4), "");
    // With a /Length far past the end, reading runs to the end of the file, so the builder's
    // "\nendstream" follows the data.
    EXPECT_EQ(Raw(xref.get(), 5).substr(0, 16), "abcdef\nendstream");
    EXPECT_EQ(Raw(xref.get(), 6), "ab");
}

// /Length inside a stream whose own /Length leads back to it: the loads nest
// until the depth guard stops them, without exhausting the stack.
TEST(StreamObject, IndirectLengthLoopsStopAtTheDepthGuard)
{
    PdfBuilder pdf;
    // The object stream header "2 0" places object 2 at offset 0 past /First 4, where its value 7
    // sits. Reading that value first needs the stream's /Length, which is object 2 again.
    pdf.Stream(1, "/Type /ObjStm /N 1 /First 4", "2 0 7", 0, "2 0 R");  // its length lives inside itself
    pdf.Stream(3, "", "data", 0, "2 0 R");
    XrefPtr xref = TableFor(pdf, {}, 4);
    // Marks object 2 as compressed inside object stream 1. This closes the loop: stream 3's length
    // is object 2, which needs stream 1, whose length is object 2.
    SetEntry(xref.get(), 2, 'o', 1);
    EXPECT_EQ(Raw(xref.get(), 3).rfind("<Syntax Error: objects nest too deeply", 0), 0u);
    // The load depth counter must return to zero once the nested loads unwind with the error.
    EXPECT_EQ(xref->loadDepth, 0);
}

TEST(StreamObject, UnknownAndImageFiltersAreRefused)
{
    struct Case {
        std::string filter;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"/Crypt", "Syntax Error: unknown filter: Crypt"},
        {"/flatedecode", "Syntax Error: unknown filter: flatedecode"},
        {"[/AHx 5]", "Syntax Error: unknown filter: "},
        {"[/AHx /Bogus /Fl]", "Syntax Error: unknown filter: Bogus"},
    };
    for (const Case& c : cases) {
        PdfBuilder pdf;
        pdf.Stream(1, "/Filter " + c.filter, "00>");
        XrefPtr xref = TableFor(pdf);
        EXPECT_EQ(Decoded(xref.get(), 1), "<" + c.error + ">") << c.filter;
        // Opening raw ignores /Filter, so the bytes still come back even when the chain cannot be
        // built.
        EXPECT_EQ(Raw(xref.get(), 1), "00>") << c.filter;
    }
}

TEST(StreamObject, FilterEntriesOfOtherKindsAndLongChains)
{
    PdfBuilder pdf;
    pdf.Stream(1, "/Filter 5", "abc");  // neither name nor array: no filter
    pdf.Stream(2, "/Filter []", "abc");
    // Both /Filter and /DecodeParms are indirect and are resolved before the filter is built.
    // Predictor 15 also reads each row's own tag, here the Up tag 2.
    pdf.Stream(3, "/Filter 4 0 R /DecodeParms 5 0 R", Compress(PngUpRows("0123456789", 5)));
    pdf.Object(4, "/FlateDecode");
    pdf.Object(5, "<< /Predictor 15 /Columns 5 >>");
    std::string many, data = "abc";
    // Compressing Kx_MaxFilterChain times nests that many Flate layers. Because every filter in
    // the chain is the same, the order of the names does not matter.
    for (int i = 0; i < Kx_MaxFilterChain; i++) {
        many += "/Fl ";
        data = Compress(data);
    }
    pdf.Stream(6, "/Filter [" + many + "]", data);
    // One filter more than the limit. The expected "33" shows that Kx_MaxFilterChain is 32.
    pdf.Stream(7, "/Filter [" + many + "/Fl]", Compress(data));
    // An array element of /DecodeParms may itself be an indirect reference, here object 9.
    pdf.Stream(8, "/Filter [/AHx /Fl] /DecodeParms [null 9 0 R]", Hex(Compress(PngUpRows("0123456789", 5))));
    pdf.Object(9, "<< /Predictor 12 /Columns 5 >>");
    XrefPtr xref = TableFor(pdf);
    EXPECT_EQ(Decoded(xref.get(), 1), "abc");
    EXPECT_EQ(Decoded(xref.get(), 2), "abc");
    EXPECT_EQ(Decoded(xref.get(), 3), "0123456789");
    EXPECT_EQ(Decoded(xref.get(), 6), "abc");
    EXPECT_EQ(Decoded(xref.get(), 7), "<Syntax Error: too many filters: 33>");
    EXPECT_EQ(Decoded(xref.get(), 8), "0123456789");
}

// Parameters that do not match the filters one for one: a shorter
// /DecodeParms array leaves the later filters without parameters, and a
// single filter takes its parameters from a one-item array.
TEST(StreamObject, ParametersShorterThanTheFilters)
{
    const std::string rows = enginetest::Pattern(100);
    PdfBuilder pdf;
    pdf.Stream(1, "/Filter [/AHx /Fl] /DecodeParms [null]", Hex(Compress(kText)));
    // The decoding order is ASCIIHex, then Flate with the PNG predictor, then a third ASCIIHex
    // with no parameters, which turns Hex(rows) back into rows.
    pdf.Stream(2, "/Filter [/AHx /Fl /AHx] /DecodeParms [null << /Predictor 12 /Columns 5 >>]",
               Hex(Compress(PngUpRows(Hex(rows), 5))));
    // A single filter name takes its parameters from the first item of a one-item array.
    pdf.Stream(3, "/Filter /FlateDecode /DecodeParms [<< /Predictor 12 /Columns 5 >>]", Compress(PngUpRows(rows, 5)));
    pdf.Stream(4, "/Filter [/Fl] /DecodeParms << /Predictor 12 /Columns 5 >>", Compress(rows));
    XrefPtr xref = TableFor(pdf);
    EXPECT_EQ(Decoded(xref.get(), 1), kText);
    EXPECT_EQ(Decoded(xref.get(), 2), rows);
    EXPECT_EQ(Decoded(xref.get(), 3), rows);
    EXPECT_EQ(Decoded(xref.get(), 4), rows);  // parameters that are no array reach no filter of an array
}

TEST(StreamObject, FactoryBuildsFiltersByName)
{
    ObjectPtr params = Parse("<< /Predictor 12 /Columns 5 >>");
    // Every full name and its abbreviation must build, both without parameters and with a
    // predictor dictionary.
    for (const char* name : {"ASCIIHexDecode", "AHx", "ASCII85Decode", "A85", "RunLengthDecode", "RL",
                             "FlateDecode", "Fl", "LZWDecode", "LZW"}) {
        ObjectPtr filterName = Parse(std::string("/") + name);
        for (Kx_Object* p : {static_cast<Kx_Object*>(nullptr), params.get()}) {
            Kx_Filter* filter = nullptr;
            EXPECT_EQ(Message(Kx_BuildFilter(&filter, filterName.get(), p, nullptr)), "(none)") << name;
            ASSERT_NE(filter, nullptr) << name;
            Kx_DropFilter(filter);
        }
    }
    // A predictor that cannot be built fails the whole filter.
    ObjectPtr bad = Parse("<< /Predictor 12 /BitsPerComponent 3 >>");
    ObjectPtr flate = Parse("/FlateDecode");
    // A non-null sentinel shows that a failed build writes nullptr back to the output.
    Kx_Filter* filter = reinterpret_cast<Kx_Filter*>(0x1);
    // BitsPerComponent 3 makes the predictor fail with a rangecheck, and the Flate filter fails
    // with it.
    EXPECT_EQ(Message(Kx_BuildFilter(&filter, flate.get(), bad.get(), nullptr)).rfind("rangecheck", 0), 0u);
    EXPECT_EQ(filter, nullptr);
}

TEST(StreamObject, StreamTestAndObjectsWithoutStreams)
{
    PdfBuilder pdf;
    pdf.Object(1, "<< /Length 3 >>");
    pdf.Stream(2, "", "abc");
    // A table of 4 entries. The expectations below show that ids 4 and -1 fall outside it.
    XrefPtr xref = TableFor(pdf, {}, 4);
    // An in-use entry whose offset lies past the end of the file.
    SetEntry(xref.get(), 3, 'n', 9999);
    EXPECT_FALSE(Kx_IsStream(xref.get(), 1, 0));
    EXPECT_TRUE(Kx_IsStream(xref.get(), 2, 0));
    EXPECT_FALSE(Kx_IsStream(xref.get(), 4, 0));
    EXPECT_FALSE(Kx_IsStream(xref.get(), -1, 0));
    {
        enginetest::WarningCapture warnings;
        // An entry that cannot be loaded is read as null, not as a stream, and produces exactly
        // one warning.
        EXPECT_FALSE(Kx_IsStream(xref.get(), 3, 0));
        ASSERT_EQ(warnings.warnings().size(), 1u);
        EXPECT_EQ(warnings.warnings()[0],
                  "object 3 0 cannot be loaded (rangecheck: offset of object 3 out of range: 9999): read as null");
    }
    // A dictionary that has /Length but no stream data is still not a stream.
    EXPECT_EQ(Decoded(xref.get(), 1), "<Syntax Error: object is not a stream>");
    EXPECT_EQ(Raw(xref.get(), 1), "<Syntax Error: object is not a stream>");
    // Object 0 is inside the table but is never a stream.
    EXPECT_EQ(Decoded(xref.get(), 0), "<Syntax Error: object is not a stream>");
    EXPECT_EQ(Decoded(xref.get(), 4), "<rangecheck: object id out of range>");
    EXPECT_EQ(Raw(xref.get(), -1), "<rangecheck: object id out of range>");
    EXPECT_EQ(Loaded(xref.get(), 1), "<Syntax Error: object is not a stream>");
}

TEST(StreamObject, ReplacementBuffersAreDecodedByTheDictionary)
{
    PdfBuilder pdf;
    pdf.Stream(1, "", "file data");
    XrefPtr xref = TableFor(pdf);
    const std::string compressed = Compress("replacement data");
    Kx_Buffer* buffer = nullptr;
    ASSERT_EQ(Kx_NewBufferWithData(&buffer, compressed.data(), compressed.size()), nullptr);
    BufferPtr own(buffer);
    ObjectPtr dict = Parse("<< /Filter /FlateDecode /Length " + std::to_string(compressed.size()) + " >>");
    // The new dictionary comes first. Its /Filter and /Length then apply to the replacement buffer
    // installed next.
    ASSERT_EQ(Kx_UpdateObject(xref.get(), 1, 0, dict.get()), nullptr);
    ASSERT_EQ(Kx_UpdateStream(xref.get(), 1, 0, buffer), nullptr);
    EXPECT_TRUE(Kx_IsStream(xref.get(), 1, 0));
    EXPECT_EQ(Decoded(xref.get(), 1), "replacement data");
    // Each open reads the buffer from its start, so a second read gives the same result.
    EXPECT_EQ(Decoded(xref.get(), 1), "replacement data");  // the buffer can be read again

    // The raw stream is the buffer as it is, whatever /Length says.
    ObjectPtr shorter = Parse("<< /Filter /FlateDecode /Length 2 >>");
    ASSERT_EQ(Kx_UpdateObject(xref.get(), 1, 0, shorter.get()), nullptr);
    EXPECT_EQ(Raw(xref.get(), 1), compressed);

    // A new object with a buffer but never given a dictionary.
    int num, gen;
    ASSERT_EQ(Kx_AllocObject(xref.get(), &num, &gen), nullptr);
    // The same buffer is attached to a freshly allocated object that has no dictionary.
    ASSERT_EQ(Kx_UpdateStream(xref.get(), num, gen, buffer), nullptr);
    EXPECT_EQ(Raw(xref.get(), num), compressed);
    EXPECT_EQ(Decoded(xref.get(), num), "");  // no /Length: nothing passes
}

// Decryption follows where the bytes come from: data in the file is
// decrypted with its object's key, data made in memory never.
TEST(StreamObject, FileDataIsDecryptedAlsoUnderEditedDictionaries)
{
    ObjectPtr id = Parse("[<0102030405060708090a0b0c0d0e0f10> <0102030405060708090a0b0c0d0e0f10>]");
    Kx_Crypt* made = nullptr;
    // The -4 and 128 arguments are passed as they stand. The ID array is used below for the
    // per-object keys.
    ASSERT_EQ(Kx_NewCrypt(&made, nullptr, "", "owner", -4, 128, id.get()), nullptr);
    crypttest::CryptPtr crypt(made);

    // Encrypts the way stored data is expected to be encrypted: RC4 under the key that
    // Kx_ObjectKey derives from the object number and generation. RC4 is symmetric, so the same
    // steps decrypt.
    auto encrypt = [&](int num, int gen, const std::string& plain) {
        unsigned char key[Kx_CryptKeySize];
        Kx_ObjectKey(crypt.get(), num, gen, key);
        Kx_RC4Context rc4;
        Kx_RC4Init(&rc4, key, crypt->objectKeyLength);
        std::string out(plain.size(), '\0');
        Kx_RC4Crypt(&rc4, out.data(), plain.data(), plain.size());
        return out;
    };
    PdfBuilder pdf;
    pdf.Stream(1, "/Filter /FlateDecode", encrypt(1, 0, Compress(kText)));
    pdf.Stream(2, "", encrypt(2, 3, "second"), 3);
    XrefPtr xref = TableFor(pdf);
    // Ownership of the crypt passes to the table, so CryptPtr must release it rather than drop it.
    xref->crypt = crypt.release();

    EXPECT_EQ(Decoded(xref.get(), 1), kText);
    // Raw output is decrypted but not decoded: the Flate bytes come back in the clear.
    EXPECT_EQ(Raw(xref.get(), 1), Compress(kText));
    EXPECT_EQ(Decoded(xref.get(), 2, 3), "second");

    // An edited dictionary (kind 'a') over the same file data.
    ObjectPtr edited = Parse("<< /Filter /FlateDecode /Length " + std::to_string(Compress(kText).size()) +
                             " /Edited true >>");
    ASSERT_EQ(Kx_UpdateObject(xref.get(), 1, 0, edited.get()), nullptr);
    // Editing the dictionary changes the entry to kind 'a', yet the stream data still comes from
    // the file and is decrypted with object 1's key.
    ASSERT_EQ(xref->entries[1].kind, 'a');
    EXPECT_EQ(Decoded(xref.get(), 1), kText);

    // Data made in memory: a replacement buffer on a file object, and a new
    // Flate stream.
    Kx_Buffer* buffer = nullptr;
    ASSERT_EQ(Kx_NewBufferWithData(&buffer, "plain", 5), nullptr);
    BufferPtr own(buffer);
    ASSERT_EQ(Kx_UpdateStream(xref.get(), 2, 3, buffer), nullptr);
    // Attaching a buffer leaves the entry's kind as 'n'. The buffer's "plain" bytes are still
    // returned unchanged, not RC4-processed.
    EXPECT_EQ(xref->entries[2].kind, 'n');
    ObjectPtr length = Parse("<< /Length 5 >>");
    ASSERT_EQ(Kx_UpdateObject(xref.get(), 2, 3, length.get()), nullptr);
    EXPECT_EQ(Decoded(xref.get(), 2, 3), "plain");

    int num, gen;
    // The %d in the template receives the compressed length. The stream is made in memory, so it
    // decodes without decryption.
    ObjectPtr added(Kx_AddFlateStream(xref.get(), "<< /Filter /FlateDecode /Length %d >>",
                                      reinterpret_cast<const unsigned char*>("added"), 5, &num, &gen));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Decoded(xref.get(), num, gen), "added");
}

TEST(StreamObject, PageContentsAreJoinedWithSpaces)
{
    PdfBuilder pdf;
    pdf.Stream(1, "", "q");
    pdf.Stream(2, "/Filter /FlateDecode", Compress("Q"));
    pdf.Object(3, "<< /Not /AStream >>");
    XrefPtr xref = TableFor(pdf);

    ObjectPtr contents = Parse("[1 0 R 2 0 R]");
    Kx_Buffer* buffer = nullptr;
    Kx_Stream* stream = nullptr;
    // Each content stream is decoded and followed by one space, so two streams give "q Q " with a
    // trailing space. The buffer and the stream carry the same text.
    ASSERT_EQ(Kx_LoadContents(&buffer, &stream, xref.get(), static_cast<Kx_Array*>(contents.get())), nullptr);
    BufferPtr ownBuffer(buffer);
    StreamPtr ownStream(stream);
    EXPECT_EQ(BufferText(buffer), "q Q ");
    EXPECT_EQ(Drain(stream), "q Q ");

    ObjectPtr empty = Parse("[]");
    // An empty array succeeds with an empty buffer. Both outputs are still set and must be dropped
    // here.
    ASSERT_EQ(Kx_LoadContents(&buffer, &stream, xref.get(), static_cast<Kx_Array*>(empty.get())), nullptr);
    EXPECT_EQ(BufferText(buffer), "");
    Kx_DropStream(stream);
    Kx_DropBuffer(buffer);

    // Both a referenced non-stream and a bare number fail the whole array with the same error.
    for (const char* text : {"[1 0 R 3 0 R]", "[1 0 R 7]"}) {
        ObjectPtr broken = Parse(text);
        // Sentinels show that on failure both outputs are reset to nullptr.
        buffer = reinterpret_cast<Kx_Buffer*>(0x1);
        stream = reinterpret_cast<Kx_Stream*>(0x1);
        EXPECT_EQ(Message(Kx_LoadContents(&buffer, &stream, xref.get(), static_cast<Kx_Array*>(broken.get()))),
                  "Syntax Error: object is not a stream")
            << text;
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(stream, nullptr);
    }
}

TEST(StreamObject, CorruptDataFailsTheRead)
{
    PdfBuilder pdf;
    pdf.Stream(1, "/Filter /FlateDecode", "this is not zlib data");
    pdf.Stream(2, "/Filter /AHx", "zz");
    XrefPtr xref = TableFor(pdf);
    // Bytes that are not zlib data fail in inflate, reported as an ioerror.
    EXPECT_EQ(Loaded(xref.get(), 1).rfind("<ioerror: inflate", 0), 0u);
    // 'z' is not a hex digit, so ASCIIHexDecode reports bad data.
    EXPECT_EQ(Loaded(xref.get(), 2).rfind("<ioerror: bad data in ahxd", 0), 0u);
}

// Real files written by qpdf ------------------------------------------------

// A table built from qpdf's own listing of a file's cross-reference data,
// its trailer from qpdf too.
XrefPtr TableFromQpdf(const std::string& path, const std::string& password)
{
    const auto listing = RunProcess({"qpdf", "--password=" + password, "--show-xref", path});
    const auto trailer = RunProcess({"qpdf", "--password=" + password, "--show-object=trailer", path});
    if (listing.exitCode != 0 || trailer.exitCode != 0) return nullptr;
    ObjectPtr dict = Parse(trailer.out);
    // /Size from qpdf's trailer sets the table length, so every listed object number fits.
    const int size = Kx_ToInt(Kx_Dict::Get(dict.get(), "Size"));
    XrefPtr xref = MakeXref("", size);
    // Replaces the table's own file stream with the file on disk. The entries set below are
    // offsets into that file.
    Kx_DropStream(xref->file);
    xref->file = nullptr;
    if (Kx_Error* error = Kx_OpenFile(&xref->file, path.c_str(), Kx_ModeRead)) {
        Kx_DropError(error);
        return nullptr;
    }
    std::istringstream lines(listing.out);
    std::string line;
    while (std::getline(lines, line)) {
        int num = 0, gen = 0, a = 0, b = 0;
        // Uncompressed lines give offset and generation. Compressed lines give the object stream's
        // number, and the index is not used.
        if (std::sscanf(line.c_str(), "%d/%d: uncompressed; offset = %d", &num, &gen, &a) == 3)
            SetEntry(xref.get(), num, 'n', a, gen);
        else if (std::sscanf(line.c_str(), "%d/%d: compressed; stream = %d, index = %d", &num, &gen, &a, &b) == 4)
            SetEntry(xref.get(), num, 'o', a);
    }
    // The trailer dictionary now belongs to the table.
    xref->trailer = static_cast<Kx_Dict*>(dict.release());
    return xref;
}

std::string QpdfObject(const std::string& path, int num, const std::string& password, const char* what)
{
    std::vector<std::string> argv = {"qpdf", "--password=" + password, "--show-object=" + std::to_string(num)};
    if (what) argv.push_back(what);
    argv.push_back(path);
    const auto result = RunProcess(argv);
    // A qpdf failure is turned into a bracketed string, so the comparison fails with its message
    // instead of aborting.
    return result.exitCode == 0 ? result.out : "<qpdf failed: " + result.err + ">";
}

// Every object of a qpdf-written file read through the table, compared with
// qpdf's view: stream data decoded, other objects in one canonical print.
void CompareWithQpdf(const std::string& path, const std::string& password, int* streamsSeen)
{
    XrefPtr xref = TableFromQpdf(path, password);
    ASSERT_NE(xref, nullptr);
    // Decryption is set up from the trailer before any object is read. When the file is encrypted,
    // the password must also authenticate (as user or owner, reported in owner).
    ASSERT_EQ(Message(Kx_SetupDecryption(xref.get())), "(none)");
    if (xref->crypt) {
        int owner = -1;
        ASSERT_EQ(Message(Kx_Authenticate(xref->crypt, password.c_str(), &owner)), "(none)");
    }
    *streamsSeen = 0;
    // Object 0 is skipped. Entries with kind 0 have nothing to read.
    for (int num = 1; num < xref->len; num++) {
        if (!xref->entries[num].kind) continue;
        // Streams are compared by decoded data only. Every other object is compared below.
        if (Kx_IsStream(xref.get(), num, xref->entries[num].gen)) {
            ++*streamsSeen;
            EXPECT_EQ(Loaded(xref.get(), num, xref->entries[num].gen),
                      QpdfObject(path, num, password, "--filtered-stream-data"))
                << path << " object " << num;
            continue;
        }
        Kx_Object* object = nullptr;
        ASSERT_EQ(Message(Kx_LoadObject(&object, xref.get(), num, xref->entries[num].gen)), "(none)") << num;
        ObjectPtr own(object);
        ObjectPtr reference = Parse(QpdfObject(path, num, password, nullptr));
        ASSERT_NE(reference, nullptr) << num;
        // Both sides go through Parse and Print, so differences in qpdf's formatting do not count.
        EXPECT_EQ(Print(object), Print(reference.get())) << path << " object " << num;
    }
}

std::string WriteSourceFile(const testsupport::TempDir& dir)
{
    FilterFile file = MakeFilterFile();
    // The escapes cover parentheses and the bytes 001 and 377 in a literal string.
    file.pdf.Object(14, "(a string with \\(parentheses\\) and bytes \\001\\377)");
    // An array mixing a reference, numbers, a boolean, null, a name and a dictionary.
    file.pdf.Object(15, "[14 0 R 3.5 -2 true null /Name <</A 1 /B (text)>>]");
    file.streams.push_back(14);  // referenced from the catalog, so qpdf keeps them
    file.streams.push_back(15);
    const std::string path = dir.file("source.pdf");
    testsupport::WriteFile(path, file.Finish());
    return path;
}

TEST(StreamObject, EncryptedFileFromQpdfReadsLikeQpdf)
{
    ASSERT_TRUE(testsupport::HaveTool("qpdf"));
    testsupport::TempDir dir;
    const std::string source = WriteSourceFile(dir);
    const std::string encrypted = dir.file("encrypted.pdf");
    // RC4 at 128 bits (--use-aes=n) with user password "user".
    const auto made = RunProcess({"qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", "128",
                                  "--use-aes=n", "--", source, encrypted});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    int streams = 0;
    CompareWithQpdf(encrypted, "user", &streams);
    // The streams of the source are objects 3 to 9 except 10, plus 11 and 13: nine in all. Object
    // 10 is a number.
    EXPECT_EQ(streams, 9);
}

TEST(StreamObject, ObjectStreamFileFromQpdfReadsLikeQpdf)
{
    ASSERT_TRUE(testsupport::HaveTool("qpdf"));
    testsupport::TempDir dir;
    const std::string source = WriteSourceFile(dir);
    for (bool encrypt : {false, true}) {
        const std::string packed = dir.file(encrypt ? "packed-encrypted.pdf" : "packed.pdf");
        std::vector<std::string> argv = {"qpdf", "--object-streams=generate"};
        if (encrypt) argv.insert(argv.end(), {"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--"});
        argv.insert(argv.end(), {source, packed});
        const auto made = RunProcess(argv);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        int streams = 0;
        CompareWithQpdf(packed, "", &streams);
        EXPECT_EQ(streams, 11) << packed;  // the 9 streams, the object stream, the cross-reference stream
    }
}

}  // namespace

// Files of the shared corpus that qpdf finds clean: every stream qpdf can
// decode fully is decoded the same way through the loaded table.
namespace {

std::string CorpusDir()
{
    // The corpus lives beside the source directory, at a fixed relative path.
    return testsupport::SourceDir() + "/../shared/corpus";
}

// Every 25th clean, unencrypted file under 100 kB listed in the index.
std::vector<std::string> SomeCleanFiles()
{
    std::vector<std::string> files;
    std::istringstream index(testsupport::ReadFile(CorpusDir() + "/index.tsv"));
    std::string line;
    int seen = 0;
    // Skips the index's header line.
    std::getline(index, line);
    while (std::getline(index, line)) {
        char name[512];
        long bytes = 0;
        int check = -1;
        char encryption[64] = "";
        // Each row is name, size, check code and encryption text, separated by tabs. Rows that do
        // not parse are skipped.
        if (std::sscanf(line.c_str(), "%511[^\t]\t%ld\t%d\t%63[^\n]", name, &bytes, &check, encryption) != 4) continue;
        if (check != 0 || bytes > 100000 || std::string(encryption) != "File is not encrypted") continue;
        // seen counts only the files that passed the filters, so the 1st, 26th, 51st and so on are
        // taken.
        if (seen++ % 25 == 0) files.push_back(CorpusDir() + "/" + name);
    }
    return files;
}

// "num gen hex" for each stream that qpdf decoded completely (its /Filter is
// gone in qpdf's JSON), read with python3 from qpdf's JSON output.
std::vector<std::string> QpdfDecodedStreams(const std::string& path)
{
    // JSON version 2 with stream data inline. At the generalized decode level, qpdf drops /Filter
    // from a stream it decoded completely.
    const auto json = RunProcess({"qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline",
                                  "--decode-level=generalized", path});
    if (json.exitCode != 0) return {};
    const char* script =
        "import json, sys, base64\n"
        "objects = json.load(sys.stdin)['qpdf'][1]\n"
        "for key, value in objects.items():\n"
        "    if key.startswith('obj:') and 'stream' in value and '/Filter' not in value['stream']['dict']:\n"
        "        num, gen, _ = key[4:].split()\n"
        "        print(num, gen, base64.b64decode(value['stream'].get('data', '')).hex())\n";
    // The JSON is fed to python3 on standard input. Each printed line is the object number, the
    // generation and the data in hex.
    const auto lines = RunProcess({"python3", "-c", script}, json.out);
    std::vector<std::string> out;
    std::istringstream text(lines.out);
    std::string line;
    while (std::getline(text, line)) out.push_back(line);
    return out;
}

TEST(StreamObject, CorpusStreamsDecodeLikeQpdf)
{
    if (!testsupport::FileExists(CorpusDir() + "/index.tsv")) GTEST_SKIP() << "no corpus";
    ASSERT_TRUE(testsupport::HaveTool("python3"));
    // Collects the loading warnings of corpus files, so they do not reach the output.
    enginetest::WarningCapture quiet;
    int compared = 0;
    for (const std::string& path : SomeCleanFiles()) {
        Kx_Xref* raw = nullptr;
        ASSERT_EQ(Kx_NewXref(&raw), nullptr);
        XrefPtr xref(raw);
        Kx_Error* error = Kx_LoadXref(raw, path.c_str());
        // Only a failure that is not an ioerror is retried with repair. An ioerror stays and fails
        // the assertion.
        if (error && Message(error).rfind("ioerror", 0) != 0) error = Kx_RepairXref(raw, path.c_str());
        ASSERT_EQ(Message(error), "(none)") << path;
        for (const std::string& line : QpdfDecodedStreams(path)) {
            std::istringstream fields(line);
            int num = 0, gen = 0;
            std::string hex;
            fields >> num >> gen >> hex;
            // Both sides are compared as hex, so a binary mismatch prints readably.
            EXPECT_EQ(crypttest::Hex(Loaded(raw, num, gen)), hex) << path << " object " << num;
            ++compared;
        }
    }
    // At least 50 streams must be compared over all files, so a corpus whose files yield nearly
    // nothing does not pass.
    EXPECT_GE(compared, 50);
    // Records the count of compared streams as a property in the test's report.
    RecordProperty("streams", compared);
}

}  // namespace
