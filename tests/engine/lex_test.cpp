// The lexer: token codes and texts for the tricky inputs (name escapes,
// nested and escaped literal strings, hexadecimal strings, numbers, comments,
// stray delimiters), tokens longer than the caller's buffer, and the
// constant number-class table.
#include "engine_test_util.h"
#include "kx_parse.h"
#include "kx_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using enginetest::OpenReadBytes;

namespace {

// One lexed token as the tables expect it; the defaulted comparison checks both code and text, so
// whole token vectors compare element by element.
struct Token {
    Kx_Token code;
    std::string text;  // for names, numbers, keywords and strings; else empty
    bool operator==(const Token&) const = default;
};

// Lets gtest print a mismatched token as its numeric code and its text.
std::ostream& operator<<(std::ostream& out, const Token& token) {
    return out << "{" << int(token.code) << ", \"" << token.text << "\"}";
}

// Names, numbers and strings carry text, and so does every code ordered at or after Kx_TokKeyword;
// the Words cases expect the keyword codes such as Kx_TokR and Kx_TokTrue with their spelling.
bool HasText(Kx_Token code) {
    return code == Kx_TokName || code == Kx_TokInt || code == Kx_TokReal || code == Kx_TokString ||
           code >= Kx_TokKeyword;
}

// Every token up to the end of the data, read with a fixed buffer of `size`
// bytes (at most 100, so a lexer that makes no progress fails, not hangs).
std::vector<Token> LexStream(Kx_Stream* stream, int size = 256) {
    // A fixed buffer of `size` bytes is reused for every call, so each token's text must be copied
    // out before the next call.
    std::vector<unsigned char> buf(size);
    std::vector<Token> tokens;
    // The cap is on calls, not bytes: a lexer that keeps returning a non-EOF token produces 100
    // tokens and the comparison fails.
    for (int i = 0; i < 100; ++i) {
        // Starting at -1 means a text token that never sets the length trips the EXPECT_GE below.
        int len = -1;
        Kx_Token code = Kx_Lex(stream, buf.data(), size, &len);
        if (code == Kx_TokEOF) break;
        Token token{code, {}};
        if (HasText(code)) {
            EXPECT_GE(len, 0);
            token.text.assign(reinterpret_cast<char*>(buf.data()), len);
            // Strings may hold NUL bytes (see the ZeroByte case), so only the other text tokens
            // are checked for a NUL terminator right after their text.
            if (code != Kx_TokString) {
                EXPECT_EQ(buf[len], 0) << "text tokens end with a NUL";
            }
        }
        tokens.push_back(token);
    }
    return tokens;
}

// Opens the bytes as a read stream, lexes all of it and drops the stream. The buffer size is
// passed through so the overlong-token test can shrink it.
std::vector<Token> LexAll(const std::string& input, int size = 256) {
    Kx_Stream* stream = OpenReadBytes(input);
    std::vector<Token> tokens = LexStream(stream, size);
    Kx_DropStream(stream);
    return tokens;
}

// One table row. Its name also becomes the gtest test name through CaseName, so within one
// instantiation the names must be distinct and use only letters, digits and underscores.
struct LexCase {
    const char* name;
    std::string input;
    std::vector<Token> tokens;
};

// Makes gtest print only the case name for a failing parameter, not its raw input bytes.
void PrintTo(const LexCase& c, std::ostream* out) { *out << c.name; }
std::string CaseName(const ::testing::TestParamInfo<LexCase>& info) { return info.param.name; }

class LexTable : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexTable, GivesTheseTokens) {
    EXPECT_EQ(LexAll(GetParam().input), GetParam().tokens);
}

// Errors carry no text because HasText is false for them.
const Token kError{Kx_TokError, ""};

// Names: a lone slash gives an empty name. A '#' followed by two hex digits of either case is
// decoded. "#23" gives '#' unless two more hex digits follow, in which case the whole run is kept
// as written. Non-hex pairs, half pairs, "#00" and a '#' at the end are kept literally, and bytes
// of 128 and above pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Names, LexTable,
    ::testing::Values(
        LexCase{"Plain", "/Type", {{Kx_TokName, "Type"}}},
        LexCase{"SlashAlone", "/ x", {{Kx_TokName, ""}, {Kx_TokKeyword, "x"}}},
        LexCase{"EndsAtDelimiter", "/A/B(c)", {{Kx_TokName, "A"}, {Kx_TokName, "B"}, {Kx_TokString, "c"}}},
        LexCase{"HexEscape", "/A#42C", {{Kx_TokName, "ABC"}}},
        LexCase{"LowerCaseHex", "/a#2fb", {{Kx_TokName, "a/b"}}},
        LexCase{"NumberSignSpelledOut", "/A#23BC", {{Kx_TokName, "A#23BC"}}},
        LexCase{"NumberSignShort", "/A#23B", {{Kx_TokName, "A#B"}}},
        LexCase{"NumberSignBeforeEscape", "/A#23#42", {{Kx_TokName, "A#B"}}},
        LexCase{"NonHexPairKept", "/A#GZ", {{Kx_TokName, "A#GZ"}}},
        LexCase{"HalfHexPairKept", "/A#4Gx", {{Kx_TokName, "A#4Gx"}}},
        LexCase{"ZeroByteKept", "/A#00B", {{Kx_TokName, "A#00B"}}},
        LexCase{"NumberSignAtEnd", "/A#4", {{Kx_TokName, "A#4"}}},
        LexCase{"HighBytes", "/\xC7\xD1", {{Kx_TokName, "\xC7\xD1"}}}),
    CaseName);

