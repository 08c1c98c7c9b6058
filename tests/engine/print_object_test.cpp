// The serialiser: exact texts of the tight and the pretty form, measuring,
// cut output, and writing through a stream.
#include "engine_test_util.h"
#include "kx_object.h"
#include "kx_stream.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Small builders that hand their reference to the container they go into.
Kx_Object* Int(int value) { return new Kx_Numeric(int32_t(value)); }
Kx_Object* Real(double value) { return new Kx_Numeric(value); }
Kx_Object* Name(const char* text) { return new Kx_Name(text); }
// The byte count is passed explicitly, so strings holding NUL bytes, such as "\x00\x01", keep
// their full length.
Kx_Object* Str(const std::string& bytes) { return new Kx_String(bytes.data(), uint32_t(bytes.size())); }
Kx_Object* Ref(int number, int generation = 0) { return new Kx_Indirect(number, generation); }

// Each item is pushed and then the builder's own reference is dropped, so the array is left as the
// item's holder and a failed push shows as a test failure.
Kx_Object* Array(std::vector<Kx_Object*> items)
{
    auto* array = new Kx_Array(0);
    for (Kx_Object* item : items) {
        EXPECT_EQ(Kx_Array::Push(array, item), nullptr);
        Kx_DropObject(item);
    }
    return array;
}

// Like Array, but each value goes in under a name key given as a C string, and the caller's
// reference to the value is dropped after the put.
Kx_Object* Dict(std::vector<std::pair<const char*, Kx_Object*>> pairs)
{
    auto* dict = new Kx_Dict(0);
    for (auto& [key, value] : pairs) {
        EXPECT_EQ(Kx_Dict::PutName(dict, key, value), nullptr);
        Kx_DropObject(value);
    }
    return dict;
}

// Measures first with a null buffer and capacity 0, then prints into length+1 bytes prefilled with
// '#'. A short write or a missing NUL at index length therefore shows up. For "[]" the measure is
// 2 and the buffer holds 3 bytes.
std::string Print(const Kx_Object* object, int tight)
{
    int32_t length = Kx_PrintObject(nullptr, 0, object, tight);
    std::string text(size_t(length) + 1, '#');
    EXPECT_EQ(Kx_PrintObject(text.data(), length + 1, object, tight), length);
    EXPECT_EQ(text[size_t(length)], '\0');
    text.resize(size_t(length));
    return text;
}

struct Case {
    Kx_Object* object;
    const char* text;
};

// Each case's object is dropped after its check. A null object still prints as "null" but has
// nothing to drop.
void Check(std::vector<Case> cases, int tight)
{
    for (const Case& c : cases) {
        EXPECT_EQ(Print(c.object, tight), c.text);
        if (c.object)
            Kx_DropObject(c.object);
    }
}

}  // namespace

// The tight form puts a space only where two tokens would otherwise run together: "/Type/Page"
// needs none, but "/Count 3" and "3 0 R 4 0 R" do.
TEST(PrintObject, TightSpacing)
{
    Check({
              {Dict({{"Type", Name("Page")}, {"Count", Int(3)}, {"Kids", Array({Ref(3), Ref(4)})}, {"Title", Str("A")}}),
               "<</Type/Page/Count 3/Kids[3 0 R 4 0 R]/Title(A)>>"},
              {Array({Int(1), Int(-2), Str("a"), Str("b"), Name("N"), new Kx_Bool(1)}), "[1 -2(a)(b)/N true]"},
              {Array({Array({}), Array({Int(1)}), Dict({}), Int(2)}), "[[][1]<<>>2]"},
              {Array({new Kx_Null(), new Kx_Bool(0), Real(0.5), Ref(12, 3)}), "[null false 0.5 12 3 R]"},
              {Dict({{"A", Dict({{"B", Array({Name("C"), Int(1)})}})}}), "<</A<</B[/C 1]>>>>"},
              {Array({}), "[]"},
              {Dict({}), "<<>>"},
              {Ref(7, 65535), "7 65535 R"},
          },
          1);
}

