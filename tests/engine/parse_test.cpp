// The object parser: dictionaries, arrays, object-stream members and
// indirect objects over the tricky inputs (held-back integers of "n g R",
// the forgiving rule for broken nested containers, stream data offsets after
// the three line ends), the nesting cap, 32-bit wrapping of integers, long
// strings, and a round trip through the serialiser.
#include "engine_test_util.h"
#include "kx_object.h"
#include "kx_parse.h"
#include "kx_stream.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using enginetest::OpenReadBytes;
using enginetest::TakeMessage;
using enginetest::WarningCapture;

namespace {

// Size of the scratch token buffer handed to the parsers. Several inputs below hold tokens longer
// than this, 70000 or 100000 bytes, to show that a token is kept whole even when it does not fit
// in the buffer.
constexpr int kTokenBufferSize = 65536;

// The tight PDF text of an object ("(none)" for nullptr).
std::string Print(const Kx_Object* object) {
    if (!object) return "(none)";
    // The print is done in two passes. The first pass, with no buffer and zero capacity, only
    // returns the text length. The second writes into a buffer of length + 1, and the resize then
    // drops that extra byte. The last argument 1 selects the tight form; the round-trip test also
    // prints with 0.
    int32_t length = Kx_PrintObject(nullptr, 0, object, 1);
    std::string text(length + 1, '\0');
    Kx_PrintObject(text.data(), length + 1, object, 1);
    text.resize(length);
    return text;
}

// The result of one parse: the object's text and the error message.
struct Parsed {
    // Holds the tight print of the parsed object, or "(none)" when the parser handed back no
    // object.
    std::string object;
    std::string error;
};

using ParseFn = Kx_Error* (*)(Kx_Object**, Kx_Stream*, unsigned char*, int);

// Runs `parse` over `input`; also reports where the stream stopped.
Parsed Parse(ParseFn parse, const std::string& input, int64_t* stoppedAt = nullptr) {
    // Each call opens its own stream and token buffer, so cases never share parser state.
    Kx_Stream* stream = OpenReadBytes(input);
    std::vector<unsigned char> buf(kTokenBufferSize);
    Kx_Object* object = nullptr;
    Kx_Error* error = parse(&object, stream, buf.data(), int(buf.size()));
    // The cases compare a successful parse's error with kOk. So a missing error must come back as
    // the same "(none)" text that Print gives for a missing object.
    Parsed result{Print(object), TakeMessage(error)};
    if (object) Kx_DropObject(object);
    // The position is read before the stream is dropped, because the stream cannot be asked
    // anything afterwards.
    if (stoppedAt) *stoppedAt = Kx_Tell(stream);
    Kx_DropStream(stream);
    return result;
}

// num, gen and stmofs start at -1, so a case can tell whether the parser wrote an out-parameter.
// Every failing case expects all three to stay at -1.
struct IndirectResult {
    std::string object;
    std::string error;
    int num = -1, gen = -1, stmofs = -1;
};

// cap is both the size of the buffer and the capacity passed to the parser. It defaults to the
// same size used by Parse.
IndirectResult ParseIndirect(const std::string& input, int cap = kTokenBufferSize) {
    Kx_Stream* stream = OpenReadBytes(input);
    std::vector<unsigned char> buf(cap);
    Kx_Object* object = nullptr;
    IndirectResult result;
    Kx_Error* error =
        Kx_ParseIndirectObject(&object, stream, buf.data(), cap, &result.num, &result.gen, &result.stmofs);
    result.error = TakeMessage(error);
    result.object = Print(object);
    if (object) Kx_DropObject(object);
    Kx_DropStream(stream);
    return result;
}

// One text stands for both "no object" and "no error", matching what Print and the error messages
// give in those cases.
const char kOk[] = "(none)";

struct ParseCase {
    const char* name;
    std::string input;
    // Even a failing case names an object here, because the dictionary and array parsers hand back
    // what they built before the error.
    std::string object;  // tight text of the result ("(none)": no object)
    std::string error;   // message, or "(none)"
    // Left null by the brace initialisers. DictCase or ArrayCase fill it in, so each case must go
    // through one of them before it is run.
    ParseFn parse = nullptr;
};

// gtest prints a failing parameter through this overload, so only the case name is shown rather
// than inputs of up to 70000 bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

ParseCase DictCase(ParseCase c) {
    c.parse = Kx_ParseDict;
    return c;
}

ParseCase ArrayCase(ParseCase c) {
    c.parse = Kx_ParseArray;
    return c;
}

// Names each instantiated test after its case, so the names must be unique within a suite and
// usable as gtest identifiers.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Bodies of dictionaries and arrays whose opening token has been read.
class Body : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Body, Parses) {
    // The input is the body after the opening "<<" or "[" has already been consumed. That is why
    // the dictionary inputs start with a key and the array inputs with an item.
    Parsed parsed = Parse(GetParam().parse, GetParam().input);
    EXPECT_EQ(parsed.object, GetParam().object);
    EXPECT_EQ(parsed.error, GetParam().error);
}