// Words: each fixed keyword gets its own code and any other word becomes Kx_TokKeyword. Matching
// is case-sensitive, so "True" is a plain word. Escapes are decoded in bare words too, so "tr#75e"
// is true. The "stream" token ends before its CR LF, and a digit run followed by letters splits
// into a number and a word.
INSTANTIATE_TEST_SUITE_P(
    Words, LexTable,
    ::testing::Values(
        LexCase{"Keywords",
                "R true false null obj endobj stream endstream xref trailer startxref",
                {{Kx_TokR, "R"}, {Kx_TokTrue, "true"}, {Kx_TokFalse, "false"}, {Kx_TokNull, "null"},
                 {Kx_TokObj, "obj"}, {Kx_TokEndObj, "endobj"}, {Kx_TokStream, "stream"},
                 {Kx_TokEndStream, "endstream"}, {Kx_TokXref, "xref"}, {Kx_TokTrailer, "trailer"},
                 {Kx_TokStartXref, "startxref"}}},
        LexCase{"OtherWords", "ID Rx True BT", {{Kx_TokKeyword, "ID"}, {Kx_TokKeyword, "Rx"},
                                                {Kx_TokKeyword, "True"}, {Kx_TokKeyword, "BT"}}},
        LexCase{"EscapedKeyword", "tr#75e", {{Kx_TokTrue, "true"}}},
        LexCase{"StreamStopsBeforeLineEnd", "stream\r\n", {{Kx_TokStream, "stream"}}},
        LexCase{"NumberThenWord", "12abc", {{Kx_TokInt, "12"}, {Kx_TokKeyword, "abc"}}}),
    CaseName);

// Numbers are classed by their characters alone: a run of digits, '+', '-' and '.' is a real if it
// holds a '.' and an int otherwise, with no syntax check. That is why "+", "1-2" and "+-" come
// back as ints. "12 0 R" stays three tokens.
INSTANTIATE_TEST_SUITE_P(
    Numbers, LexTable,
    ::testing::Values(
        LexCase{"Real", "1.5", {{Kx_TokReal, "1.5"}}},
        LexCase{"Negative", "-3", {{Kx_TokInt, "-3"}}},
        LexCase{"LonePlus", "+", {{Kx_TokInt, "+"}}},
        LexCase{"LonePoint", ".", {{Kx_TokReal, "."}}},
        LexCase{"NotChecked", "1-2 +-", {{Kx_TokInt, "1-2"}, {Kx_TokInt, "+-"}}},
        LexCase{"Reference", "12 0 R", {{Kx_TokInt, "12"}, {Kx_TokInt, "0"}, {Kx_TokR, "R"}}}),
    CaseName);

// Literal strings: balanced parentheses nest. An octal escape takes at most three digits, and its
// value is kept modulo 256, so \777 = 511 gives 255. A backslash before any other character is
// dropped. A backslash before LF, CR LF or CR joins the lines, while bare line ends are kept as
// they are. At the end of the data, the string holds what was read, without a trailing lone
// backslash.
INSTANTIATE_TEST_SUITE_P(
    LiteralStrings, LexTable,
    ::testing::Values(
        LexCase{"Nested", "(a(b)c)", {{Kx_TokString, "a(b)c"}}},
        LexCase{"EscapedParenthesis", "(a\\)b)", {{Kx_TokString, "a)b"}}},
        LexCase{"Octal", "(\\101\\60)", {{Kx_TokString, "A0"}}},
        LexCase{"OctalAtMostThreeDigits", "(\\0053)", {{Kx_TokString, "\x05" "3"}}},
        LexCase{"OctalModulo256", "(\\777)", {{Kx_TokString, "\xFF"}}},
        LexCase{"NonOctalDigit", "(\\8)", {{Kx_TokString, "8"}}},
        LexCase{"NamedEscapes", "(\\n\\r\\t\\b\\f\\(\\)\\\\\\$)", {{Kx_TokString, "\n\r\t\b\f()\\$"}}},
        LexCase{"JoinedLinesLF", "(a\\\nb)", {{Kx_TokString, "ab"}}},
        LexCase{"JoinedLinesCRLF", "(a\\\r\nb)", {{Kx_TokString, "ab"}}},
        LexCase{"JoinedLinesCR", "(a\\\rb)", {{Kx_TokString, "ab"}}},
        LexCase{"LineEndsKept", "(a\r\nb)", {{Kx_TokString, "a\r\nb"}}},
        LexCase{"ZeroByte", std::string("(a\0b)", 5), {{Kx_TokString, std::string("a\0b", 3)}}},
        LexCase{"Unterminated", "(ab(c", {{Kx_TokString, "ab(c"}}},
        LexCase{"BackslashAtEnd", "(ab\\", {{Kx_TokString, "ab"}}},
        LexCase{"Empty", "()", {{Kx_TokString, ""}}}),
    CaseName);

