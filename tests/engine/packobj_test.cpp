// Objects from text: the language, its substitutions in both argument forms,
// and its failures.
#include "engine_test_util.h"
#include "kx_object.h"

#include <gtest/gtest.h>

#include <string>

using enginetest::TakeMessage;

namespace {

// The tight text of a packed object (or the error message), releasing both.
// Takes the object by address: it is read only after the call that fills it.
std::string Tight(Kx_Error* error, Kx_Object** slot)
{
    // Moving the object out and nulling the slot gives this function the only reference, which it
    // drops, and leaves the caller's variable ready for the next pack into the same address.
    Kx_Object* object = *slot;
    *slot = nullptr;
    if (error) {
        // On failure the packer leaves the output null, so there is nothing to drop.
        EXPECT_EQ(object, nullptr);
        return "error: " + TakeMessage(error);
    }
    char text[2048];
    // The last argument asks for the tight form, with no spaces where tokens don't need them, and
    // the returned length sizes the result string.
    int32_t length = Kx_PrintObject(text, sizeof text, object, 1);
    Kx_DropObject(object);
    return std::string(text, size_t(length));
}

std::string Pack(const char* format)
{
    Kx_Object* object = nullptr;
    // The format has no substitutions, so no further arguments are passed.
    Kx_Error* error = Kx_PackObject(&object, format);
    return Tight(error, &object);
}

}  // namespace

TEST(PackObject, LanguageTable)
{
    struct Case {
        const char* text;
        const char* result;
    };
    // The table shows the rules of the language. '!' starts a reference whose number and
    // generation default to 0. Strings, arrays and dictionaries left open are closed at the end of
    // the text. Balanced parentheses inside a literal are escaped on output. The octal escapes
    // \101 and \60 read as A and 0, while \8 keeps only the 8. Spaces inside hex strings are
    // skipped, only the first object is read, and integers past the int32 range clamp.
    const Case cases[] = {
        {"<< /Type /ExtGState /AIS false /BM /Normal >>", "<</Type/ExtGState/AIS false/BM/Normal>>"},
        {"[(ABCDEFGHIJKLMNOP)(ABCDEFGHIJKLMNOP)]", "[(ABCDEFGHIJKLMNOP)(ABCDEFGHIJKLMNOP)]"},
        {"<< /Length 5>>", "<</Length 5>>"},
        {"[1 -2 3.5 -.25 true false null]", "[1 -2 3.5 -0.25 true false null]"},
        {"! 12 0", "12 0 R"},
        {"!7", "7 0 R"},
        {"!", "0 0 R"},
        {"[! 3 1 ! 4 0]", "[3 1 R 4 0 R]"},
        {"(a\\(b\\)c)", "(a\\(b\\)c)"},
        {"(a(b)c)", "(a\\(b\\)c)"},
        {"(\\101\\60\\8)", "(A08)"},
        {"(\\n\\t\\\\x)", "(\\n\\t\\\\x)"},
        {"(unterminated", "(unterminated)"},
        {"(ends in a backslash\\", "(ends in a backslash)"},
        {"<41 42 4>", "(AB)"},
        {"<4 1>", "(A)"},
        {"<zz>", "<00>"},
        {"<<", "<<>>"},
        {"<< /A 1 /B [2 3", "<</A 1/B[2 3]>>"},
        {"  \t\n 42 trailing text is ignored", "42"},
        {"/Name#20x", "/Name#20x"},  // no escapes: '#' is an ordinary byte
        {"99999999999", "2147483647"},
        {"-99999999999", "-2147483648"},
        {"1-2", "1"},
        {"[<<>>[]]", "[<<>>[]]"},
    };
    // In "1-2" the minus ends the first number, and the rest is left unread like any trailing
    // text. "<41 42 4>" shows a lone final hex digit giving no byte, and "<zz>" yields a single
    // zero byte, printed in hex.
    for (const Case& c : cases)
        EXPECT_EQ(Pack(c.text), c.result) << c.text;
}