// Integer wrapping works modulo 2^32: 4294967292 is 2^32 − 4, giving -4, and -4294967297 is −(2^32
// + 1), giving -1. When two integers are held back without a following R, or a key is missing, the
// whole dictionary comes back empty with an error. A nested array closed by ">>", or a nested
// dictionary closed by "]", is closed early without an error, and the outer dictionary goes on
// with its next key.
INSTANTIATE_TEST_SUITE_P(
    Dict, Body,
    ::testing::Values(
        DictCase({"IntegerAndReference", "/A 1 /B 2 0 R >>", "<</A 1/B 2 0 R>>", kOk}),
        DictCase({"Empty", ">>", "<<>>", kOk}),
        DictCase({"EveryKind", "/N /x /S (s) /H <4142> /T true /F false /Z null /R 1.5 /A [1] /D <</E 2>> >>",
                  "<</N/x/S(s)/H(AB)/T true/F false/Z null/R 1.5/A[1]/D<</E 2>>>>", kOk}),
        DictCase({"IntegerBeforeClose", "/A 1 >>", "<</A 1>>", kOk}),
        DictCase({"IntegerBeforeID", "/A 1 ID", "<</A 1>>", kOk}),
        DictCase({"InlineImageEndsAtID", "/W 4 /H 4 /BPC 8 ID", "<</W 4/H 4/BPC 8>>", kOk}),
        DictCase({"RepeatedKeyReplaces", "/A 1 /A 2 >>", "<</A 2>>", kOk}),
        DictCase({"PermissionsWrapTo32Bits", "/P 4294967292 >>", "<</P -4>>", kOk}),
        DictCase({"NegativeWraps", "/P -4294967297 >>", "<</P -1>>", kOk}),
        DictCase({"TwoIntegersWithoutR", "/A 1 2 /B 3 >>", "<<>>", "Syntax Error: corrupt dictionary"}),
        DictCase({"IntegerKey", "1 /A >>", "<<>>", "Syntax Error: corrupt dictionary"}),
        DictCase({"KeywordAfterInteger", "/A 1 foo 2 >>", "<<>>", "Syntax Error: corrupt dictionary"}),
        DictCase({"MissingValue", "/A >>", "<<>>", "Syntax Error: corrupt dictionary"}),
        DictCase({"IntegerThenReal", "/A 1 2.5 >>", "<<>>", "Syntax Error: corrupt dictionary"}),
        DictCase({"EndOfData", "/A 1 /B", "<</A 1>>", "Syntax Error: corrupt dictionary"}),
        DictCase({"BrokenNestedArrayIsForgiven", "/K [1 2 >> /L 3 >>", "<</K[1 2]/L 3>>", kOk}),
        DictCase({"BrokenNestedDictIsForgiven", "/K << /X ] /L 3 >>", "<</K<<>>/L 3>>", kOk}),
        DictCase({"OverlongTokenIsKeptWhole", "/S (" + std::string(70000, 'a') + ") >>",
                  "<</S(" + std::string(70000, 'a') + ")>>", kOk})),
    CaseName<ParseCase>);

TEST(DictBody, IDEndsTheDictionaryRightAfterTheKeyword) {
    int64_t stoppedAt = -1;
    // Everything after "ID" is inline image data, which the dictionary parser must leave for its
    // caller.
    std::string input = "/W 1 ID \xFF\x00 EI";
    EXPECT_EQ(Parse(Kx_ParseDict, input, &stoppedAt).error, kOk);
    // "/W 1 " takes five bytes, so "ID" starts at 5 and the stream must stop at 5 + 2 = 7,
    // directly after the keyword, without skipping the blank that follows.
    EXPECT_EQ(stoppedAt, int64_t(input.find("ID") + 2));
}

// Up to two integers are held back until the next token shows whether they begin a reference. In
// "1 2 3 R 4" the 1 is emitted and "2 3 R" becomes a reference; in "1 2 3 4 R" the 1 and 2 are
// emitted and "3 4 R" is the reference. An R with fewer than two held integers is corrupt, and the
// array keeps only what came before it. Reals print in their shortest form, so "3." prints as 3
// and "-.25" as -0.25.
INSTANTIATE_TEST_SUITE_P(
    Array, Body,
    ::testing::Values(
        ArrayCase({"ReferenceBetweenNumbers", "1 2 3 R 4]", "[1 2 3 R 4]", kOk}),
        ArrayCase({"TwoNumbers", "1 2]", "[1 2]", kOk}),
        ArrayCase({"ThreeNumbers", "1 2 3]", "[1 2 3]", kOk}),
        ArrayCase({"ReferenceAfterTwoNumbers", "1 2 3 4 R]", "[1 2 3 4 R]", kOk}),
        ArrayCase({"References", "1 0 R 2 0 R]", "[1 0 R 2 0 R]", kOk}),
        ArrayCase({"NumbersBeforeOtherItems", "1 2 /N 3 (s)]", "[1 2/N 3(s)]", kOk}),
        ArrayCase({"Nested", "[1] [[2]] <</A 1>>]", "[[1][[2]]<</A 1>>]", kOk}),
        ArrayCase({"Empty", "]", "[]", kOk}),
        ArrayCase({"Reals", "0.5 -.25 3.]", "[0.5 -0.25 3]", kOk}),
        ArrayCase({"RWithOneNumber", "1 R]", "[1]", "Syntax Error: corrupt array"}),
        ArrayCase({"RAlone", "R]", "[]", "Syntax Error: corrupt array"}),
        ArrayCase({"CloseDict", "/A >> ]", "[/A]", "Syntax Error: corrupt array"}),
        ArrayCase({"Brace", "1 { ]", "[1]", "Syntax Error: corrupt array"}),
        ArrayCase({"Keyword", "1 2 obj]", "[1 2]", "Syntax Error: corrupt array"}),
        ArrayCase({"EndOfData", "1 2", "[1 2]", "Syntax Error: corrupt array"}),
        ArrayCase({"BrokenNestedDictIsForgiven", "<< /A (x) ] 5]", "[<</A(x)>>5]", kOk})),
    CaseName<ParseCase>);

