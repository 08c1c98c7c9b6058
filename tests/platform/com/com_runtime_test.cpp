// COM's runtime: BSTR and text conversions, VARIANT values, the class
// lookup through HKEY_CLASSES_ROOT and object creation.
#include <cstring>

#include <winreg.h>

#include "com_test_support.h"

using namespace lumetra::com;

namespace {

// Sets the default (unnamed) value of subKey under HKEY_CLASSES_ROOT, creating the key if it is
// missing. A failed ASSERT_EQ here returns only from this helper, so the calling test goes on
// running after it.
void SetClassesRootDefault(const std::string& subKey, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    // The size counts value.size() + 1 bytes, so the stored REG_SZ data keeps its terminating NUL.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                            static_cast<DWORD>(value.size() + 1)));
    RegCloseKey(key);
}

}  // namespace

// Every case must come back byte for byte through UTF-8 to UTF-16 and back, including text that is
// not valid UTF-8: a cut sequence, an encoded surrogate and an overlong form. So the forward
// conversion has to turn such bytes into UTF-16 units that the reverse conversion can recognise
// and restore.
TEST(ComText, RoundTripsAnyNarrowText) {
    // The explicit length 10 keeps the embedded NUL and the text after it; a plain literal would
    // end the string at the NUL.
    const std::string cases[] = {
        "",
        "C:/docs/report.docx",
        "/tmp/보고서 2008.docx",
        "emoji \xF0\x9F\x98\x80 outside the basic plane",
        std::string("nul\0inside", 10),
        "latin-1 name \xE9\xF1 and a cut sequence \xED\x95",
        "encoded surrogate \xED\xB2\x80 and overlong \xC0\xAF",
    };
    // Each failure message carries the case's text, so a failing run shows which input broke.
    for (const std::string& text : cases)
        EXPECT_EQ(text, Utf16ToUtf8(Utf8ToUtf16(text))) << text;
    // Valid text maps to its ordinary UTF-16 form, and a four-byte sequence becomes a surrogate
    // pair of two units.
    EXPECT_EQ(u"보고서", Utf8ToUtf16("보고서"));
    EXPECT_EQ(std::u16string(u"\xD83D\xDE00"), Utf8ToUtf16("\xF0\x9F\x98\x80"));
    // A lone surrogate that is not an escaped byte cannot be UTF-8.
    EXPECT_EQ("a\xEF\xBF\xBD" "b", Utf16ToUtf8(u"a\xD800" u"b"));
}

// SysAllocStringLen copies exactly the count given, so the NUL at index 2 stays inside the string.
// Its length of 5 comes from the stored length rather than a scan for NUL, and one more NUL is
// written after the last character, at b[5].
TEST(ComText, BstrKeepsItsLengthAndEmbeddedNul) {
    const char16_t text[] = u"ab\0cd";
    BSTR b = SysAllocStringLen(text, 5);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(5u, SysStringLen(b));
    EXPECT_EQ(0, memcmp(b, text, 5 * sizeof(OLECHAR)));
    EXPECT_EQ(u'\0', b[5]);
    SysFreeString(b);

    // A null source with a length still gives a string of that many characters, zero-filled, as
    // checked at index 0.
    BSTR zeroed = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(nullptr, zeroed);
    EXPECT_EQ(3u, SysStringLen(zeroed));
    EXPECT_EQ(u'\0', zeroed[0]);
    SysFreeString(zeroed);

    // SysAllocString finds its length from the terminating NUL, which is two characters here.
    BSTR copy = SysAllocString(u"굴림");
    EXPECT_EQ(2u, SysStringLen(copy));
    EXPECT_EQ("굴림", BstrToUtf8(copy));
    SysFreeString(copy);

    // Null stands for an empty string throughout: allocating from null gives null, its length is
    // 0, it converts to "", and freeing it is accepted.
    EXPECT_EQ(nullptr, SysAllocString(nullptr));
    EXPECT_EQ(0u, SysStringLen(nullptr));
    EXPECT_EQ("", BstrToUtf8(nullptr));
    SysFreeString(nullptr);
    // A length whose byte count does not fit the prefix is refused.
    EXPECT_EQ(nullptr, SysAllocStringLen(nullptr, 0x7FFFFFFFu));
}