// The pretty form puts each dictionary entry on its own line, indented two spaces per level, and
// pads the inside of array brackets with spaces.
TEST(PrintObject, PrettyLayout)
{
    std::vector<Kx_Object*> numbers;
    for (int i = 0; i < 30; i++)
        numbers.push_back(Int(100 + i));
    Check({
              {Dict({{"Resources", Dict({{"Font", Ref(5)}})}, {"Kids", Array({Ref(3), Ref(4)})}}),
               "<<\n"
               "  /Resources <<\n"
               "    /Font 5 0 R\n"
               "  >>\n"
               "  /Kids [ 3 0 R 4 0 R ]\n"
               ">>"},
              {Array({Int(1), Name("N"), Str("s")}), "[ 1 /N (s) ]"},
              {Array({Array({Int(1)}), Int(2)}), "[ [ 1 ] 2 ]"},
              {Dict({}), "<<\n>>"},
              // Items wrap once the column passes 60; inside a dictionary the
              // wrapped lines sit one level deeper than the key.
              {Dict({{"W", Array(numbers)}}),
               "<<\n"
               "  /W [ 100 101 102 103 104 105 106 107 108 109 110 111 112 113 \n"
               "    114 115 116 117 118 119 120 121 122 123 124 125 126 127 128 \n"
               "    129 ]\n"
               ">>"},
          },
          0);
    // A top-level array wraps to column 0. "[ " plus eleven five-character items reaches column
    // 57, and 1011 brings it to 62, past 60, so 1012 starts the next line after a trailing space.
    numbers.clear();
    for (int i = 0; i < 20; i++)
        numbers.push_back(Int(1000 + i));
    Check({{Array(numbers),
            "[ 1000 1001 1002 1003 1004 1005 1006 1007 1008 1009 1010 1011 \n"
            "1012 1013 1014 1015 1016 1017 1018 1019 ]"}},
          0);
}

// The expected reals show the rules: integral values keep ".0", 612.3456 rounds to 612.346, small
// magnitudes get eight decimals, and zero and non-finite values print "0".
TEST(PrintObject, Numbers)
{
    Check({
              {Int(0), "0"},
              {Int(-2147483647 - 1), "-2147483648"},
              {Real(0.5), "0.5"},
              {Real(612.3456), "612.346"},
              {Real(1000000.0), "1000000.0"},
              {Real(1234567.0), "1234567.0"},
              {Real(0.000015), "0.00001500"},
              {Real(0.00001), "0.00001000"},
              {Real(1e20), "100000000000000000000.0"},
              {Real(0.0), "0"},
              {Real(-0.25), "-0.25"},
              {Real(-1e7), "-10000000.0"},
              {Real(1e-300), "0.00000000"},
              {Real(INFINITY), "0"},
              {Real(-INFINITY), "0"},
              {Real(NAN), "0"},
          },
          1);
    // The largest double is written in full without overflowing anything.
    Kx_Object* huge = Real(1.7976931348623157e308);
    // 1.797...e308 has 309 integer digits, and ".0" brings the text to 311 characters.
    std::string text = Print(huge, 1);
    EXPECT_EQ(text.size(), 311u);
    EXPECT_EQ(text.substr(0, 5), "17976");
    EXPECT_EQ(text.substr(text.size() - 2), ".0");
    Kx_DropObject(huge);
}

// The trailing comments pair a cost with the length. The hex form is expected where the cost is
// not below the length, and the literal form otherwise. Newline, '$', parentheses and backslash
// are escaped inside literals.
TEST(PrintObject, Strings)
{
    Check({
              {Str(""), "<>"},
              {Str("abc"), "(abc)"},
              {Str(std::string("\x00\x01", 2)), "<0001>"},
              {Str("a\nb"), "(a\\nb)"},
              {Str("50$"), "(50\\$)"},
              {Str("a(b)c\\"), "(a\\(b\\)c\\\\)"},
              {Str("\b\t\f\r"), "<08090C0D>"},    // cost 4, not below the length 4
              {Str("xy\b\t\f\rzw"), "(xy\\b\\t\\f\\rzw)"},
              {Str("\xC7\xD1"), "<C7D1>"},
              {Str("ab\xC7"), "<6162C7>"},        // cost 3 of length 3
              {Str("abcd\xC7"), "(abcd\xC7)"},    // cost 3 of length 5
          },
          1);
    // A trailing NUL stays as a raw byte inside the literal. The expected text is built with an
    // explicit length so that the NUL is kept.
    Kx_Object* withNul = Str(std::string("abc\0", 4));
    EXPECT_EQ(Print(withNul, 1), std::string("(abc\0)", 6));
    Kx_DropObject(withNul);
}

