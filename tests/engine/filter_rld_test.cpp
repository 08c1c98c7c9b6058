// RunLengthDecode against Ghostscript's RunLengthEncode and hand-made runs.
#include <gtest/gtest.h>

#include <string>

#include "filter_driver.h"

using namespace filtertest;

TEST(RunLengthDecode, DecodesGhostscriptOutput)
{
    // Long repeats, long literals and everything between.
    std::string data = NoiseBytes(3000, 21);
    for (int n = 1; n < 300; n += 7)
        data += std::string(static_cast<size_t>(n), static_cast<char>('a' + n % 26)) + NoiseBytes(n % 5, n);
    const std::string packed = GhostscriptEncode("0 /RunLengthEncode", data);
    ASSERT_LT(packed.size(), data.size());
    EXPECT_EQ(Decode(Maker(Kx_NewRLDec), packed).output, data);
}

TEST(RunLengthDecode, Cases)
{
    const struct {
        const char* name;
        std::string input;
        std::string output;
        size_t unread;  // left in the input when fed whole
    } cases[] = {
        {"literal then repeat", Bytes({0x02, 0x41, 0x42, 0x43, 0xFE, 0x5A, 0x80}), "ABCZZZ", 0},
        {"longest runs", Bytes({0x7F}) + std::string(128, 'L') + Bytes({0x81, 'R', 0x80}),
         std::string(128, 'L') + std::string(128, 'R'), 0},
        {"bytes after the end stay", Bytes({0x00, 'x', 0x80, 'y', 'z'}), "x", 2},
        {"no end byte", Bytes({0x00, 'x', 0xFF, 'y'}), "xyy", 0},
        // A run cut off by the end of the data ends the filter; it used to
        // ask for input that never comes.
        {"literal cut short", Bytes({0x00, 'x', 0x05, 'a', 'b'}), "x", 0},
        {"repeat byte missing", Bytes({0x00, 'x', 0xF0}), "x", 0},
        {"empty", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(Maker(Kx_NewRLDec), c.input).output, c.output);
        Kx_Filter* filter = Maker(Kx_NewRLDec)();
        EXPECT_EQ(Feed(filter, c.input, c.input.size(), 8192).unread, c.unread);
        Kx_DropFilter(filter);
    }
}

// A full output stops the filter before the length byte whose run needs the
// room; with room the same call goes on from there.
TEST(RunLengthDecode, FullOutputLeavesTheRunUnread)
{
    Kx_Filter* filter = Maker(Kx_NewRLDec)();
    Kx_Buffer* in = nullptr;
    Kx_Buffer* out = nullptr;
    ASSERT_EQ(Kx_NewBufferWithData(&in, "\x01" "ab\xFD" "c", 5), nullptr);
    ASSERT_EQ(Kx_NewBuffer(&out, 3), nullptr);
    EXPECT_EQ(Kx_ProcessRLDec(filter, in, out), Kx_IoNeedOut);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->rp), out->wp - out->rp), "ab");
    EXPECT_EQ(in->rp - in->base, 3);
    out->wp = out->base;
    EXPECT_EQ(Kx_ProcessRLDec(filter, in, out), Kx_IoNeedOut);  // four c need four bytes
    EXPECT_EQ(in->rp - in->base, 3);
    Kx_DropBuffer(in);
    Kx_DropBuffer(out);
    Kx_DropFilter(filter);
}