TEST(PackObject, FailureTable)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Empty text fails with end-of-string, but text of whitespace alone gives the message without
    // that suffix. An unclosed dictionary is completed only when it ends between pairs: ending
    // right after a key, or after a lone '%', fails. Dictionary keys must be names, and an unknown
    // specifier fails even inside nested arrays.
    const Case cases[] = {
        {"", "Syntax Error in parseobj: end-of-string"},
        {"<< /Key", "Syntax Error in parseobj: end-of-string"},
        {"   ", "Syntax Error in parseobj"},
        {"maybe", "Syntax Error in parseobj: undefined keyword maybe"},
        {")", "Syntax Error in parseobj"},
        {"]", "Syntax Error in parseobj"},
        {"<< 1 2 >>", "Syntax Error in parsedict"},
        {"<< /A 1 > >>", "Syntax Error in parsedict"},
        {"[1 2 maybe]", "Syntax Error in parseobj: undefined keyword maybe"},
        {"[1 [2 %d]]", "unknown format specifier in packobj: 'd'"},
        {"<< /A %", "Syntax Error in parseobj: end-of-string"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pack(c.text), std::string("error: ") + c.message) << c.text;
}

TEST(PackObject, Substitutions)
{
    Kx_Object* object = nullptr;
    // In the variadic form %i reads one int and %r reads two, the object number and the
    // generation.
    EXPECT_EQ(Tight(Kx_PackObject(&object, "<< /Size %i /Root %r >>", 7, 5, 0), &object), "<</Size 7/Root 5 0 R>>");

    // The dictionary is packed again because Tight dropped the first result; this time the
    // dictionary itself is inspected.
    Kx_Error* error = Kx_PackObject(&object, "<< /Size %i /Root %r >>", 7, 5, 0);
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(static_cast<Kx_Dict*>(object)->sorted, 0);  // Root sorts before Size
    EXPECT_EQ(Kx_ToObjectNumber(Kx_Dict::Get(object, "Root")), 5);
    Kx_DropObject(object);

    // Each %# reads a byte pointer and a count. The printer writes owner in hex and user as a
    // literal, so both output forms are checked.
    const unsigned char owner[3] = {0x00, 0xFF, 0x41};
    const unsigned char user[2] = {'u', 'v'};
    EXPECT_EQ(Tight(Kx_PackObject(&object, "<< /Filter /Standard /V %i /R %i /O %# /U %# /P %i /Length %i >>", 2, 3,
                                  owner, 3, user, 2, -4, 128),
                    &object),
              "<</Filter/Standard/V 2/R 3/O<00FF41>/U(uv)/P -4/Length 128>>");

    // Newlines in the format count as whitespace, and %f prints 0.5 and 0.25 without trailing
    // zeros.
    EXPECT_EQ(Tight(Kx_PackObject(&object, "<< /Type /ExtGState\n /ca %f\n /CA %f\n /BM /Normal\n /AIS false >>", 0.5,
                                  0.25),
                    &object),
              "<</Type/ExtGState/ca 0.5/CA 0.25/BM/Normal/AIS false>>");

    // %b gives true for any nonzero int (7 here), and %# with a count of 0 makes an empty string,
    // printed as <>.
    EXPECT_EQ(Tight(Kx_PackObject(&object, "[%b %b %n %s %#]", 0, 7, "Image", "text", "", 0), &object),
              "[false true/Image(text)<>]");

    // %p wraps the raw address in a pointer object; the object is checked by its field, not
    // printed.
    int marker = 0;
    ASSERT_EQ(Kx_PackObject(&object, "%p", &marker), nullptr);
    ASSERT_EQ(object->type, Kx_TypePointer);
    EXPECT_EQ(static_cast<Kx_Pointer*>(object)->pointer, &marker);
    Kx_DropObject(object);
}

