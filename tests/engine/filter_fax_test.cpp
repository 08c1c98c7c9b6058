// The CCITT fax decoder: Group 3 and Group 4 strips written by tiffcp from
// bilevel images made with ImageMagick, compared with ImageMagick's own
// decoding of the same files; hand-made codes for the parameters and the
// errors; hostile parameters and data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bilevel_fixtures.h"
#include "filter_driver.h"
#include "test_support.h"
#include "xref_test_util.h"

using namespace bileveltest;
using namespace filtertest;
using testsupport::TempDir;

namespace {

// Bytes from a text of '0' and '1' (blanks ignored), padded with 0 bits.
std::string BitString(const std::string& text)
{
    std::string bytes;
    int count = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            continue;
        if (count % 8 == 0)
            bytes.push_back('\0');
        if (c == '1')
            bytes.back() = static_cast<char>(bytes.back() | (0x80 >> (count % 8)));
        ++count;
    }
    return bytes;
}

struct Coding {
    const char* tiffcp;  // tiffcp's -c argument
    int k;
    bool byteAlign;
};

// Runs a fresh filter over the whole input at once.
RunResult DecodeOnce(const Params* params, const std::string& input)
{
    Kx_Filter* filter = Maker(Kx_NewFaxDec, params)();
    RunResult result = Feed(filter, input, input.size() + 1, 8192);
    Kx_DropFilter(filter);
    return result;
}

struct Image {
    const char* name;
    int width;
    int height;
    std::vector<std::string> drawing;  // ImageMagick's arguments
};

// The image coded by tiffcp in every coding and decoded from the strip, as
// it is (BlackIs1) and inverted, compared with ImageMagick's reading of the
// coded file.
void ExpectStripsDecodeAsImageMagickReadsThem(const Image& image)
{
    TempDir dir;
    const std::vector<Coding> codings = {
        {"g3", 0, false}, {"g3:2d", 4, false}, {"g4", -1, false}, {"g3:fill", 0, true}, {"g3:2d:fill", 2, true}};
    const std::string plain = dir.file("plain.tif");
    MakeBilevelTiff(plain, image.width, image.height, image.drawing);
    for (const Coding& coding : codings) {
        SCOPED_TRACE(std::string(image.name) + " " + coding.tiffcp);
        const std::string coded = dir.file("fax.tif");
        Tool({"tiffcp", "-c", coding.tiffcp, "-r", std::to_string(image.height), plain, coded});
        const Raster expected = ReadWithImageMagick(coded);
        ASSERT_EQ(expected.width, image.width);
        const TiffStrip strip = ReadTiffStrip(coded);
        const size_t stride = (image.width + 7) / 8;

        Params params;
        params.Int("K", coding.k).Int("Columns", image.width).Int("Rows", image.height).Bool("BlackIs1", true);
        if (coding.byteAlign)
            params.Bool("EncodedByteAlign", true).Bool("EndOfLine", true);
        EXPECT_EQ(Decode(Maker(Kx_NewFaxDec, &params), strip.data, stride).output, expected.bits);

        Params inverted;
        inverted.Int("K", coding.k).Int("Columns", image.width).Int("Rows", image.height);
        if (coding.byteAlign)
            inverted.Bool("EncodedByteAlign", true).Bool("EndOfLine", true);
        EXPECT_EQ(DecodeOnce(&inverted, strip.data).output, Inverted(expected.bits));
    }
}

TEST(FaxDecode, ShapesCodedByTiffcpDecodeAsImageMagickReadsThem)
{
    ExpectStripsDecodeAsImageMagickReadsThem(
        {"shapes", 203, 57,
         {"xc:white", "-fill", "black", "-draw", "circle 40,28 60,40", "-draw", "rectangle 90,3 150,50", "-draw",
          "line 0,56 202,0", "-fill", "white", "-draw", "rectangle 100,10 120,20"}});
}

TEST(FaxDecode, NoiseCodedByTiffcpDecodesAsImageMagickReadsIt)
{
    ExpectStripsDecodeAsImageMagickReadsThem(
        {"noise", 61, 23, {"xc:gray50", "-seed", "7", "+noise", "Random", "-threshold", "50%"}});
}

TEST(FaxDecode, WideRowsCodedByTiffcpDecodeAsImageMagickReadsThem)
{
    // Runs longer than the largest make-up code.
    ExpectStripsDecodeAsImageMagickReadsThem(
        {"wide", 2600, 9, {"xc:white", "-fill", "black", "-draw", "rectangle 3,2 2590,6", "-draw", "point 2599,8"}});
}