// Hex strings skip white space, and an odd final digit is padded with 0. At the end of the data,
// the string holds what was decoded. A non-hex byte ends the string and is consumed with it, so
// "42>" is lexed afresh as an int and then a lone '>'.
INSTANTIATE_TEST_SUITE_P(
    HexStrings, LexTable,
    ::testing::Values(
        LexCase{"OddDigitCountsAsFollowedByZero", "<41 42 4>", {{Kx_TokString, "AB@"}}},
        LexCase{"MixedCase", "<4a4B>", {{Kx_TokString, "JK"}}},
        LexCase{"Empty", "<>", {{Kx_TokString, ""}}},
        LexCase{"WhiteSpaceInside", "<4\n1\r\t42>", {{Kx_TokString, "AB"}}},
        LexCase{"Unterminated", "<4142", {{Kx_TokString, "AB"}}},
        LexCase{"UnterminatedOdd", "<414", {{Kx_TokString, "A@"}}},
        LexCase{"BadDigitEndsIt", "<41x42>", {{Kx_TokString, "A"}, {Kx_TokInt, "42"}, kError}}),
    CaseName);

// "<<" and ">>" are dictionary tokens. A lone '>' is an error that also swallows the byte after
// it, so "a" yields no token. Comments end at LF or CR, and NUL and form feed count as white
// space.
INSTANTIATE_TEST_SUITE_P(
    Delimiters, LexTable,
    ::testing::Values(
        LexCase{"Brackets", "[]{}<<>>",
                {{Kx_TokOpenArray, ""}, {Kx_TokCloseArray, ""}, {Kx_TokOpenBrace, ""},
                 {Kx_TokCloseBrace, ""}, {Kx_TokOpenDict, ""}, {Kx_TokCloseDict, ""}}},
        LexCase{"LoneGreaterThan", ">a true", {kError, {Kx_TokTrue, "true"}}},
        LexCase{"GreaterThanAtEnd", ">", {kError}},
        LexCase{"CommentLF", "% a comment\ntrue", {{Kx_TokTrue, "true"}}},
        LexCase{"CommentCR", "%x\rnull%y", {{Kx_TokNull, "null"}}},
        LexCase{"WhiteSpaceOnly", std::string(" \t\r\n\f\0", 6), {}},
        LexCase{"Empty", "", {}}),
    CaseName);

// A stray ')' is reported without being consumed: the position stays 0 after two calls, so a
// caller that loops on errors must skip the byte itself, or it sees the same error again.
TEST(Lex, ClosingParenthesisIsLeftUnread) {
    Kx_Stream* stream = OpenReadBytes(")x");
    unsigned char buf[16];
    int len = 0;
    EXPECT_EQ(Kx_Lex(stream, buf, sizeof buf, &len), Kx_TokError);
    EXPECT_EQ(Kx_Tell(stream), 0);
    EXPECT_EQ(Kx_Lex(stream, buf, sizeof buf, &len), Kx_TokError);
    EXPECT_EQ(Kx_Tell(stream), 0);
    Kx_DropStream(stream);
}

// A token that does not fit the caller's fixed buffer is consumed whole and
// answered as an error: its rest never comes back as further tokens.
TEST(Lex, OverlongTokenInFixedBufferIsOneError) {
    // With 8 bytes, a name or keyword of 8 characters does not fit because a NUL must follow it,
    // while a string of 8 bytes fits since strings get no NUL.
    const struct {
        std::string input;
        int size;
    } cases[] = {
        {"/ABCDEFGH true", 8},    // name of 8 needs 9 bytes with its NUL
        {"ABCDEFGH true", 8},     // keyword
        {"12345678 true", 8},     // number
        {"(ABCDEFGHI) true", 8},  // string of 9 bytes
        {"<4142434445464748494A> true", 8},
        {"(a(b)c\\)dddddddd) true", 8},  // nesting and escapes are followed to the real end
    };
    // Each case must give exactly one error followed by "true", which shows the lexer skipped to
    // the token's real end and did not resume inside it.
    for (const auto& c : cases) {
        std::vector<Token> expected{kError, {Kx_TokTrue, "true"}};
        EXPECT_EQ(LexAll(c.input, c.size), expected) << c.input;
    }
    // Exactly fitting tokens are kept.
    EXPECT_EQ(LexAll("/ABCDEFG", 8), (std::vector<Token>{{Kx_TokName, "ABCDEFG"}}));
    EXPECT_EQ(LexAll("(ABCDEFGH)", 8), (std::vector<Token>{{Kx_TokString, "ABCDEFGH"}}));
}