TEST(PackObject, ObjectSubstitutionAddsOneHolder)
{
    auto* mediaBox = new Kx_Array(0);
    Kx_Object* object = nullptr;
    // The cast makes the vararg exactly the Kx_Object* the packer reads for %o. The dictionary
    // takes one hold, and dropping the dictionary returns the count to 1.
    ASSERT_EQ(Kx_PackObject(&object, "<< /MediaBox %o >>", static_cast<Kx_Object*>(mediaBox)), nullptr);
    EXPECT_EQ(mediaBox->refs, 2u);
    EXPECT_EQ(Kx_Dict::Get(object, "MediaBox"), mediaBox);
    Kx_DropObject(object);
    EXPECT_EQ(mediaBox->refs, 1u);

    // A format of a lone %o returns the given object itself, with one hold added for the caller.
    ASSERT_EQ(Kx_PackObject(&object, "%o", static_cast<Kx_Object*>(mediaBox)), nullptr);
    EXPECT_EQ(object, mediaBox);
    EXPECT_EQ(mediaBox->refs, 2u);
    Kx_DropObject(object);

    // No object given: an error, not a crash.
    EXPECT_EQ(Tight(Kx_PackObject(&object, "[1 %o]", static_cast<Kx_Object*>(nullptr)), &object),
              "error: typecheck in packobj: %o given no object");
    EXPECT_EQ(Tight(Kx_PackObject(&object, "%s", static_cast<const char*>(nullptr)), &object),
              "error: typecheck in packobj: %s given no text");
    Kx_DropObject(mediaBox);
}

TEST(PackObject, ErrorInTheThirdItemLeavesNothingBehind)
{
    auto* shared = new Kx_Dict(0);
    // A non-null start value proves that the failing call writes nullptr into the output.
    Kx_Object* object = reinterpret_cast<Kx_Object*>(1);
    EXPECT_EQ(TakeMessage(Kx_PackObject(&object, "[%o %o oops]", static_cast<Kx_Object*>(shared),
                                        static_cast<Kx_Object*>(shared))),
              "Syntax Error in parseobj: undefined keyword oops");
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(shared->refs, 1u);  // both holds released with the partial array
    Kx_DropObject(shared);
}

TEST(PackObject, LimitsOfNamesNumbersAndStrings)
{
    // Names keep at most 63 bytes: a 70-byte name comes back as its first 63.
    std::string name = "/" + std::string(63, 'n');
    EXPECT_EQ(Pack(name.c_str()), name);
    std::string longName = "/" + std::string(70, 'n');
    EXPECT_EQ(Pack(longName.c_str()), "/" + std::string(63, 'n'));  // the rest stays unread

    // A 600-byte literal is cut to 511 bytes, while 600 bytes given in hex (1200 digits) are cut
    // to 512.
    std::string literal = "(" + std::string(600, 'x') + ")";
    Kx_Object* object = nullptr;
    ASSERT_EQ(Kx_PackObject(&object, literal.c_str()), nullptr);
    EXPECT_EQ(Kx_ToStringLength(object), 511u);
    Kx_DropObject(object);

    std::string hex = "<";
    for (int i = 0; i < 600; i++)
        hex += "41";
    hex += ">";
    ASSERT_EQ(Kx_PackObject(&object, hex.c_str()), nullptr);
    EXPECT_EQ(Kx_ToStringLength(object), 512u);
    Kx_DropObject(object);

    // Forty digits clamp to INT32_MAX, like any number past the int32 range.
    std::string digits(40, '1');
    EXPECT_EQ(Pack(digits.c_str()), "2147483647");
}

TEST(PackObject, XrefFormCarriesTheTable)
{
    Kx_Object* object = nullptr;
    auto* xref = reinterpret_cast<Kx_Xref*>(0x10);  // carried, never used
    ASSERT_EQ(Kx_PackObject(&object, xref, "<< /Type /Catalog /Pages %r >>", 3, 0), nullptr);
    EXPECT_EQ(Tight(nullptr, &object), "<</Type/Catalog/Pages 3 0 R>>");
    // A null table is accepted as well.
    ASSERT_EQ(Kx_PackObject(&object, nullptr, "[%i]", 4), nullptr);
    EXPECT_EQ(Tight(nullptr, &object), "[4]");
}