// VariantCopy gives the copy its own BSTR, at a different pointer, so clearing the source leaves
// the copy readable. For an object it adds a reference instead of copying anything.
TEST(ComVariant, CopyDuplicatesStringsAndReferencesObjects) {
    VARIANT text, copy;
    VariantInit(&text);
    VariantInit(&copy);
    text.vt = VT_BSTR;
    text.bstrVal = AllocBstr("한글 text");
    ASSERT_EQ(S_OK, VariantCopy(&copy, &text));
    EXPECT_EQ(VT_BSTR, copy.vt);
    EXPECT_NE(text.bstrVal, copy.bstrVal);
    EXPECT_EQ("한글 text", Narrow(copy.bstrVal));
    // Clearing frees the source string and resets vt to VT_EMPTY. The copy's text is read again
    // afterwards to show the two never shared memory.
    EXPECT_EQ(S_OK, VariantClear(&text));
    EXPECT_EQ(VT_EMPTY, text.vt);
    EXPECT_EQ("한글 text", Narrow(copy.bstrVal));
    VariantClear(&copy);

    // The object starts with one reference. The AddRef below makes held an owner (2), the copy
    // adds one (3), and clearing both variants brings it back to 1.
    RecordingDispatch object;
    VARIANT held;
    VariantInit(&held);
    held.vt = VT_DISPATCH;
    held.pdispVal = &object;
    object.AddRef();
    ASSERT_EQ(S_OK, VariantCopy(&copy, &held));
    EXPECT_EQ(3u, object.references);
    VariantClear(&copy);
    VariantClear(&held);
    EXPECT_EQ(1u, object.references);

    // A VT_DISPATCH holding a null pointer is still a valid value: it copies as null and clears
    // with S_OK.
    VARIANT nullObject;
    VariantInit(&nullObject);
    nullObject.vt = VT_DISPATCH;
    nullObject.pdispVal = nullptr;
    ASSERT_EQ(S_OK, VariantCopy(&copy, &nullObject));
    EXPECT_EQ(VT_DISPATCH, copy.vt);
    EXPECT_EQ(nullptr, copy.pdispVal);
    EXPECT_EQ(S_OK, VariantClear(&copy));

    // A vt outside the types these calls handle is refused by both VariantClear and VariantCopy
    // with DISP_E_BADVARTYPE.
    VARIANT unknownType;
    VariantInit(&unknownType);
    unknownType.vt = 0x0FFF;
    EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&unknownType));
    EXPECT_EQ(DISP_E_BADVARTYPE, VariantCopy(&copy, &unknownType));
}

// Each row converts source to the type `to` with VariantChangeType, then reads the union member
// for that type. For example, 70000 is beyond the I2 range of -32768..32767, so that row expects
// DISP_E_OVERFLOW, while 300 fits and stays 300.
TEST(ComVariant, ChangeTypeTable) {
    struct Case {
        const char* name;
        VARIANT source;
        VARTYPE to;
        HRESULT expected;
        long long number;  // expected value of a number or boolean (-1 true)
        const char* text;  // expected text of a string result
    };
    // Each lambda returns an initialised VARIANT by value. None of them holds a string or object,
    // so the table's copies need no clearing.
    auto i2 = [](short n) { VARIANT v; VariantInit(&v); v.vt = VT_I2; v.iVal = n; return v; };
    auto i4 = [](long n) { VARIANT v; VariantInit(&v); v.vt = VT_I4; v.lVal = n; return v; };
    auto boolean = [](bool b) { VARIANT v; VariantInit(&v); v.vt = VT_BOOL; v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; return v; };
    auto err = [](SCODE s) { VARIANT v; VariantInit(&v); v.vt = VT_ERROR; v.scode = s; return v; };
    auto empty = [] { VARIANT v; VariantInit(&v); return v; };
    // Strings are made per case below (they need freeing).
    const Case cases[] = {
        {"I2 1 to BOOL", i2(1), VT_BOOL, S_OK, -1, nullptr},
        {"I2 0 to BOOL", i2(0), VT_BOOL, S_OK, 0, nullptr},
        {"BOOL true to I2", boolean(true), VT_I2, S_OK, -1, nullptr},
        {"I4 to I2", i4(300), VT_I2, S_OK, 300, nullptr},
        {"I4 too big for I2", i4(70000), VT_I2, DISP_E_OVERFLOW, 0, nullptr},
        {"I2 to text", i2(-42), VT_BSTR, S_OK, 0, "-42"},
        {"BOOL to text", boolean(false), VT_BSTR, S_OK, 0, "False"},
        {"EMPTY to I4", empty(), VT_I4, S_OK, 0, nullptr},
        {"EMPTY to text", empty(), VT_BSTR, S_OK, 0, ""},
        {"missing argument to text", err(DISP_E_PARAMNOTFOUND), VT_BSTR, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"number to object", i4(5), VT_DISPATCH, DISP_E_TYPEMISMATCH, 0, nullptr},
    };
    // Each row gets a fresh, initialised out, so a failed conversion can be checked for leaving it
    // VT_EMPTY.
    for (const Case& c : cases) {
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(c.expected, VariantChangeType(&out, &c.source, 0, c.to)) << c.name;
        if (FAILED(c.expected)) {
            EXPECT_EQ(VT_EMPTY, out.vt) << c.name;
            continue;
        }
        // ASSERT stops the test on a wrong type, because reading the union member of another type
        // would compare meaningless values.
        ASSERT_EQ(c.to, out.vt) << c.name;
        if (c.to == VT_BSTR)
            EXPECT_EQ(c.text, Narrow(out.bstrVal)) << c.name;
        else if (c.to == VT_BOOL)
            EXPECT_EQ(c.number, out.boolVal) << c.name;
        else if (c.to == VT_I2)
            EXPECT_EQ(c.number, out.iVal) << c.name;
        else
            EXPECT_EQ(c.number, out.lVal) << c.name;
        // This frees the BSTR of text results; for numbers and booleans it only resets vt.
        VariantClear(&out);
    }
}