TEST(Lex, GrowingBufferKeepsLongTokensWhole) {
    // Byte 0 opens the string and byte 100000 opens a nested one; every other byte is 'x'.
    std::string longString(200000, 'x');
    longString[0] = '(';
    longString[100000] = '(';  // nested, so balanced by the two closers below
    std::string name = "/" + std::string(70000, 'N');
    Kx_Stream* stream = OpenReadBytes(longString + "))" + name + " 7");

    unsigned char small[16];
    // The growable buffer starts on this 16-byte array and must grow about 12500-fold to hold the
    // string.
    Kx_LexBuffer buffer(small, sizeof small);
    int len = 0;
    ASSERT_EQ(Kx_LexToken(stream, &buffer, &len), Kx_TokString);
    ASSERT_EQ(len, 200000);  // 199,999 bytes plus the inner ')'
    // The opening '(' at input byte 0 is not stored, so input byte 100000 lands at index 99999.
    EXPECT_EQ(buffer.Data()[100000 - 1], '(');
    EXPECT_EQ(buffer.Data()[len - 1], ')');
    ASSERT_EQ(Kx_LexToken(stream, &buffer, &len), Kx_TokName);
    EXPECT_EQ(len, 70000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.Data()), len), name.substr(1));
    ASSERT_EQ(Kx_LexToken(stream, &buffer, &len), Kx_TokInt);
    // EXPECT_STREQ works because number text is NUL-terminated.
    EXPECT_STREQ(reinterpret_cast<char*>(buffer.Data()), "7");
    EXPECT_EQ(Kx_LexToken(stream, &buffer, &len), Kx_TokEOF);
    EXPECT_FALSE(buffer.OutOfMemory());
    Kx_DropStream(stream);
}

// Hands out a fixed text once, then fails.
Kx_Error* ProcessTextThenFail(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out) {
    // steps counts calls. The first call writes the text without its NUL and returns Kx_IoNeedOut,
    // and every later call fails. The text ends inside an unfinished string, so the failure
    // arrives mid-token.
    auto* self = reinterpret_cast<enginetest::TestFilter*>(filter);
    if (self->steps++ > 0) return Kx_NewError("test: broken data");
    static const char text[] = "/Name (abc";
    std::memcpy(out->wp, text, sizeof text - 1);
    out->wp += sizeof text - 1;
    return Kx_IoNeedOut;
}

TEST(Lex, ReadFailureEndsTheTokenAndShowsAsEndOfData) {
    Kx_Stream* source = OpenReadBytes("");
    Kx_Filter* filter = &enginetest::NewTestFilter(ProcessTextThenFail)->header;
    Kx_Stream* stream = nullptr;
    ASSERT_EQ(Kx_OpenFilter(&stream, filter, source, Kx_ModeRead), nullptr);
    // The local references are dropped at once, and the stream keeps reading through the filter
    // below.
    Kx_DropFilter(filter);
    Kx_DropStream(source);

    // The failure ends the pending string with the bytes read so far, "abc", and then shows as end
    // of data instead of as an error token.
    EXPECT_EQ(LexStream(stream), (std::vector<Token>{{Kx_TokName, "Name"}, {Kx_TokString, "abc"}}));
    unsigned char buf[16];
    int len = 0;
    // Lexing again still gives EOF. The failure's message stays on the stream and is read back
    // through Kx_StreamError.
    EXPECT_EQ(Kx_Lex(stream, buf, sizeof buf, &len), Kx_TokEOF);
    EXPECT_EQ(enginetest::TakeMessage(Kx_StreamError(stream)), "test: broken data");
    Kx_DropStream(stream);
}

TEST(Lex, NumberClassIsFixedBeforeAnyLoad) {
    // Every byte value is checked: the entry is 1 exactly for digits, '+', '-' and '.', and 0 for
    // everything else, including bytes from 128 to 255. Nothing is loaded first.
    for (int c = 0; c < 256; ++c) {
        bool number = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        EXPECT_EQ(Kx_NumberClass[c], number ? 1 : 0) << c;
    }
}

}  // namespace