// Delimiters, spaces, control bytes and bytes above 0x7E become '#' plus two lowercase hex digits,
// while '#' itself stays plain. A name starting with FE FF is written wholly in uppercase hex, 'A'
// included.
TEST(PrintObject, Names)
{
    Check({
              {Name("Type"), "/Type"},
              {Name("A B"), "/A#20B"},
              {Name("\n"), "/#0a"},
              {Name("a(b"), "/a#28b"},
              {Name("A#B"), "/A#B"},
              {Name("\xC7"), "/#c7"},
              {Name("x%y/z"), "/x#25y#2fz"},
              {Name("<>[]{}"), "/#3c#3e#5b#5d#7b#7d"},
              {Name("\x7F~!"), "/#7f~!"},
              {Name("\xFE\xFF" "A"), "/#FE#FF#41"},
              {Name(""), "/"},
          },
          1);
}

TEST(PrintObject, AbsentAndUnknownObjectsPrintNull)
{
    auto* array = new Kx_Array(0);
    Kx_Object* one = Int(1);
    ASSERT_EQ(Kx_Array::Push(array, one), nullptr);
    ASSERT_EQ(Kx_Array::Push(array, one), nullptr);
    // The second push's reference is released before the slot is cleared, so the hole leaves
    // nothing held.
    Kx_DropObject(array->items[1]);
    array->items[1] = nullptr;  // a hole, as a damaged container might have
    Kx_DropObject(one);
    EXPECT_EQ(Print(array, 1), "[1 null]");
    array->items[1] = Int(2);
    // Type 99 matches no known kind, so this item also prints as null.
    array->items[1]->type = 99;
    EXPECT_EQ(Print(array, 1), "[1 null]");
    // The real type is restored so that dropping the array releases the item as a numeric.
    array->items[1]->type = Kx_TypeNumeric;
    Kx_DropObject(array);
    EXPECT_EQ(Print(nullptr, 1), "null");
}

TEST(PrintObject, MeasuringAndCutOutput)
{
    Kx_Object* array = Array({new Kx_Bool(1), new Kx_Bool(0)});
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The return is always the full length, 12, whatever the capacity. With capacity 4 only "[tru"
    // is stored and no NUL is written.
    EXPECT_EQ(Kx_PrintObject(buffer, 4, array, 1), 12);
    EXPECT_EQ(std::string(buffer, 5), "[tru#");  // four characters, no NUL
    EXPECT_EQ(Kx_PrintObject(nullptr, 0, array, 1), 12);
    EXPECT_EQ(Kx_PrintObject(buffer, 0, array, 1), 12);
    // buffer[0] still holds '[' from the previous call, which shows that capacity 0 wrote nothing.
    EXPECT_EQ(buffer[0], '[');  // capacity 0 stores nothing
    char exact[13];
    // When the capacity equals the length, all 12 characters fit and the NUL is the part that is
    // left out.
    EXPECT_EQ(Kx_PrintObject(exact, 12, array, 1), 12);  // fits without its NUL
    EXPECT_EQ(std::string(exact, 12), "[true false]");
    Kx_DropObject(array);
}

TEST(PrintObject, WriteObjectTextShortAndLong)
{
    Kx_Buffer* sink = nullptr;
    ASSERT_EQ(Kx_NewBuffer(&sink, 0), nullptr);
    Kx_Stream* stream = nullptr;
    ASSERT_EQ(Kx_OpenBuffer(&stream, sink, Kx_ModeWrite), nullptr);
    Kx_Object* small = Dict({{"Length", Int(5)}});
    std::string big(5000, 'x');
    Kx_Object* large = Array({Str(big)});
    // The tight form "<</Length 5>>" is 13 bytes.
    EXPECT_EQ(Kx_WriteObjectText(stream, small, 1), 13);
    // The 5000-byte string plus "[(" and ")]" gives 5004.
    EXPECT_EQ(Kx_WriteObjectText(stream, large, 1), 5004);
    // The pretty form is 17 bytes: "<<", newline, "  /Length 5" (11 bytes), newline and ">>".
    EXPECT_EQ(Kx_WriteObjectText(stream, small, 0), 17);
    EXPECT_EQ(Kx_CloseStream(stream), nullptr);
    Kx_DropStream(stream);
    // The bytes written run from base to the write pointer wp, and all three texts sit back to
    // back there.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sink->base), size_t(sink->wp - sink->base)),
              "<</Length 5>>[(" + big + ")]<<\n  /Length 5\n>>");
    Kx_DropObject(small);
    Kx_DropObject(large);
    Kx_DropBuffer(sink);
}