TEST(ObjStmObject, ReadsOneObjectAndNoReferences) {
    // This input holds one reference-looking triple, then containers that have references inside
    // them, then a real.
    Kx_Stream* stream = OpenReadBytes("12 0 R [1 2 R] <</A 1 0 R>> 3.5");
    unsigned char buf[256];
    std::vector<std::string> objects;
    std::string lastError;
    // The bound of ten only stops the loop if the parser never reports an error. The expected run
    // ends after the third call.
    for (int i = 0; i < 10; ++i) {
        Kx_Object* object = nullptr;
        Kx_Error* error = Kx_ParseObjStmObject(&object, stream, buf, sizeof buf);
        if (error) {
            lastError = TakeMessage(error);
            // A failing call on a plain token hands back no object, so there is nothing to drop.
            EXPECT_EQ(object, nullptr);
            break;
        }
        objects.push_back(Print(object));
        Kx_DropObject(object);
    }
    // "12 0 R" gives 12, then 0, then the R cannot start an object.
    EXPECT_EQ(objects, (std::vector<std::string>{"12", "0"}));
    EXPECT_EQ(lastError, "Syntax Error: corrupt object stream");
    Kx_DropStream(stream);
}

TEST(ObjStmObject, PassesOnABrokenContainerWithItsError) {
    // Unlike Kx_ParseIndirectObject, this entry point passes on a top-level container that failed,
    // together with the partial object. In this case that is the array read up to the end of the
    // data.
    Parsed array = Parse(Kx_ParseObjStmObject, "[1 2");
    EXPECT_EQ(array.object, "[1 2]");
    EXPECT_EQ(array.error, "Syntax Error: corrupt array");
    // The dictionary case discards its entries, as the dictionary body cases do, so only an empty
    // dictionary comes back.
    Parsed dict = Parse(Kx_ParseObjStmObject, "<</A 1 2>>");
    EXPECT_EQ(dict.object, "<<>>");
    EXPECT_EQ(dict.error, "Syntax Error: corrupt dictionary");
    // A nested failure inside the container is still forgiven.
    EXPECT_EQ(Parse(Kx_ParseObjStmObject, "[[1 >> 2]").object, "[[1]2]");
    // 4294967295 is 2^32 − 1, which wraps to -1 just as it does for dictionary values.
    EXPECT_EQ(Parse(Kx_ParseObjStmObject, "4294967295").object, "-1");
    EXPECT_EQ(Parse(Kx_ParseObjStmObject, "endobj").error, "Syntax Error: corrupt object stream");
}

struct IndirectCase {
    const char* name;
    std::string input;
    std::string object;
    std::string error;
    // On success stmofs is 0 unless the stream keyword follows the object.
    int num, gen, stmofs;  // expected out-parameters (-1: left alone)
};

void PrintTo(const IndirectCase& c, std::ostream* out) { *out << c.name; }

class Indirect : public ::testing::TestWithParam<IndirectCase> {};

TEST_P(Indirect, Parses) {
    const IndirectCase& c = GetParam();
    // Uses the default token buffer size; only the expected out-parameters differ between cases.
    IndirectResult r = ParseIndirect(c.input);
    EXPECT_EQ(r.object, c.object);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.num, c.num);
    EXPECT_EQ(r.gen, c.gen);
    EXPECT_EQ(r.stmofs, c.stmofs);
}

// This head is 30 bytes long: "5 0 obj " takes 8, "<< /Length 4 >> " takes 16 and "stream" takes
// 6. The stream offsets below are counted from that length.
const std::string kStreamHead = "5 0 obj << /Length 4 >> stream";

