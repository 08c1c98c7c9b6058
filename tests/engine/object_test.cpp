// The object model: lifetime, accessors, dictionaries and arrays.
#include "engine_test_util.h"
#include "kx_object.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

using enginetest::TakeMessage;

namespace {

// The int32_t cast selects Kx_Numeric's integer constructor, while Real passes a double to the
// other one. Each helper hands back an object whose single reference the caller owns.
Kx_Object* Int(int value) { return new Kx_Numeric(int32_t(value)); }
Kx_Object* Real(double value) { return new Kx_Numeric(value); }
Kx_Object* Name(const char* text) { return new Kx_Name(text); }

// Stores value under key and releases the test's own references.
void Put(Kx_Object* dict, const char* key, Kx_Object* value)
{
    // PutName takes a hold of its own on value, so dropping the test's reference here leaves the
    // dictionary the only holder, and dropping the dictionary later frees the value. A failed
    // assertion returns from Put alone, not from the calling test.
    ASSERT_EQ(Kx_Dict::PutName(dict, key, value), nullptr);
    Kx_DropObject(value);
}

}  // namespace

TEST(Object, KeepAndDropCountHolders)
{
    Kx_Object* dict = new Kx_Dict(0);
    Kx_Object* value = Int(7);
    // Counting trace: creation gives 1, Kx_KeepObject adds one and returns the same pointer (2),
    // storing in the dictionary adds one (3), the test drops one (2), and dropping the dictionary
    // releases the pair's hold (1); the last drop frees the value.
    EXPECT_EQ(value->refs, 1u);
    EXPECT_EQ(Kx_KeepObject(value), value);
    EXPECT_EQ(value->refs, 2u);
    ASSERT_EQ(Kx_Dict::PutName(dict, "A", value), nullptr);
    EXPECT_EQ(value->refs, 3u);
    Kx_DropObject(value);
    Kx_DropObject(dict);  // drops its hold on the value
    EXPECT_EQ(value->refs, 1u);
    Kx_DropObject(value);
}

TEST(Object, CountDoesNotWrapPast65535Holders)
{
    // One object shared by more holders than 16 bits can count.
    Kx_Object* mediaBox = new Kx_Array(0);
    // Every push adds one hold on mediaBox besides the test's own: 1 + 70000 = 70001, a count that
    // 16 bits cannot hold (it would read 4465).
    Kx_Object* pages = new Kx_Array(70000);
    for (int i = 0; i < 70000; i++)
        ASSERT_EQ(Kx_Array::Push(pages, mediaBox), nullptr);
    EXPECT_EQ(mediaBox->refs, 70001u);
    // Releasing the 70000 holds must bring the count back to exactly 1; the type check afterwards
    // shows the object was not freed while still held.
    Kx_DropObject(pages);
    EXPECT_EQ(mediaBox->refs, 1u);
    EXPECT_TRUE(Kx_IsArray(mediaBox));
    Kx_DropObject(mediaBox);
}

