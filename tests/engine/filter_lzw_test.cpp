// LZWDecode against Ghostscript's LZWEncode (both /EarlyChange values) and
// tiffcp, and hand-written code sequences for the table's edges.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filter_driver.h"
#include "test_support.h"

using namespace filtertest;

namespace {

FilterMaker Lzw(int earlyChange)
{
    auto params = std::make_shared<Params>();
    params->Int("EarlyChange", earlyChange);
    return [params] { return Maker(Kx_NewLZWDec, params.get())(); };
}

// Codes packed most significant bit first, each with its own width.
class CodeWriter {
public:
    CodeWriter& Put(int code, int width)
    {
        for (int bit = width - 1; bit >= 0; --bit) {
            accumulator_ = accumulator_ << 1 | ((code >> bit) & 1);
            if (++count_ == 8) {
                bytes_.push_back(static_cast<char>(accumulator_));
                accumulator_ = count_ = 0;
            }
        }
        return *this;
    }
    std::string Bytes() const
    {
        std::string bytes = bytes_;
        if (count_)
            bytes.push_back(static_cast<char>(accumulator_ << (8 - count_)));
        return bytes;
    }

private:
    std::string bytes_;
    unsigned accumulator_ = 0;
    int count_ = 0;
};

// `count` one-byte codes (byte i % 251), as an encoder that never clears
// writes them: every code after the first adds a table entry, so the width
// grows at fixed places, sooner with early change.
std::string LiteralCodes(int count, int earlyChange, CodeWriter* writer)
{
    // The first code read at 10, 11 and 12 bits.
    const int widen[3] = {255 - earlyChange, 767 - earlyChange, 1791 - earlyChange};
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        const int width = 9 + (i >= widen[0]) + (i >= widen[1]) + (i >= widen[2]);
        writer->Put(i % 251, width);
        bytes.push_back(static_cast<char>(i % 251));
    }
    return bytes;
}

}  // namespace

TEST(LZWDecode, DecodesGhostscriptOutput)
{
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"text", SampleText(30000)},  // fills the table several times over
        {"noise", NoiseBytes(9000, 51)},
        {"runs", std::string(5000, 'a') + std::string(7000, 'b')},
        {"one byte", "x"},
        {"empty", ""},
    };
    for (int early : {0, 1}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (early ? " early" : " late"));
            const std::string filter = "<< /EarlyChange " + std::to_string(early) + " >> /LZWEncode";
            EXPECT_EQ(Decode(Lzw(early), GhostscriptEncode(filter, c.data)).output, c.data);
        }
    }
}

TEST(LZWDecode, DefaultsToEarlyChange)
{
    const std::string data = SampleText(20000);
    const std::string packed = GhostscriptEncode("<< /EarlyChange 1 >> /LZWEncode", data);
    EXPECT_EQ(Decode(Maker(Kx_NewLZWDec), packed).output, data);
    Params other;
    other.Int("EarlyChange", 7);  // any non-zero value means 1
    EXPECT_EQ(Decode(Maker(Kx_NewLZWDec, &other), packed).output, data);
}

TEST(LZWDecode, DecodesTiffcpStrips)
{
    testsupport::TempDir dir;
    const std::string pixels = SampleText(64 * 50);
    testsupport::WriteFile(dir.file("gray.raw"), pixels);
    Tool({ImageMagick(), "-size", "64x50", "-depth", "8", "gray:" + dir.file("gray.raw"), dir.file("plain.tif")});
    Tool({"tiffcp", "-c", "lzw", "-r", "1000", dir.file("plain.tif"), dir.file("lzw.tif")});
    const RunResult result = RunAllSplits(Maker(Kx_NewLZWDec), ReadTiffStrip(dir.file("lzw.tif")).data);
    EXPECT_TRUE(result.done);
    EXPECT_EQ(result.output, pixels);
}

TEST(LZWDecode, WidthGrowsAtTheRightCodes)
{
    for (int early : {0, 1}) {
        SCOPED_TRACE(early);
        CodeWriter writer;
        const std::string bytes = LiteralCodes(3000, early, &writer);
        writer.Put(257, 12);
        EXPECT_EQ(Decode(Lzw(early), writer.Bytes()).output, bytes);
    }
}

// Once entry 4,095 exists, an encoder that does not clear goes on with
// 12-bit codes: they decode, nothing is added and nothing is overwritten.
TEST(LZWDecode, FullTableAddsNoEntries)
{
    CodeWriter writer;
    std::string bytes = LiteralCodes(3839, 1, &writer);  // entries 258 to 4095
    for (int i = 0; i < 300; ++i) {
        writer.Put('A' + i % 26, 12);
        bytes.push_back(static_cast<char>('A' + i % 26));
    }
    // Entry 4095 is the last two-byte string made: codes 3837 and 3838.
    writer.Put(4095, 12).Put(257, 12);
    bytes += std::string{static_cast<char>(3837 % 251), static_cast<char>(3838 % 251)};
    EXPECT_EQ(Decode(Lzw(1), writer.Bytes()).output, bytes);
}

TEST(LZWDecode, ClearCodes)
{
    const struct {
        const char* name;
        std::vector<int> codes;  // at 9 bits each
        std::string output;
        std::string error;
    } cases[] = {
        {"clear first", {256, 'a', 'b', 258, 257}, "abab", ""},
        {"clear twice", {'a', 256, 256, 'b', 257}, "ab", ""},
        {"clear then end", {'a', 'b', 256, 257}, "ab", ""},
        {"clear resets the table", {'a', 'b', 256, 'c', 258, 257}, "abccc", ""},
        {"clear then an entry code", {'a', 'b', 256, 258}, "ab", "ioerror: bad code in LZWDecode: 258"},
        {"first code is an entry", {300}, "", "ioerror: bad code in LZWDecode: 300"},
        {"code beyond the next entry", {'a', 'b', 260}, "ab", "ioerror: bad code in LZWDecode: 260"},
        {"code equal to the next entry", {'a', 'b', 259, 257}, "abbb", ""},
        {"no end code", {'a', 'b', 258}, "abab", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CodeWriter writer;
        for (int code : c.codes)
            writer.Put(code, 9);
        const RunResult result = RunAllSplits(Maker(Kx_NewLZWDec), writer.Bytes());
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(LZWDecode, BytesAfterTheEndCodeAreGivenBack)
{
    const std::string packed = GhostscriptEncode("/LZWEncode", SampleText(3000));
    Kx_Filter* filter = Maker(Kx_NewLZWDec)();
    const RunResult result = Feed(filter, packed + "endstream", packed.size() + 9, 8192);
    Kx_DropFilter(filter);
    EXPECT_EQ(result.output, SampleText(3000));
    EXPECT_EQ(result.unread, 9u);
}