TEST(PackObject, TypedFormChecksEveryArgument)
{
    auto* dict = new Kx_Dict(0);
    const unsigned char key[2] = {1, 2};
    int marker = 0;
    Kx_Object* object = nullptr;
    // The typed form takes a list of Kx_PackArg values. Byte runs and pointers go in the
    // Kx_PackBytes and Kx_PackPointer wrappers, so each specifier can check the kind of value it
    // is given.
    ASSERT_EQ(Kx_PackObjectTyped(&object, "<< /Size %i /Root %r /D %o /K %# /F %f /G %f /N %n /S %s /B %b /P %p >>",
                                 {7, 5, 0, dict, Kx_PackBytes{key, 2}, 0.5, 2, "Img", "txt", 1, Kx_PackPointer{&marker}}),
              nullptr);
    // %o adds one hold on dict; that hold is released when Tight drops the packed object, bringing
    // the count back to 1 below.
    EXPECT_EQ(dict->refs, 2u);
    // %f accepts the integer 2 and stores it as the real 2.0, which prints as 2.
    EXPECT_EQ(Kx_ToReal(Kx_Dict::Get(object, "G")), 2.0);
    Kx_Dict::PutName(object, "P", Kx_Dict::Get(object, "B"));  // drop the pointer before printing
    EXPECT_EQ(Tight(nullptr, &object), "<</Size 7/Root 5 0 R/D<<>>/K<0102>/F 0.5/G 2/N/Img/S(txt)/B true/P true>>");
    EXPECT_EQ(dict->refs, 1u);

    struct Case {
        const char* format;
        std::initializer_list<Kx_PackArg> args;
        const char* message;
    };
    // Each case fails on its arguments: %i refuses a real, %r needs two integers and gets one, %o
    // refuses text, %# refuses text without a byte wrapper, and an argument left over is also an
    // error.
    const Case cases[] = {
        {"%i", {}, "typecheck in packobj: %i given no integer"},
        {"%i", {0.5}, "typecheck in packobj: %i given no integer"},
        {"%r", {5}, "typecheck in packobj: %r given no integer"},
        {"%n", {7}, "typecheck in packobj: %n given no text"},
        {"%s", {nullptr}, "typecheck in packobj: %s given no text"},
        {"%o", {nullptr}, "typecheck in packobj: %o given no object"},
        {"%o", {"text"}, "typecheck in packobj: %o given no object"},
        {"%#", {"text"}, "typecheck in packobj: %# given no bytes"},
        {"%p", {dict}, "typecheck in packobj: %p given no pointer"},
        {"[%i]", {1, 2}, "typecheck in packobj: more arguments than substitutions"},
        {"%d", {1}, "unknown format specifier in packobj: 'd'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tight(Kx_PackObjectTyped(&object, c.format, c.args), &object), std::string("error: ") + c.message)
            << c.format;
    // None of the failed packs kept a hold on dict.
    EXPECT_EQ(dict->refs, 1u);
    Kx_DropObject(dict);
}

TEST(PackObject, DictionariesHoldTheirPairsInOrderWhateverTheirNumber)
{
    // An empty dictionary keeps the usual room; one of many pairs (more than
    // the packer holds before it makes the dictionary) keeps them in order,
    // a repeated key replacing the earlier value in its place.
    EXPECT_EQ(Pack("<< >>"), "<<>>");
    Kx_Object* empty = nullptr;
    ASSERT_EQ(Kx_PackObject(&empty, "<<>>"), nullptr);
    // An empty dictionary from the packer has room for 8 pairs.
    EXPECT_EQ(static_cast<Kx_Dict*>(empty)->capacity, 8);
    Kx_DropObject(empty);

    // The text has forty pairs, K0 to K39, then K3 and K30 again. The repeats replace the values 3
    // and 30 in place, so the expected text keeps the first order with 77 and 99 in those
    // positions.
    std::string text = "<<", expected = "<<";
    for (int i = 0; i < 40; i++) {
        const std::string key = "/K" + std::to_string(i);
        text += key + " " + std::to_string(i) + " ";
        if (i != 3) expected += key + " " + std::to_string(i == 30 ? 99 : i);
        else expected += key + " 77";
    }
    text += "/K3 77 /K30 99 >>";
    expected += ">>";
    EXPECT_EQ(Pack(text.c_str()), expected);
    EXPECT_EQ(Pack("<< /A 1 /B 2 /A 3 >>"), "<</A 3/B 2>>");
}