// Text converts only when all of it is a number or a boolean word, and the words match without
// regard to case. "12abc" and "" are type mismatches, and 99999999999 exceeds the I4 range, so it
// overflows.
TEST(ComVariant, ChangeTypeReadsStringsAndReferences) {
    struct Case {
        const char* text;
        VARTYPE to;
        HRESULT expected;
        long long number;
    };
    const Case cases[] = {
        {"12", VT_I4, S_OK, 12},   {"-7", VT_I2, S_OK, -7},     {"TRUE", VT_BOOL, S_OK, -1},
        {"false", VT_BOOL, S_OK, 0}, {"12abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"", VT_I4, DISP_E_TYPEMISMATCH, 0}, {"99999999999", VT_I4, DISP_E_OVERFLOW, 0},
    };
    for (const Case& c : cases) {
        VARIANT text, out;
        VariantInit(&text);
        VariantInit(&out);
        text.vt = VT_BSTR;
        text.bstrVal = AllocBstr(c.text);
        EXPECT_EQ(c.expected, VariantChangeType(&out, &text, 0, c.to)) << c.text;
        if (SUCCEEDED(c.expected)) {
            // Reads the member that matches the target type, widened to long long so -1 for true
            // compares directly.
            EXPECT_EQ(c.number, c.to == VT_I4 ? out.lVal : c.to == VT_I2 ? out.iVal : out.boolVal) << c.text;
        }
        VariantClear(&text);
        VariantClear(&out);
    }

    // By reference: read through the pointer; the caller's value stays.
    VARIANT target;
    VariantInit(&target);
    target.vt = VT_BSTR;
    target.bstrVal = AllocBstr("/tmp/문서.docx");
    // ref points at target through VT_VARIANT | VT_BYREF. The conversion reads target's string and
    // returns a new BSTR rather than target's own pointer.
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_VARIANT | VT_BYREF;
    ref.pvarVal = &target;
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(S_OK, VariantChangeType(&out, &ref, 0, VT_BSTR));
    EXPECT_EQ("/tmp/문서.docx", Narrow(out.bstrVal));
    EXPECT_NE(out.bstrVal, target.bstrVal);
    EXPECT_EQ(S_OK, VariantClear(&ref));  // owns nothing
    EXPECT_EQ("/tmp/문서.docx", Narrow(target.bstrVal));
    VariantClear(&out);

    // Converted in place: the old string is freed, the new value stays.
    ASSERT_EQ(S_OK, VariantChangeType(&target, &target, 0, VT_BSTR));
    // Converting a variant into itself keeps the same text even though the original BSTR is
    // replaced.
    EXPECT_EQ("/tmp/문서.docx", Narrow(target.bstrVal));
    VariantClear(&target);

    // A by-reference variant with a null pointer is refused with DISP_E_BADVARTYPE.
    VARIANT dangling;
    VariantInit(&dangling);
    dangling.vt = VT_VARIANT | VT_BYREF;
    dangling.pvarVal = nullptr;
    EXPECT_EQ(DISP_E_BADVARTYPE, VariantChangeType(&out, &dangling, 0, VT_BSTR));
}

// Parsing accepts lower-case hex, and printing writes upper case inside braces. The rejected forms
// are: empty text, missing braces, a missing closing brace, a wrong separator, a non-hex digit and
// trailing text.
TEST(ComClassId, TextFormsBothWays) {
    CLSID id;
    ASSERT_TRUE(ClsidFromString("{de82bdeb-61cd-4bf6-9da5-66517373219a}", &id));
    EXPECT_EQ("{DE82BDEB-61CD-4BF6-9DA5-66517373219A}", ClsidToString(id));
    for (const char* bad : {"", "DE82BDEB-61CD-4BF6-9DA5-66517373219A", "{DE82BDEB-61CD-4BF6-9DA5-66517373219A",
                            "{DE82BDEB-61CD-4BF6-9DA5+66517373219A}", "{DE82BDEG-61CD-4BF6-9DA5-66517373219A}",
                            "{DE82BDEB-61CD-4BF6-9DA5-66517373219A}x"})
        EXPECT_FALSE(ClsidFromString(bad, &id)) << bad;
}

// Before registration every name gives CO_E_CLASSSTRING, and a null name gives E_INVALIDARG. After
// RegisterAutomationServers the first two ServerClasses entries answer to the Word and Excel
// names, matched without regard to case.
TEST_F(ComTest, ProgIdIsFoundThroughTheClassesRoot) {
    CLSID id;
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"Word.Application", &id)) << "nothing registered yet";
    EXPECT_EQ(E_INVALIDARG, CLSIDFromProgID(nullptr, &id));

    ASSERT_EQ(S_OK, RegisterAutomationServers());
    ASSERT_EQ(S_OK, CLSIDFromProgID(u"Word.Application", &id));
    EXPECT_EQ(ServerClasses()[0].clsid, id);
    ASSERT_EQ(S_OK, CLSIDFromProgID(u"excel.application", &id)) << "names compare without case";
    EXPECT_EQ(ServerClasses()[1].clsid, id);
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"PowerPoint.Application", &id));
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"", &id));
    // A name that includes a subkey path is not treated as a ProgID.
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"Word.Application\\CLSID", &id));

    // A key whose CLSID value does not parse as a class id gives the same CO_E_CLASSSTRING as an
    // unknown name.
    SetClassesRootDefault("Broken.Application\\CLSID", "not a class id");
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"Broken.Application", &id));

    // Unregistering removes the names, and doing it again with nothing left still returns S_OK.
    ASSERT_EQ(S_OK, UnregisterAutomationServers());
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"Word.Application", &id));
    EXPECT_EQ(S_OK, UnregisterAutomationServers()) << "again: nothing to remove";
}