const char* const kEol = "000000000001";

TEST(FaxDecode, WithoutParametersRowsAre1728PixelsAndBlackIsZero)
{
    // One white row (make-up 1728, terminating 0), one row of 1728 black
    // pixels (black make-up 1728, white run 0 is not needed at the end).
    const std::string data = BitString(std::string(kEol) + "010011011 00110101" + kEol +
                                       "00110101 0000001100101 0000110111" + kEol + kEol + kEol + kEol + kEol +
                                       kEol);
    const RunResult result = RunAllSplits(Maker(Kx_NewFaxDec), data, 216);
    EXPECT_TRUE(result.done);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.output, std::string(216, '\xFF') + std::string(216, '\0'));
}

TEST(FaxDecode, RowsOfHandMadeCodes)
{
    struct Case {
        const char* name;
        int k;
        const char* bits;
        std::string expected;  // rows of 8 pixels, 1 black
    };
    const std::vector<Case> cases = {
        // white 2, black 3, white 3
        {"one-dimensional", 0, "0111 10 1000", "\x38"},
        // fill bits before end-of-line codes are skipped one by one
        {"fill bits", 0, "0000000 000000000001 0111 10 1000 00000 000000000001 0111 10 1000", "\x38\x38"},
        // K 2 without end-of-line codes: 1-D, 2-D (three V0), 1-D
        {"mixed by row index", 2, "0111 10 1000  1 1 1  0111 10 1000", "\x38\x38\x38"},
        // K 2: the bit after an end-of-line code chooses the coding
        {"mixed by tag bit", 2, "000000000001 1 0111 10 1000  000000000001 0 1 1 1", "\x38\x38"},
        // Group 4: vertical, pass and horizontal modes against the line above
        {"two-dimensional", -1, "001 0111 10 1  011 011 1  0001 1  000000000001 000000000001", std::string("\x38\x1C\x00", 3)},
        // Group 4 ends at the end-of-block codes: later data is not decoded
        {"end of block", -1, "1 000000000001 000000000001 1 1 1", std::string(1, '\0')},
        // an input that ends inside a row outputs the row
        {"cut row", 0, "0111 10", "\x38"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Params params;
        params.Int("K", c.k).Int("Columns", 8).Bool("BlackIs1", true);
        const RunResult result = RunAllSplits(Maker(Kx_NewFaxDec, &params), BitString(c.bits), 1);
        EXPECT_EQ(result.error, "");
        EXPECT_TRUE(result.done);
        EXPECT_EQ(result.output, c.expected);
    }
}

TEST(FaxDecode, RowsWithoutEndOfBlockStopAtRowsAndGiveBackTheRest)
{
    // Ten Group 4 rows of white (one V0 code each) fill 10 bits; the
    // stream's remaining bytes follow.
    const std::string data = BitString("1111111111 000000") + "tail";
    Params params;
    params.Int("K", -1).Int("Columns", 16).Int("Rows", 10).Bool("EndOfBlock", false);
    const RunResult result = DecodeOnce(&params, data);
    EXPECT_TRUE(result.done);
    EXPECT_EQ(result.output, std::string(20, '\xFF'));
    EXPECT_EQ(result.unread, 4u);
    EXPECT_EQ(RunAllSplits(Maker(Kx_NewFaxDec, &params), data, 2).output, result.output);

    // With the end-of-block flag set, /Rows does not stop the data.
    Params endOfBlock;
    endOfBlock.Int("K", -1).Int("Columns", 16).Int("Rows", 2);
    EXPECT_EQ(DecodeOnce(&endOfBlock, BitString("1111")).output, std::string(8, '\xFF'));
}

TEST(FaxDecode, BadCodesFailWithTheirMessages)
{
    struct Case {
        int k;
        const char* bits;
        const char* error;
        std::string before;  // rows output before the error
    };
    const std::vector<Case> cases = {
        {0, "00111", "ioerror: overflow in 1d faxd", ""},  // white 10 in a row of 8
        {0, "10011 00110111", "ioerror: overflow in 1d faxd", std::string(1, '\0')},  // a full row, then white 384
        {0, "000000001111", "ioerror: uncompressed data in faxd", ""},
        {-1, "0000001111", "ioerror: uncompressed data in faxd", ""},
        {-1, "001 1100 0011", "ioerror: overflow in 2d faxd", ""},  // horizontal: white 5, black 5
        {-1, "0000000101", "ioerror: invalid code in 2d faxd", ""},
        {0, "000000001000", "ioerror: negative code in 1d faxd", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        Params params;
        params.Int("K", c.k).Int("Columns", 8).Bool("BlackIs1", true);
        const RunResult result = RunAllSplits(Maker(Kx_NewFaxDec, &params), BitString(c.bits), 1);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.output, c.before);
    }
}

TEST(FaxDecode, ColumnsOutsideTheLimitsAreRefused)
{
    for (int columns : {0, -8, Kx_MaxFaxColumns + 1, 0x7FFFFFFF}) {
        Params params;
        params.Int("Columns", columns);
        Kx_Filter* filter = nullptr;
        Kx_Error* error = Kx_NewFaxDec(&filter, params.dict());
        ASSERT_NE(error, nullptr) << columns;
        EXPECT_EQ(std::string(error->message), "rangecheck: bad Columns in faxd: " + std::to_string(columns));
        EXPECT_EQ(filter, nullptr);
        Kx_DropError(error);
    }
    Params widest;
    widest.Int("Columns", Kx_MaxFaxColumns).Int("K", -1);
    const RunResult result = DecodeOnce(&widest, BitString("1"));
    EXPECT_EQ(result.output, std::string(Kx_MaxFaxColumns / 8, '\xFF'));
}

TEST(FaxDecode, DamagedDataStaysInsideTheRows)
{
    // Vertical codes that move a0 back or past the row end, passes at the
    // row end, and random bytes: under the address sanitizer, every run must
    // keep to its buffers and give the same result however it is fed.
    std::vector<std::string> inputs = {BitString("0000010 0000010 0000011 0000011 000011 0001 0001 1 1"),
                                       BitString("011 011 011 011 011 011 011 011 011 011 0001 0001")};
    for (unsigned seed = 1; seed <= 12; ++seed)
        inputs.push_back(NoiseBytes(300, seed));
    for (int k : {-1, 0, 3}) {
        for (int columns : {1, 7, 9, 64}) {
            for (const std::string& input : inputs) {
                Params params;
                params.Int("K", k).Int("Columns", columns).Int("Rows", 5).Bool("EndOfBlock", k == 0);
                const RunResult result = RunAllSplits(Maker(Kx_NewFaxDec, &params), input, (columns + 7) / 8);
                EXPECT_EQ(result.output.size() % ((columns + 7) / 8), 0u);
            }
        }
    }
}

TEST(FaxDecode, StreamsNameTheFilterByEitherName)
{
    // Two Group 4 rows of 8 pixels: white 2, black 3, white 3, then the
    // same row again (three V0 codes).
    const std::string data = BitString("001 0111 10 1  1 1 1  000000000001 000000000001");
    xreftest::PdfBuilder pdf;
    pdf.Stream(1, "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 >>", data);
    pdf.Stream(2, "/Filter [/CCF] /DecodeParms [<< /K -1 /Columns 8 /BlackIs1 true >>]", data);
    xreftest::XrefPtr xref = xreftest::TableFor(pdf);
    for (int num : {1, 2}) {
        Kx_Buffer* buffer = nullptr;
        Kx_Error* error = Kx_LoadStream(&buffer, xref.get(), num, 0);
        ASSERT_EQ(error, nullptr) << error->message;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->rp), buffer->wp - buffer->rp),
                  num == 1 ? "\xC7\xC7" : "\x38\x38");
        Kx_DropBuffer(buffer);
    }
}

TEST(FaxDecode, FindChangingElement)
{
    const unsigned char line[] = {0x0F, 0x00, 0xFF, 0x80};  // black 4..7, 16..24
    struct Case {
        int x;
        int colour;
        int expected;
    };
    const std::vector<Case> cases = {
        {-1, 1, 4}, {-1, 0, 8}, {0, 1, 4}, {4, 1, 16}, {4, 0, 8}, {8, 0, 25}, {16, 1, 32}, {24, 0, 25}, {31, 1, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Kx_FindChangingElement(line, c.x, 32, c.colour), c.expected) << c.x << " " << c.colour;
    EXPECT_EQ(Kx_FindChangingElement(line, -1, 3, 1), 3);
}

}  // namespace
