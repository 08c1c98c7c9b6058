// ASCIIHexDecode and ASCII85Decode against Ghostscript's encoders and the
// hand-made cases where the exact answer matters.
#include <gtest/gtest.h>

#include <string>

#include "filter_driver.h"

using namespace filtertest;

namespace {

// One hand-made input; `output` is everything the filter writes, including the bytes written
// before an error.
struct Case {
    const char* name;
    std::string input;
    std::string output;
    std::string error;  // empty: the filter must finish
};

// Each case goes through RunAllSplits with the default rowBytes of 16, so every split must match
// the whole-input run. That reference run is then checked against the expected bytes and error
// text.
void CheckCases(Kx_Error* (*constructor)(Kx_Filter**, Kx_Dict*), const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = RunAllSplits(Maker(constructor), c.input);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.error, c.error);
        // A run that stops with an error must not also report itself as done.
        EXPECT_EQ(result.done, c.error.empty());
    }
}

}  // namespace

TEST(FilterSpace, IsTheSetOfTheAsciiFilters)
{
    for (int byte = 0; byte < 256; ++byte) {
        // The set is NUL, backspace, tab, line feed, form feed, carriage return, space and DEL.
        // Vertical tab (11) is left out, which the hex case "vertical tab is no space" relies on.
        const bool space = byte == 0 || byte == 8 || byte == 9 || byte == 10 || byte == 12 ||
                           byte == 13 || byte == 32 || byte == 127;
        EXPECT_EQ(Kx_IsFilterSpace(byte), space ? 1 : 0) << byte;
    }
}

TEST(ASCIIHexDecode, DecodesGhostscriptOutput)
{
    const std::string data = NoiseBytes(5000, 11);
    const std::string hex = GhostscriptEncode("/ASCIIHexEncode", data);
    // More than two characters per byte shows that the encoder's extra characters (at least the
    // '>') are part of the decoder's input.
    ASSERT_GT(hex.size(), 2 * data.size());
    EXPECT_EQ(Decode(Maker(Kx_NewAHxDec), hex).output, data);
}

TEST(ASCIIHexDecode, Cases)
{
    // A lone last digit is taken as the high half of a byte: "4>" and the unterminated "414" both
    // end in 0x40. Decoding stops at '>' and leaves the bytes after it unread.
    CheckCases(Kx_NewAHxDec, {
        {"word", "48656C6C6F>", "Hello", ""},
        {"odd last digit", "4>", "\x40", ""},
        {"lower case", "a1ff>", Bytes({0xA1, 0xFF}), ""},
        {"white space inside pairs", std::string("4\b8\x7F" "6 5\t6\nC\r6\fC6\0F>", 20), "Hello", ""},
        {"bad letter after a byte", "a1 G>", "\xA1", "ioerror: bad data in ahxd: 'G'"},
        {"vertical tab is no space", "41\x0B" "42>", "A", "ioerror: bad data in ahxd: '\x0B'"},
        {"ends without >", "414", "A@", ""},
        {"bytes after > stay", "41>42", "A", ""},
        {"empty", "", "", ""},
    });
}

TEST(ASCII85Decode, DecodesGhostscriptOutput)
{
    // Every length modulo 4 for the last group, zero words for 'z'.
    for (size_t size : {4000u, 4001u, 4002u, 4003u}) {
        // The total length is size + 12, so the last group has size mod 4 bytes. Eight zero bytes
        // in a row always contain one aligned four-byte group, so every size yields a 'z'.
        const std::string data = NoiseBytes(size, 12) + std::string(8, '\0') + "tail";
        const std::string a85 = GhostscriptEncode("/ASCII85Encode", data);
        ASSERT_NE(a85.find('z'), std::string::npos);
        EXPECT_EQ(Decode(Maker(Kx_NewA85Dec), a85).output, data) << size;
    }
}

TEST(ASCII85Decode, Cases)
{
    // Five '!' make a zero group, the same four bytes as 'z'. Worked example for the wrapping
    // case: "uuuuu" is 85^5 - 1 = 4437053124; minus 2^32 this leaves 142085828, which is
    // 0x08780EC4. A lone digit before the end cannot make a byte, so that case reports an error
    // after "Hell".
    CheckCases(Kx_NewA85Dec, {
        {"z", "z~>", std::string(4, '\0'), ""},
        {"five ! then z", "!!!!!z~>", std::string(8, '\0'), ""},
        {"z inside a group", "!z~>", "", "ioerror: bad data in A85Dec: 'z'"},
        {"end right after a whole group", "87cUR~>", "Hell", ""},
        {"two digits", "8,~>", "H", ""},
        {"three digits", "87_~>", "He", ""},
        {"four digits", "87cT~>", "Hel", ""},
        {"whole groups and a short one", "87cURD_*#TDfP~>", "Hello, wor", ""},
        {"one digit before the end", "87cURD~>", "Hell", "ioerror: partial final byte in A85Dec"},
        {"bad end marker", "87cUR~x", "Hell", "ioerror: bad eod marker in A85Dec"},
        {"bad byte", "87cUR{", "Hell", "ioerror: bad data in A85Dec: '{'"},
        {"white space", std::string("8\0" "7c\x7FU R\b~>", 11), "Hell", ""},
        {"ends without ~>", "87cURDZ", "Hello", ""},
        {"ends with a lone ~", "87cURDZ~", "Hello", ""},
        {"group above 2^32 wraps", "uuuuu~>", Bytes({0x08, 0x78, 0x0E, 0xC4}), ""},
        {"bytes after ~> stay", "87cUR~>87cUR", "Hell", ""},
    });
}