// What the serialiser writes reads back, in an outside reader, as the same
// values: a small file made through a file stream, checked by qpdf.
TEST(PrintObject, OutsideReaderReadsTheValuesBack)
{
    if (!testsupport::HaveTool("qpdf"))
        GTEST_SKIP() << "qpdf is not installed";
    testsupport::TempDir dir;
    std::string path = dir.file("values.pdf");

    // Keys and values are chosen to need name escapes, string escapes, the hex form, long and tiny
    // reals and a non-finite value.
    Kx_Object* values = Dict({
        {"A B", Int(1)},
        {"a(b", Str("x\n$y")},
        {"\xC7\n", Real(0.000015)},
        {"R", Real(1e20)},
        {"H", Str(std::string("\x00\xFF", 2))},
        {"K", Array({Int(1), Int(-2), Str("a"), Str("b"), Name("N"), new Kx_Bool(1)})},
        {"x%/<>[]{}", Real(-2.5)},
        {"Inf", Real(INFINITY)},
    });
    Kx_Object* catalog = nullptr;
    // %r takes the first two arguments and becomes "2 0 R", and %o inserts values as the /T entry,
    // as qpdf's output confirms.
    ASSERT_EQ(Kx_PackObjectTyped(&catalog, "<< /Type /Catalog /Pages %r /T %o >>", {2, 0, values}), nullptr);
    Kx_Object* pages = nullptr;
    ASSERT_EQ(Kx_PackObject(&pages, "<< /Type /Pages /Kids [] /Count 0 >>"), nullptr);

    Kx_Stream* file = nullptr;
    ASSERT_EQ(Kx_OpenFile(&file, path.c_str(), Kx_ModeWrite), nullptr);
    Kx_WriteString(file, "%PDF-1.4\n");
    int64_t offsets[2];
    Kx_Object* bodies[2] = {catalog, pages};
    for (int i = 0; i < 2; i++) {
        // Each object's start offset is taken before its "N 0 obj" header, because the xref
        // entries must point there.
        offsets[i] = Kx_Tell(file);
        Kx_Printf(file, "%d 0 obj\n", i + 1);
        Kx_WriteObjectText(file, bodies[i], 1);
        Kx_WriteString(file, "\nendobj\n");
    }
    int64_t xref = Kx_Tell(file);
    // Every xref entry is a 10-digit offset, a 5-digit generation and f or n, each followed by a
    // space before the newline. Object 0 is the free head with generation 65535.
    Kx_Printf(file, "xref\n0 3\n0000000000 65535 f \n%010lld 00000 n \n%010lld 00000 n \n", (long long)offsets[0],
              (long long)offsets[1]);
    // Each "%%" in the format writes one '%', giving the "%%EOF" marker.
    Kx_Printf(file, "trailer\n<</Size 3/Root 1 0 R>>\nstartxref\n%lld\n%%%%EOF\n", (long long)xref);
    ASSERT_EQ(Kx_CloseStream(file), nullptr);
    Kx_DropStream(file);
    for (Kx_Object* object : {values, catalog, pages})
        Kx_DropObject(object);

    // The check passes only if qpdf exits 0, reports no errors and writes nothing to stderr.
    testsupport::ProcessResult check = testsupport::RunProcess({"qpdf", "--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos) << check.out;
    EXPECT_EQ(check.err, "");

    // qpdf prints the keys sorted and in its own spelling of names and strings.
    testsupport::ProcessResult shown = testsupport::RunProcess({"qpdf", "--show-object=1", path});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    // In this expected text the keys are sorted, '$' is no longer escaped, the real's
    // eight-decimal text is unchanged, and Inf has become 0 as the serialiser wrote it.
    EXPECT_EQ(shown.out,
              "<< /Pages 2 0 R /T << /A#20B 1 /H <00ff> /Inf 0 /K [ 1 -2 (a) (b) /N true ] "
              "/R 100000000000000000000.0 /a#28b (x\\n$y) /x#25#2f#3c#3e#5b#5d#7b#7d -2.5 "
              "/#c7#0a 0.00001500 >> /Type /Catalog >>\n");
}