// The object ends at any token after it, endobj or not, or at the end of the data. Errors inside a
// container body are forgiven. After a bare number, a following boolean or a second number is
// rejected, and the error names the number and generation read so far, for example (0 0) when the
// input opens with a name. After "stream", the data start skips exactly one line end: CRLF gives
// 30 + 2 = 32, and a LF or a blank gives 31. In "5 0 obj 7 stream\nX" the keyword ends at 16, so
// the data starts at 17.
INSTANTIATE_TEST_SUITE_P(
    Cases, Indirect,
    ::testing::Values(
        IndirectCase{"Number", "5 0 obj 7 endobj", "7", kOk, 5, 0, 0},
        IndirectCase{"Reference", "5 1 obj 7 0 R endobj", "7 0 R", kOk, 5, 1, 0},
        IndirectCase{"Dict", "12 0 obj <</Type/Catalog>> endobj", "<</Type/Catalog>>", kOk, 12, 0, 0},
        IndirectCase{"AnyTokenAfterTheObject", "5 0 obj << >> foo", "<<>>", kOk, 5, 0, 0},
        IndirectCase{"EndOfDataAfterTheObject", "5 0 obj (x)", "(x)", kOk, 5, 0, 0},
        IndirectCase{"WrappedNumber", "5 0 obj 4294967292 endobj", "-4", kOk, 5, 0, 0},
        IndirectCase{"BrokenBodyIsForgiven", "5 0 obj << /A [1 2 >> /B 1 >> endobj", "<</A[1 2]/B 1>>", kOk,
                     5, 0, 0},
        IndirectCase{"UnterminatedBodyIsForgiven", "5 0 obj << /A 1 0 R /B", "<</A 1 0 R>>", kOk, 5, 0, 0},
        IndirectCase{"NumberThenTrue", "5 0 obj 7 true", "(none)", "Syntax Error: corrupt indirect object (5 0)",
                     -1, -1, -1},
        IndirectCase{"NumberThenNumber", "5 0 obj 7 8 endobj", "(none)",
                     "Syntax Error: corrupt indirect object (5 0)", -1, -1, -1},
        IndirectCase{"StartsWithName", "/Name 0 obj 1 endobj", "(none)",
                     "Syntax Error: corrupt indirect object (0 0)", -1, -1, -1},
        IndirectCase{"MissingGeneration", "7 obj 1 endobj", "(none)",
                     "Syntax Error: corrupt indirect object (7 0)", -1, -1, -1},
        IndirectCase{"MissingObj", "7 2 endobj", "(none)", "Syntax Error: corrupt indirect object (7 2)", -1, -1,
                     -1},
        IndirectCase{"EmptyBody", "7 2 obj endobj", "(none)", "Syntax Error: corrupt indirect object (7 2)", -1,
                     -1, -1},
        IndirectCase{"StreamAfterCRLF", kStreamHead + "\r\nDATA", "<</Length 4>>", kOk, 5, 0,
                     int(kStreamHead.size() + 2)},
        IndirectCase{"StreamAfterLF", kStreamHead + "\nDATA", "<</Length 4>>", kOk, 5, 0,
                     int(kStreamHead.size() + 1)},
        IndirectCase{"StreamAfterBlank", kStreamHead + " DATA", "<</Length 4>>", kOk, 5, 0,
                     int(kStreamHead.size() + 1)},
        IndirectCase{"StreamAtEndOfData", kStreamHead, "<</Length 4>>", kOk, 5, 0, int(kStreamHead.size())},
        IndirectCase{"NumberWithStream", "5 0 obj 7 stream\nX", "7", kOk, 5, 0, 17}),
    CaseName<IndirectCase>);

TEST(Indirect, LoneCRAfterStreamWarnsAndKeepsTheNextByte) {
    // Captures the warnings issued while the parse below runs, so they can be checked afterwards.
    WarningCapture warnings;
    IndirectResult r = ParseIndirect(kStreamHead + "\rDATA");
    EXPECT_EQ(r.error, kOk);
    // A lone CR counts as the single line end: the data starts at 31 with the D. The parse still
    // succeeds, but a warning naming object (5 0) is issued.
    EXPECT_EQ(r.stmofs, int(kStreamHead.size() + 1));
    EXPECT_EQ(warnings.warnings(), std::vector<std::string>{"Syntax Error: corrupt pdf stream (5 0)\n"});
}