TEST(Object, StringsLongerThan16BitsKeepTheirLength)
{
    // Index 65536 is the first byte a 16-bit length could not reach, so marking it checks that the
    // bytes beyond that point are kept.
    std::string bytes(70000, 'z');
    bytes[65536] = 'Q';
    auto* string = new Kx_String(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(Kx_ToStringLength(string), 70000u);
    EXPECT_EQ(Kx_ToStringBytes(string)[65536], 'Q');
    // Index 70000 is one past the length: the bytes end with a terminating zero, so they can also
    // be read as a C string.
    EXPECT_EQ(Kx_ToStringBytes(string)[70000], '\0');
    Kx_DropObject(string);
}

TEST(Object, TypeTestsAndNeutralAnswers)
{
    // Objects stand in the same order as the type tests, so test t must answer true for object t
    // alone. Bool and Pointer have no test here (their slots hold nullptr and are skipped), but
    // every other test must still reject them.
    Kx_Object* objects[] = {
        new Kx_Null(),       new Kx_Bool(1),      Int(3),
        new Kx_String("s", 1), Name("N"),         new Kx_Array(0),
        new Kx_Dict(0),      new Kx_Indirect(4, 2), new Kx_Pointer(nullptr),
    };
    bool (*const tests[])(const Kx_Object*) = {Kx_IsNull, nullptr, Kx_IsNumeric, Kx_IsString, Kx_IsName,
                                               Kx_IsArray, Kx_IsDict, Kx_IsIndirect, nullptr};
    for (int t = 0; t < 9; t++) {
        if (!tests[t])
            continue;
        // A null object answers false for every type test.
        EXPECT_FALSE(tests[t](nullptr));
        for (int o = 0; o < 9; o++)
            EXPECT_EQ(tests[t](objects[o]), t == o) << "test " << t << " object " << o;
    }
    // Where an accessor's type does not match the object, the answer is neutral instead of an
    // error: 0, 0.0, the empty text or length 0.
    for (Kx_Object* object : objects) {
        // Kx_ToBool returns 1 only for the Bool built with 1; the numeric 3 does not count as
        // true.
        EXPECT_EQ(object->type == Kx_TypeBool, Kx_ToBool(object) == 1);
        if (object->type != Kx_TypeNumeric) {
            EXPECT_EQ(Kx_ToInt(object), 0);
            EXPECT_EQ(Kx_ToReal(object), 0.0);
        }
        if (object->type != Kx_TypeName) {
            EXPECT_STREQ(Kx_ToName(object), "");
        }
        if (object->type != Kx_TypeString) {
            EXPECT_STREQ(Kx_ToStringBytes(object), "");
            EXPECT_EQ(Kx_ToStringLength(object), 0u);
        }
        if (object->type != Kx_TypeIndirect) {
            EXPECT_EQ(Kx_ToObjectNumber(object), 0);
            EXPECT_EQ(Kx_ToGeneration(object), 0);
        }
    }
    // objects[7] is the reference built as (4, 2), the only object with a number and generation of
    // its own.
    EXPECT_EQ(Kx_ToObjectNumber(objects[7]), 4);
    EXPECT_EQ(Kx_ToGeneration(objects[7]), 2);
    EXPECT_EQ(Kx_ToBool(nullptr), 0);
    EXPECT_STREQ(Kx_ToName(nullptr), "");
    for (Kx_Object* object : objects)
        Kx_DropObject(object);
}

TEST(Object, RealToIntegerRoundsHalfUpAndClamps)
{
    struct Case {
        double real;
        int32_t expected;
    };
    // These expected values fit adding 0.5 and truncating toward zero: 3.49 gives 3.99 and so 3,
    // -3.5 gives -3, -0.7 gives -0.2 and so 0, -2147483648.4 gives -2147483647.9 and so
    // -2147483647. Results beyond the int32 range, and both infinities, clamp to INT32_MAX or
    // INT32_MIN; NaN gives 0.
    const Case cases[] = {
        {3.49, 3},           {3.5, 4},          {-3.5, -3},          {2.5, 3},
        {-2.5, -2},          {-0.7, 0},         {0.0, 0},            {1e10, INT32_MAX},
        {-1e10, INT32_MIN},  {2147483647.4, INT32_MAX}, {-2147483648.4, -2147483647}, {-2147483649.0, INT32_MIN},
        {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN}, {NAN, 0},
    };
    for (const Case& c : cases) {
        Kx_Object* number = Real(c.real);
        EXPECT_EQ(Kx_ToInt(number), c.expected) << c.real;
        // The member AsInt must agree with Kx_ToInt on every case.
        EXPECT_EQ(static_cast<Kx_Numeric*>(number)->AsInt(), c.expected) << c.real;
        Kx_DropObject(number);
    }
    // A value made as an integer passes through Kx_ToInt unchanged and converts exactly to a real.
    Kx_Object* integer = Int(-17);
    EXPECT_EQ(Kx_ToInt(integer), -17);
    EXPECT_EQ(Kx_ToReal(integer), -17.0);
    Kx_DropObject(integer);
}

TEST(Object, NamesBeginningWithFeFfAreRenderedAsEscapes)
{
    Kx_Object* marked = Name("\xFE\xFF" "A");
    // Each byte of such a name is written as '#' and two uppercase hex digits, the two leading
    // bytes included.
    EXPECT_STREQ(Kx_ToName(marked), "#FE#FF#41");
    EXPECT_EQ(Kx_ToName(marked), Kx_ToName(marked));  // made once, kept with the name
    // A single 0xFE byte is not enough: without both leading bytes the text comes back as stored.
    Kx_Object* single = Name("\xFE");
    EXPECT_STREQ(Kx_ToName(single), "\xFE");
    std::string longName = "\xFE\xFF" + std::string(400, 'a');
    Kx_Object* longMarked = Name(longName.c_str());
    // The name has 402 bytes, but the escaped form stops at 1023 characters, that is 341 bytes at
    // three characters each.
    EXPECT_EQ(std::strlen(Kx_ToName(longMarked)), 341u * 3);
    for (Kx_Object* object : {marked, single, longMarked})
        Kx_DropObject(object);
}

TEST(Object, CompareKeyTable)
{
    Kx_Object* nameAb = Name("Ab");
    Kx_Object* stringAb = new Kx_String("Ab", 2);
    Kx_Object* stringNul = new Kx_String("A\0z", 3);
    Kx_Object* number = Int(1);
    Kx_Object* high = Name("\xC3\xA9");
    struct Case {
        Kx_Object* key;
        const char* text;
        int expected;
    };
    // Results are -1, 0 or 1, with bytes compared unsigned. A string key with a zero byte compares
    // only up to that byte, so "A\0z" equals "A". A key that is neither name nor string, or a null
    // key, sorts before any text, even the empty one.
    const Case cases[] = {
        {nameAb, "Ab", 0},    {nameAb, "Abc", -1}, {nameAb, "A", 1},  {stringAb, "Abc", -1},
        {stringAb, "Ab", 0},  {stringNul, "A", 0}, {number, "1", -1}, {nullptr, "", -1},
        {high, "z", 1},  // unsigned bytes: 0xC3 sorts after 'z'
    };
    for (const Case& c : cases)
        EXPECT_EQ(Kx_CompareKey(c.key, c.text), c.expected) << c.text;
    for (Kx_Object* object : {nameAb, stringAb, stringNul, number, high})
        Kx_DropObject(object);
}

TEST(Dict, ReplacingAValueDropsTheOldOne)
{
    Kx_Object* dict = new Kx_Dict(0);
    Kx_Object* first = Int(1);
    Kx_Object* second = Int(2);
    ASSERT_EQ(Kx_Dict::PutName(dict, "K", first), nullptr);
    ASSERT_EQ(Kx_Dict::PutName(dict, "K", second), nullptr);
    EXPECT_EQ(Kx_Dict::Length(dict), 1);
    // The first value lost the dictionary's hold and is back to the test's one reference; the
    // second has two, the test's and the dictionary's.
    EXPECT_EQ(first->refs, 1u);
    EXPECT_EQ(second->refs, 2u);
    EXPECT_EQ(Kx_Dict::Get(dict, "K"), second);
    // Storing the value that is already there keeps it alive.
    ASSERT_EQ(Kx_Dict::PutName(dict, "K", second), nullptr);
    // Still two: storing the present value again leaves exactly one hold in the pair.
    EXPECT_EQ(second->refs, 2u);
    Kx_DropObject(first);
    Kx_DropObject(second);
    Kx_DropObject(dict);
}

TEST(Dict, SortedFlagFollowsInsertionOrder)
{
    struct Case {
        std::vector<const char*> keys;
        bool sorted;
    };
    // The flag stays set only while each newly appended key sorts after the previous last one;
    // once cleared, it is not set again. "Size" sorts before "Type", and "A" before "AB" before
    // "B", because a prefix sorts first.
    const Case cases[] = {
        {{"Type", "Size"}, false},
        {{"A", "B"}, true},
        {{"B", "A"}, false},
        {{"B", "A", "Z"}, false},  // a later key that sorts last does not set it again
        {{"A", "B", "A"}, true},   // replacing does not append
        {{"A", "AB", "B"}, true},
    };
    for (const Case& c : cases) {
        Kx_Object* dict = new Kx_Dict(0);
        for (const char* key : c.keys)
            Put(dict, key, new Kx_Null());
        EXPECT_EQ(static_cast<Kx_Dict*>(dict)->sorted == 1, c.sorted) << c.keys.size();
        // Every key is found whichever search is in use.
        for (const char* key : c.keys)
            EXPECT_GE(Kx_Dict::Find(dict, key), 0) << key;
        EXPECT_EQ(Kx_Dict::Find(dict, "Missing"), -1);
        Kx_DropObject(dict);
    }
}

TEST(Dict, BinaryAndLinearSearchFindTheSameKeys)
{
    Kx_Object* ascending = new Kx_Dict(0);
    Kx_Object* descending = new Kx_Dict(0);
    // Zero-padded keys K000 to K099 sort the same in byte order as in number order. The ascending
    // dictionary therefore keeps its sorted flag, and the descending one loses it on its second
    // key.
    for (int i = 0; i < 100; i++) {
        char key[8];
        std::snprintf(key, sizeof key, "K%03d", i);
        Put(ascending, key, Int(i));
        std::snprintf(key, sizeof key, "K%03d", 99 - i);
        Put(descending, key, Int(99 - i));
    }
    EXPECT_EQ(static_cast<Kx_Dict*>(ascending)->sorted, 1);
    EXPECT_EQ(static_cast<Kx_Dict*>(descending)->sorted, 0);
    // Both dictionaries must give the same value for every key, whichever search each one uses.
    for (int i = 0; i < 100; i++) {
        char key[8];
        std::snprintf(key, sizeof key, "K%03d", i);
        EXPECT_EQ(Kx_ToInt(Kx_Dict::Get(ascending, key)), i);
        EXPECT_EQ(Kx_ToInt(Kx_Dict::Get(descending, key)), i);
    }
    // "K100" sorts after every key and "A" before all of them, probing both ends of the sorted
    // range.
    EXPECT_EQ(Kx_Dict::Get(ascending, "K100"), nullptr);
    EXPECT_EQ(Kx_Dict::Get(ascending, "A"), nullptr);
    Kx_DropObject(ascending);
    Kx_DropObject(descending);
}

TEST(Dict, AbsentKeysNoneAndWrongClassesAnswerNone)
{
    Kx_Object* dict = new Kx_Dict(0);
    Kx_Object* array = new Kx_Array(0);
    Put(dict, "Filter", Name("FlateDecode"));
    Put(dict, "DP", Int(5));
    EXPECT_EQ(Kx_Dict::Get(dict, "Length"), nullptr);
    EXPECT_EQ(Kx_Dict::Get(nullptr, "Length"), nullptr);
    EXPECT_EQ(Kx_Dict::Get(array, "Length"), nullptr);
    // GetEither tries its first key and then its second: "Filter" is found by the first name and
    // "DP" only by the second, while an array answers neither.
    EXPECT_STREQ(Kx_ToName(Kx_Dict::GetEither(dict, "Filter", "F")), "FlateDecode");
    EXPECT_EQ(Kx_ToInt(Kx_Dict::GetEither(dict, "DecodeParms", "DP")), 5);
    EXPECT_EQ(Kx_Dict::GetEither(dict, "Width", "W"), nullptr);
    EXPECT_EQ(Kx_Dict::GetEither(array, "Width", "W"), nullptr);
    EXPECT_EQ(Kx_Dict::Length(nullptr), 0);
    // Indexes run from 0 to length - 1 in insertion order, so -1 and 2 answer nullptr and index 1
    // is the second pair, DP.
    EXPECT_EQ(Kx_Dict::KeyAt(dict, -1), nullptr);
    EXPECT_EQ(Kx_Dict::KeyAt(dict, 2), nullptr);
    EXPECT_EQ(Kx_Dict::ValueAt(dict, 2), nullptr);
    EXPECT_STREQ(Kx_ToName(Kx_Dict::KeyAt(dict, 1)), "DP");
    EXPECT_EQ(Kx_ToInt(Kx_Dict::ValueAt(dict, 1)), 5);
    EXPECT_EQ(Kx_Dict::KeyAt(nullptr, 0), nullptr);
    Kx_DropObject(dict);
    Kx_DropObject(array);
}

TEST(Dict, PutRejectsWrongContainersAndKeys)
{
    Kx_Object* dict = new Kx_Dict(0);
    Kx_Object* array = new Kx_Array(0);
    Kx_Object* number = Int(1);
    Kx_Object* key = Name("K");
    EXPECT_EQ(TakeMessage(Kx_Dict::Put(nullptr, key, number)), "typecheck in dictput");
    EXPECT_EQ(TakeMessage(Kx_Dict::Put(array, key, number)), "typecheck in dictput");
    EXPECT_EQ(TakeMessage(Kx_Dict::Put(dict, number, number)), "typecheck in dictput");
    EXPECT_EQ(TakeMessage(Kx_Dict::PutName(array, "K", number)), "typecheck in dictput");
    // Both counts are still 1: each rejected put took no hold on key or value.
    EXPECT_EQ(number->refs, 1u);
    EXPECT_EQ(key->refs, 1u);
    // A string key works and is found by its bytes.
    Kx_Object* stringKey = new Kx_String("S", 1);
    ASSERT_EQ(Kx_Dict::Put(dict, stringKey, number), nullptr);
    EXPECT_EQ(Kx_Dict::Get(dict, "S"), number);
    for (Kx_Object* object : {dict, array, number, key, stringKey})
        Kx_DropObject(object);
}

TEST(Dict, CapacityDefaultsAndDoubling)
{
    auto* dict = new Kx_Dict(0);
    // Zero asks for the default room of ten pairs; a negative size gets the same below.
    EXPECT_EQ(dict->capacity, 10);
    for (int i = 0; i < 10; i++) {
        char key[4] = {'A', char('A' + i), 0};
        Put(dict, key, Int(i));
    }
    EXPECT_EQ(dict->capacity, 10);
    // The eleventh pair finds the ten slots full and doubles the room to 20; slots past the
    // length, pairs[11] to pairs[19], stay empty.
    Put(dict, "ZZ", Int(10));
    EXPECT_EQ(dict->capacity, 20);
    EXPECT_EQ(dict->length, 11);
    EXPECT_EQ(dict->pairs[11].key, nullptr);
    EXPECT_EQ(dict->pairs[19].value, nullptr);
    Kx_DropObject(dict);
    auto* sized = new Kx_Dict(-3);
    EXPECT_EQ(sized->capacity, 10);
    Kx_DropObject(sized);
}

TEST(Dict, ReserveMakesRoomForSeveralPairsInOneStep)
{
    auto* dict = new Kx_Dict(1);
    Put(dict, "A", Int(1));
    // Reserve asks for room for 2 more pairs beyond the one present and grows to exactly 1 + 2 = 3
    // rather than doubling; the new slots start empty.
    ASSERT_EQ(Kx_Dict::Reserve(dict, 2), nullptr);
    EXPECT_EQ(dict->capacity, 3);
    EXPECT_EQ(dict->pairs[1].key, nullptr);
    EXPECT_EQ(dict->pairs[2].value, nullptr);
    // When there is enough room already, or zero is asked, the capacity is left as it is.
    ASSERT_EQ(Kx_Dict::Reserve(dict, 2), nullptr);  // room already
    ASSERT_EQ(Kx_Dict::Reserve(dict, 0), nullptr);
    EXPECT_EQ(dict->capacity, 3);
    Put(dict, "B", Int(2));
    Put(dict, "C", Int(3));
    EXPECT_EQ(dict->capacity, 3);
    EXPECT_EQ(Kx_ToInt(Kx_Dict::Get(dict, "A")), 1);
    // A request too large to allocate fails with Kx_OutOfMemory and leaves the capacity unchanged.
    EXPECT_EQ(Kx_Dict::Reserve(dict, INT32_MAX), Kx_OutOfMemory);
    EXPECT_EQ(dict->capacity, 3);
    Kx_Object* number = Int(1);
    // Reserve on anything but a dictionary fails with a type check.
    EXPECT_EQ(TakeMessage(Kx_Dict::Reserve(number, 1)), "typecheck in dictgrow");
    Kx_DropObject(number);
    Kx_DropObject(dict);
}

TEST(Array, PushGetAndCapacity)
{
    auto* array = new Kx_Array(0);
    // Arrays start with room for six items; the seventh push doubles it to 12, and items[7], past
    // the length, is null.
    EXPECT_EQ(array->capacity, 6);
    for (int i = 0; i < 7; i++) {
        Kx_Object* item = Int(i);
        ASSERT_EQ(Kx_Array::Push(array, item), nullptr);
        Kx_DropObject(item);
    }
    EXPECT_EQ(array->capacity, 12);
    EXPECT_EQ(Kx_Array::Length(array), 7);
    EXPECT_EQ(Kx_ToInt(Kx_Array::Get(array, 6)), 6);
    EXPECT_EQ(Kx_Array::Get(array, -1), nullptr);
    EXPECT_EQ(Kx_Array::Get(array, 7), nullptr);
    EXPECT_EQ(Kx_Array::Get(nullptr, 0), nullptr);
    EXPECT_EQ(Kx_Array::Length(nullptr), 0);
    EXPECT_EQ(array->items[7], nullptr);

    Kx_Object* dict = new Kx_Dict(0);
    Kx_Object* item = Int(1);
    EXPECT_EQ(TakeMessage(Kx_Array::Push(nullptr, item)), "typecheck in arraypush");
    EXPECT_EQ(TakeMessage(Kx_Array::Push(dict, item)), "typecheck in arraypush");
    // The rejected pushes took no hold on the item, and Get on a dictionary answers nullptr just
    // as on any non-array.
    EXPECT_EQ(item->refs, 1u);
    EXPECT_EQ(Kx_Array::Get(dict, 0), nullptr);
    Kx_DropObject(item);
    Kx_DropObject(dict);
    Kx_DropObject(array);
}