TEST_F(ComTest, CreationNeedsComAKnownClassAndLibreOffice) {
    // The out pointer starts non-null, so the later null checks show that failing calls clear it.
    void* object = reinterpret_cast<void*>(1);
    const CLSID word = ServerClasses()[0].clsid;
    CLSID unknown = word;
    // Flipping the lowest bit of Data1 gives an id that differs from the registered one.
    unknown.Data1 ^= 1;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IDispatch, &object));
    EXPECT_EQ(nullptr, object);
    // Even the known class is not found when the only context asked for is CLSCTX_INPROC_HANDLER.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(word, nullptr, CLSCTX_INPROC_HANDLER, IID_IDispatch, &object));
    RecordingDispatch outer;
    // Passing an outer unknown asks for aggregation, which creation refuses.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(word, &outer, CLSCTX_ALL, IID_IDispatch, &object));

    ASSERT_EQ(S_OK, CoCreateInstance(word, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, &object));
    ASSERT_NE(nullptr, object);
    // Releases the reference that the successful creation handed to the caller.
    static_cast<IDispatch*>(object)->Release();
    // Asking for an interface id the created object does not provide gives E_NOINTERFACE and
    // clears the out pointer.
    const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(word, nullptr, CLSCTX_ALL, other, &object));
    EXPECT_EQ(nullptr, object);

    // LibreOffice gone: the server cannot start.
    setenv("LUMETRA_OFFICE_PROGRAM", root_.file("no-such-office").c_str(), 1);
    // With the office program path pointing at a missing file, creation and registration both
    // report CO_E_SERVER_EXEC_FAILURE, and the failed registration leaves no name behind.
    EXPECT_EQ(CO_E_SERVER_EXEC_FAILURE, CoCreateInstance(word, nullptr, CLSCTX_ALL, IID_IDispatch, &object));
    EXPECT_EQ(CO_E_SERVER_EXEC_FAILURE, RegisterAutomationServers());
    CLSID id;
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(u"Word.Application", &id)) << "nothing was registered";

    // Without COM on the thread nothing is created.
    unsetenv("LUMETRA_OFFICE_PROGRAM");
    // Undoes the fixture's CoInitialize. The two CoInitialize calls after the check return S_OK
    // then S_FALSE, and they are balanced by one CoUninitialize here and one in TearDown.
    CoUninitialize();
    EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(word, nullptr, CLSCTX_ALL, IID_IDispatch, &object));
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
    CoUninitialize();
}