TEST(Indirect, OutParametersAreOptional) {
    Kx_Stream* stream = OpenReadBytes(kStreamHead + "\nDATA");
    // Sixty-four bytes are enough here, because no token in this input is longer than "/Length".
    unsigned char buf[64];
    Kx_Object* object = nullptr;
    // Null out-parameters are accepted; the stream offset is then found but not reported.
    ASSERT_EQ(Kx_ParseIndirectObject(&object, stream, buf, sizeof buf, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(Print(object), "<</Length 4>>");
    Kx_DropObject(object);
    Kx_DropStream(stream);
}

// Strings of 64 KiB and more occur in real files; they come back whole even
// though the caller's token buffer is smaller.
TEST(Indirect, StringLongerThanTheTokenBufferIsKeptWhole) {
    std::string bytes(100000, '\0');
    // The repeating alphabet makes each chunk of the 100000 bytes differ from its neighbours. If
    // the string came back shifted or in the wrong order, the comparison would fail.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
    Kx_Stream* stream = OpenReadBytes("3 0 obj [(" + bytes + ") 1] endobj");
    std::vector<unsigned char> buf(kTokenBufferSize);
    Kx_Object* object = nullptr;
    ASSERT_EQ(Kx_ParseIndirectObject(&object, stream, buf.data(), kTokenBufferSize, nullptr, nullptr, nullptr),
              nullptr);
    // The integer after the long string checks that the parser went on reading correctly after the
    // long token.
    ASSERT_EQ(Kx_Array::Length(object), 2);
    Kx_Object* string = Kx_Array::Get(object, 0);
    ASSERT_EQ(Kx_ToStringLength(string), bytes.size());
    EXPECT_EQ(std::string(Kx_ToStringBytes(string), bytes.size()), bytes);
    EXPECT_EQ(Kx_ToInt(Kx_Array::Get(object, 1)), 1);
    Kx_DropObject(object);
    Kx_DropStream(stream);
}

// Nesting is capped: deeper input is a syntax error, never a stack overflow.
TEST(Nesting, DeepInputFailsInsteadOfOverflowingTheStack) {
    // Each opener is repeated 100000 times with no closing token. The same limit is checked
    // through all four entry points.
    for (const char* open : {"[", "<</A "}) {
        std::string deep;
        for (int i = 0; i < 100000; ++i) deep += open;
        IndirectResult r = ParseIndirect("1 0 obj " + deep);
        EXPECT_EQ(r.error, "Syntax Error: nesting too deep") << open;
        // Unlike a broken body, which is forgiven, hitting the limit hands back no object at all.
        EXPECT_EQ(r.object, "(none)");
        EXPECT_EQ(Parse(Kx_ParseArray, deep).error, "Syntax Error: nesting too deep");
        // The "/K " prefix is needed because the dictionary body parser expects a key before any
        // value.
        EXPECT_EQ(Parse(Kx_ParseDict, "/K " + deep).error, "Syntax Error: nesting too deep");
        EXPECT_EQ(Parse(Kx_ParseObjStmObject, deep).error, "Syntax Error: nesting too deep");
    }
}

TEST(Nesting, UpToTheCapIsFine) {
    // Here the outermost array of the object counts as one of the Kx_MaxNesting levels, so this
    // text sits exactly at the limit.
    std::string text = std::string(Kx_MaxNesting, '[') + std::string(Kx_MaxNesting, ']');
    IndirectResult r = ParseIndirect("1 0 obj " + text + " endobj");
    EXPECT_EQ(r.error, kOk);
    EXPECT_EQ(r.object, text);
    std::string tooDeep = "[" + text + "]";
    // Wrapping the text in one more pair of brackets goes one level past the limit and is
    // rejected.
    EXPECT_EQ(ParseIndirect("1 0 obj " + tooDeep + " endobj").error, "Syntax Error: nesting too deep");
}

TEST(NumberText, ConvertsLikeTheParser) {
    const struct {
        const char* text;
        int32_t value;
    } ints[] = {{"0", 0},         {"-3", -3},           {"+7", 7},           {"1-2", 1},
                {"+-", 0},        {"", 0},              {"2147483647", 2147483647},
                {"2147483648", INT32_MIN},              {"4294967292", -4},  {"4294967296", 0},
                {"-2147483648", INT32_MIN},             {"99999999999999999999999", int32_t(0xf67fffffu)}};
    // Conversion reads an optional sign and then digits, stopping at the first other byte, so
    // "1-2" gives 1 and "" or "+-" gives 0. Values wrap modulo 2^32: 2147483648 is 2^31, giving
    // INT32_MIN, and 4294967296 is 2^32, giving 0.
    for (const auto& c : ints) EXPECT_EQ(Kx_TextToInt(c.text), c.value) << c.text;

    const struct {
        const char* text;
        double value;
    } reals[] = {{"1.5", 1.5}, {"-.25", -0.25}, {"3.", 3.0}, {".", 0.0}, {"-", 0.0},
                 {"1.2.3", 1.2}, {"+0.5", 0.5}, {"--1.0", 0.0}};
    // Reading stops at the second dot, so "1.2.3" gives 1.2. A second sign ends the number with no
    // digits read, so "--1.0" gives 0.
    for (const auto& c : reals) EXPECT_DOUBLE_EQ(Kx_TextToReal(c.text), c.value) << c.text;
    // A 1 followed by 400 zeros is beyond the double range. The test asks only for a value above
    // 1e300, which allows either an infinity or a clamped result.
    EXPECT_GT(Kx_TextToReal(("1" + std::string(400, '0') + ".0").c_str()), 1e300);
    // A value this small underflows to exactly zero instead of failing.
    EXPECT_EQ(Kx_TextToReal(("0." + std::string(400, '0') + "1").c_str()), 0.0);
}

// Objects printed by the serialiser, tight or pretty, parse back equal.
TEST(RoundTrip, PrintedObjectsParseBackEqual) {
    // The texts cover string escapes, hex strings, names with # escapes, integers at and beyond
    // the 32-bit range, and empty names placed right before numbers and keywords. In each of those
    // places a printer has to keep a separator.
    const char* texts[] = {
        "<</Type/Page/Count 3/Kids[3 0 R 4 0 R]/Title(A)>>",
        "[1 -2(a)(b)/N true false null 0.5 -612.25 1000000.0]",
        "<</Nested<</Deeper[[[1 2 R]]]/Empty<<>>/EmptyArray[]>>>>",
        "[(paren \\( \\) and \\\\ backslash)(\\n\\r\\t\\b\\f)(50\\$)<00010203FF>()]",
        "[/A#20B/#0a/a#28b/A#B/x#2fy/#c7#d1]",
        "[4294967292 2147483647 -2147483648]",
        "<</ 129/A/ /B[/ 1.5/ true]>>",  // empty names before numbers and words
    };
    for (const char* text : texts) {
        // The tight print of this first parse is the reference that both printed forms must parse
        // back to.
        Parsed first = Parse(Kx_ParseObjStmObject, text);
        ASSERT_EQ(first.error, kOk) << text;
        // The value 1 prints the tight form and 0 the pretty form; both must parse back to the
        // same object.
        for (int tight : {1, 0}) {
            // Print the parsed object, parse the print, print again.
            Kx_Stream* stream = OpenReadBytes(text);
            unsigned char buf[256];
            Kx_Object* object = nullptr;
            ASSERT_EQ(Kx_ParseObjStmObject(&object, stream, buf, sizeof buf), nullptr);
            Kx_DropStream(stream);
            // This uses the same two-pass sizing as Print, but with the chosen form.
            int32_t length = Kx_PrintObject(nullptr, 0, object, tight);
            std::string printed(length + 1, '\0');
            Kx_PrintObject(printed.data(), length + 1, object, tight);
            printed.resize(length);
            Kx_DropObject(object);

            Parsed again = Parse(Kx_ParseObjStmObject, printed);
            EXPECT_EQ(again.error, kOk) << printed;
            EXPECT_EQ(again.object, first.object) << "printed as " << printed;
        }
    }
}

// Every byte value survives a string and (except NUL) a name.
TEST(RoundTrip, EveryByteValue) {
    std::string all;
    // Holds all 256 byte values in order, including NUL and every byte above 127.
    for (int c = 0; c < 256; ++c) all += char(c);
    Kx_Object* array = new Kx_Array(0);
    Kx_Object* string = new Kx_String(all.data(), uint32_t(all.size()));
    // The name starts one byte in, because it is built from a NUL-terminated text, and a leading
    // NUL would make the name empty.
    Kx_Object* name = new Kx_Name(all.c_str() + 1);
    ASSERT_EQ(Kx_Array::Push(array, string), nullptr);
    ASSERT_EQ(Kx_Array::Push(array, name), nullptr);
    // The local handles are dropped right after the pushes, so only the array keeps the items
    // alive for the print below.
    Kx_DropObject(string);
    Kx_DropObject(name);

    std::string printed = Print(array);
    Kx_DropObject(array);
    Kx_Stream* stream = OpenReadBytes(printed);
    // The printed string is longer than this buffer once its bytes are escaped, so this also
    // checks that a long token is kept whole.
    unsigned char buf[64];
    Kx_Object* back = nullptr;
    ASSERT_EQ(Kx_ParseObjStmObject(&back, stream, buf, sizeof buf), nullptr) << printed;
    ASSERT_EQ(Kx_Array::Length(back), 2) << printed;
    Kx_Object* s = Kx_Array::Get(back, 0);
    EXPECT_EQ(std::string(Kx_ToStringBytes(s), Kx_ToStringLength(s)), all);
    EXPECT_EQ(std::string(Kx_ToName(Kx_Array::Get(back, 1))), all.substr(1)) << printed;
    Kx_DropObject(back);
    Kx_DropStream(stream);
}

// ---------------------------------------------------------------------------
// Real files: every object that lies directly in a file parses to what qpdf
// reads there, and the stream data starts where qpdf finds it.

std::string Hex(const char* bytes, size_t length) {
    // Lowercase digits match what Python's bytes.hex() writes, which is what the script compares
    // against.
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < length; ++i) {
        // The mask keeps the high nibble correct when char is signed and the shift copies the sign
        // bit.
        hex += digits[(bytes[i] >> 4) & 15];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// A neutral JSON form of an object for the comparison script: texts as hex.
void DumpJson(const Kx_Object* object, std::ostringstream& out) {
    // Each kind of object gets a JSON shape the script can tell apart. Integers are written as
    // {"i":n} and reals as {"r":x}, using %.17g so a double is printed with every digit it holds.
    // Strings and names are written as hex, references as "n g R" text, and dictionaries as an
    // ordered list of key and value pairs under "d". Any other type, such as null, is written as
    // JSON null.
    char number[64];
    switch (object->type) {
    case Kx_TypeBool: out << (Kx_ToBool(object) ? "true" : "false"); return;
    case Kx_TypeNumeric:
        if (static_cast<const Kx_Numeric*>(object)->isReal)
            std::snprintf(number, sizeof number, "{\"r\":%.17g}", Kx_ToReal(object));
        else
            std::snprintf(number, sizeof number, "{\"i\":%d}", Kx_ToInt(object));
        out << number;
        return;
    case Kx_TypeString:
        out << "{\"s\":\"" << Hex(Kx_ToStringBytes(object), Kx_ToStringLength(object)) << "\"}";
        return;
    case Kx_TypeName: {
        const char* name = static_cast<const Kx_Name*>(object)->text;
        out << "{\"n\":\"" << Hex(name, std::strlen(name)) << "\"}";
        return;
    }
    case Kx_TypeIndirect:
        // The "n g R" text has the form of qpdf's reference values. The script appends it to
        // "obj:" to look up whether the referenced object exists.
        out << "\"" << Kx_ToObjectNumber(object) << " " << Kx_ToGeneration(object) << " R\"";
        return;
    case Kx_TypeArray:
        out << "[";
        for (int32_t i = 0; i < Kx_Array::Length(object); ++i) {
            if (i) out << ",";
            DumpJson(Kx_Array::Get(object, i), out);
        }
        out << "]";
        return;
    case Kx_TypeDict:
        // A list of pairs keeps the parser's key order and lets the keys be names in hex. The
        // script turns the list back into a map before comparing it with qpdf's dictionary.
        out << "{\"d\":[";
        for (int32_t i = 0; i < Kx_Dict::Length(object); ++i) {
            if (i) out << ",";
            out << "[";
            DumpJson(Kx_Dict::KeyAt(object, i), out);
            out << ",";
            DumpJson(Kx_Dict::ValueAt(object, i), out);
            out << "]";
        }
        out << "]}";
        return;
    default: out << "null"; return;
    }
}

// Compares the dump with qpdf's JSON of the same file (raw stream data
// included). Arguments: pdf path, qpdf JSON path, dump path.
const char kCompareScript[] = R"PY(
import base64, json, sys
pdf = open(sys.argv[1], 'rb').read()
qpdf = json.loads(open(sys.argv[2], 'rb').read().decode('utf-8', 'surrogateescape'))['qpdf'][1]
mine = json.load(open(sys.argv[3]))
problems = []

def name_bytes(q):
    if q.startswith('n:/'):
        out, t, i = bytearray(), q[3:], 0
        while i < len(t):
            if t[i] == '#' and i + 2 < len(t) + 0 and len(t) - i >= 3:
                out.append(int(t[i+1:i+3], 16)); i += 3
            else:
                out += t[i].encode(); i += 1
        return bytes(out)
    return q[1:].encode('utf-8', 'surrogateescape')

def dangling(v):
    # qpdf reads a reference to a missing object as null, and a null value
    # as an absent key
    return isinstance(v, str) and (qpdf.get('obj:' + v) or {'value': None}).get('value', 0) is None

def same_string(b, q):
    if q.startswith('b:'):
        return b.hex() == q[2:]
    text = q[2:]
    if b[:2] == b'\xfe\xff':
        return b[2:].decode('utf-16-be', 'replace') == text
    if b[:3] == b'\xef\xbb\xbf':
        return b[3:].decode('utf-8', 'replace') == text
    if all(ord(c) < 128 for c in text) and all(x < 128 for x in b):
        return text.encode() == b
    return True  # PDFDocEncoding: not checked here

def compare(m, q, where):
    if m is None or isinstance(m, bool):
        ok = m == q and type(m) == type(q)
    elif isinstance(m, str):
        ok = m == q
    elif isinstance(m, list):
        if not isinstance(q, list) or len(q) != len(m):
            ok = False
        else:
            for i, (a, b) in enumerate(zip(m, q)):
                compare(a, b, where + '[%d]' % i)
            return
    elif 'i' in m and isinstance(q, int) and not isinstance(q, bool):
        ok = (q - m['i']) % 2**32 == 0  # integers are kept in 32 bits, wrapped
    elif 'i' in m or 'r' in m:
        x = m.get('i', m.get('r'))
        ok = isinstance(q, (int, float)) and not isinstance(q, bool) and abs(x - q) <= 1e-4 * max(1, abs(x))
    elif 's' in m:
        ok = isinstance(q, str) and q[:2] in ('u:', 'b:') and same_string(bytes.fromhex(m['s']), q)
    elif 'n' in m:
        ok = isinstance(q, str) and q.startswith(('/', 'n:/')) and name_bytes(q) == bytes.fromhex(m['n'])
    else:
        pairs = [(bytes.fromhex(k['n']), v) for k, v in m['d'] if v is not None and not dangling(v)]
        theirs = {name_bytes(k): v for k, v in q.items()} if isinstance(q, dict) else None
        if theirs is None or sorted(k for k, _ in pairs) != sorted(theirs):
            ok = False
        else:
            for k, v in pairs:
                compare(v, theirs[k], where + '/' + k.decode('latin-1'))
            return
    if not ok:
        problems.append('%s: mine %r, qpdf %r' % (where, m, q))

for key, entry in mine.items():
    theirs = qpdf.get('obj:' + key + ' R')
    if theirs is None:
        problems.append(key + ': not in qpdf output'); continue
    if 'stream' in theirs:
        # qpdf leaves /Length out of a stream's dictionary
        value = {'d': [p for p in entry['value']['d'] if p[0]['n'] != b'Length'.hex()]}
        compare(value, theirs['stream']['dict'], key)
        data = base64.b64decode(theirs['stream'].get('data', ''))
        start = entry['stmofs']
        if start <= 0 or pdf[start:start + len(data)] != data:
            problems.append('%s: stream data not at %d' % (key, start))
    else:
        compare(entry['value'], theirs['value'], key)
print('\n'.join(problems[:20]))
print('%d objects compared, %d problems' % (len(mine), len(problems)))
sys.exit(1 if problems else 0)
)PY";

// Parses every uncompressed object of `file` at the offset qpdf lists for it
// and has the script compare the results with qpdf's JSON.
void CompareWithQpdf(const std::string& file, const testsupport::TempDir& dir) {
    SCOPED_TRACE(file);
    // qpdf's cross-reference listing supplies the offset of each object. The JSON run below
    // supplies qpdf's reading of each object and its raw stream data.
    testsupport::ProcessResult xref = testsupport::RunProcess({"qpdf", "--show-xref", file});
    ASSERT_EQ(xref.exitCode, 0) << xref.err;
    testsupport::ProcessResult json = testsupport::RunProcess(
        {"qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline", "--decode-level=none", file});
    if (json.exitCode == 3) return;  // qpdf had to repair the file: its view differs by design
    ASSERT_EQ(json.exitCode, 0) << json.err;

    Kx_Stream* stream = nullptr;
    ASSERT_EQ(Kx_OpenFile(&stream, file.c_str(), Kx_ModeRead), nullptr);
    std::vector<unsigned char> buf(kTokenBufferSize);
    std::ostringstream dump;
    dump << "{";
    std::istringstream lines(xref.out);
    std::string line;
    int objects = 0;
    while (std::getline(lines, line)) {
        int num = 0, gen = 0;
        long long offset = 0;
        // Only lines for uncompressed objects match this pattern. Objects stored inside object
        // streams are skipped, because they have no byte offset of their own.
        if (std::sscanf(line.c_str(), "%d/%d: uncompressed; offset = %lld", &num, &gen, &offset) != 3) continue;
        // Seeks from the start of the file; the call must return the offset it reached.
        ASSERT_EQ(Kx_Seek(stream, offset, 0), offset);
        Kx_Object* object = nullptr;
        int readNum = -1, readGen = -1, stmofs = -1;
        Kx_Error* error =
            Kx_ParseIndirectObject(&object, stream, buf.data(), kTokenBufferSize, &readNum, &readGen, &stmofs);
        // Every object that the listing places directly in the file must parse without an error.
        ASSERT_EQ(error, nullptr) << TakeMessage(error) << " at object " << num;
        if (readNum != num || readGen != gen) {
            // A stale offset in the file's own table (a hybrid file's stream
            // entry, say): qpdf found the object elsewhere.
            Kx_DropObject(object);
            continue;
        }
        // Keys have the form "num gen", which the script turns into qpdf's "obj:num gen R". stmofs
        // is 0 for objects without a stream, and the script checks it only for streams.
        dump << (objects++ ? "," : "") << "\"" << num << " " << gen << "\":{\"stmofs\":" << stmofs
             << ",\"value\":";
        DumpJson(object, dump);
        dump << "}";
        Kx_DropObject(object);
    }
    dump << "}";
    Kx_DropStream(stream);
    // If no line matched, nothing was compared, so a file like that fails the test instead of
    // passing silently.
    ASSERT_GT(objects, 0);

    // The same two file names in the shared directory are overwritten for each file of the corpus.
    testsupport::WriteFile(dir.file("qpdf.json"), json.out);
    testsupport::WriteFile(dir.file("mine.json"), dump.str());
    testsupport::ProcessResult compared = testsupport::RunProcess(
        {"python3", "-c", kCompareScript, file, dir.file("qpdf.json"), dir.file("mine.json")});
    EXPECT_EQ(compared.exitCode, 0) << compared.out << compared.err;
}

TEST(RealFiles, ObjectsMatchWhatQpdfReads) {
    if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("python3")) GTEST_SKIP() << "needs qpdf and python3";
    const std::string corpus = testsupport::SourceDir() + "/../shared/corpus/qpdf/";
    // LUMETRA_PARSE_CORPUS=all compares every file of the corpus (slow); by
    // default a few files with inline images, Unicode texts, forms, outlines
    // and a hex string with an odd number of digits are compared.
    std::vector<std::string> files = {"inline-images.pdf", "need-appearances-utf8.pdf", "appearances-1.pdf",
                                      "outlines-with-loop.pdf", "good13.pdf",           "good20.pdf",
                                      "deterministic-id-in.pdf"};
    const char* all = std::getenv("LUMETRA_PARSE_CORPUS");
    if (all && std::string(all) == "all") {
        files.clear();
        // Every .pdf in the corpus directory is collected, then sorted so the files run in the
        // same order each time.
        for (const auto& entry : std::filesystem::directory_iterator(corpus))
            if (entry.path().extension() == ".pdf") files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
    }
    testsupport::TempDir dir;
    for (const std::string& name : files) {
        // Files of the default list that are missing from the corpus are skipped without a
        // failure.
        if (!testsupport::FileExists(corpus + name)) continue;
        // Encrypted files are left out: qpdf shows their strings decrypted.
        testsupport::ProcessResult encryption = testsupport::RunProcess({"qpdf", "--show-encryption", corpus + name});
        // The rfind with position 0 is a prefix test on qpdf's report. Files whose report cannot
        // be read are skipped along with the encrypted ones.
        if (encryption.exitCode != 0 || encryption.out.rfind("File is not encrypted", 0) != 0) continue;
        CompareWithQpdf(corpus + name, dir);
    }
}

}  // namespace
