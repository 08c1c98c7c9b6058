// The object cache: objects loaded on first use from the file or from
// object streams, entries that hold no object, damaged tables, decryption
// of strings, and setting up the security handler.
#include <gtest/gtest.h>

#include "crypt_test_util.h"
#include "xref_test_util.h"

using namespace xreftest;

namespace {

Kx_Object* Load(Kx_Xref* xref, int num, int gen, std::string* error)
{
    Kx_Object* object = nullptr;
    *error = Message(Kx_LoadObject(&object, xref, num, gen));
    return object;
}

std::string LoadText(Kx_Xref* xref, int num, int gen = 0)
{
    std::string error;
    Kx_Object* object = Load(xref, num, gen, &error);
    if (!object) return "<" + error + ">";
    std::string text = Print(object);
    Kx_DropObject(object);
    return text;
}

// LoadText, followed by the warnings the load gave, each as " [text]".
std::string LoadNoted(Kx_Xref* xref, int num, int gen = 0)
{
    enginetest::WarningCapture warnings;
    std::string text = LoadText(xref, num, gen);
    for (const std::string& warning : warnings.warnings()) text += " [" + warning + "]";
    return text;
}

TEST(XrefCache, LoadsAnObjectOnceAndHandsOutReferences)
{
    PdfBuilder pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "[1 (two) /Three]", 3);
    XrefPtr xref = TableFor(pdf);

    std::string error;
    Kx_Object* first = Load(xref.get(), 1, 0, &error);
    ASSERT_NE(first, nullptr) << error;
    Kx_Object* again = Load(xref.get(), 1, 0, &error);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->refs, 3u);
    EXPECT_EQ(Print(first), "<</Type/Catalog/Pages 2 0 R>>");
    Kx_DropObject(first);
    Kx_DropObject(again);
    EXPECT_EQ(LoadText(xref.get(), 2, 3), "[1(two)/Three]");
    EXPECT_EQ(xref->entries[2].stmofs, 0);
}

TEST(XrefCache, EntriesWithoutAnObjectLoadAsNull)
{
    XrefPtr xref = MakeXref("", 6);
    SetEntry(xref.get(), 1, 'f', 0);
    SetEntry(xref.get(), 2, 'd', 0, 4);
    SetEntry(xref.get(), 3, 'a', 0);
    // entry 4 stays empty: no section defined it
    for (int num : {0, 1, 2, 3, 4}) {
        std::string error;
        Kx_Object* object = Load(xref.get(), num, 0, &error);
        ASSERT_NE(object, nullptr) << num << ": " << error;
        EXPECT_TRUE(Kx_IsNull(object)) << num;
        Kx_Object* again = Load(xref.get(), num, 0, &error);
        EXPECT_EQ(again, object);
        Kx_DropObject(object);
        Kx_DropObject(again);
    }
    // An unknown kind (a stray byte in a classic table) is no object at all.
    SetEntry(xref.get(), 5, 'x', 0);
    EXPECT_EQ(LoadText(xref.get(), 5), "<Syntax Error: invalid xref entry kind 120 for object 5>");
    EXPECT_EQ(xref->entries[5].obj, nullptr);
}

// Numbers outside the table name undefined objects: null, which the cache
// itself cannot hold.
TEST(XrefCache, NumbersOutsideTheTableAreNull)
{
    XrefPtr xref = MakeXref("", 3);
    EXPECT_EQ(LoadNoted(xref.get(), 3), "null");
    EXPECT_EQ(LoadNoted(xref.get(), -1), "null");
    EXPECT_EQ(Message(Kx_CacheObject(xref.get(), 3, 0)), "rangecheck: object number out of range: 3");
}

// A header that names another number or generation is never cached under
// the number asked for: the object is looked for in the file, and what is
// found nowhere is null.
TEST(XrefCache, WrongObjectsAreLookedForElsewhere)
{
    PdfBuilder pdf;
    pdf.Object(1, "(one)");
    pdf.Object(2, "(two)", 1);
    pdf.Object(5, "(five)");
    XrefPtr xref = TableFor(pdf, {}, 6);
    SetEntry(xref.get(), 3, 'n', pdf.Offset(1));  // points at object 1; no object 3 anywhere
    xref->entries[2].gen = 0;                      // the header says generation 1
    SetEntry(xref.get(), 5, 'n', pdf.Offset(1));  // object 5 is elsewhere

    EXPECT_EQ(LoadNoted(xref.get(), 3),
              "null [object 3 0 cannot be loaded (Syntax Error: found wrong object): read as null]");
    EXPECT_EQ(LoadNoted(xref.get(), 3), "null");  // cached: warned once
    EXPECT_EQ(LoadNoted(xref.get(), 2),
              "null [object 2 0 cannot be loaded (Syntax Error: found wrong object): read as null]");
    EXPECT_EQ(LoadNoted(xref.get(), 5), "(five) [object 5 0 cannot be loaded where the table says (Syntax Error: "
                                        "found wrong object): found at " + std::to_string(pdf.Offset(5)) + "]");
    EXPECT_EQ(xref->entries[5].ofs, pdf.Offset(5));
    EXPECT_EQ(LoadText(xref.get(), 1), "(one)");
}

TEST(XrefCache, OffsetsOutsideTheFileFailBeforeAnySeek)
{
    PdfBuilder pdf;
    pdf.Object(1, "42");
    const int size = static_cast<int>(pdf.Text().size());
    XrefPtr xref = TableFor(pdf, {}, 5);
    SetEntry(xref.get(), 2, 'n', size);
    SetEntry(xref.get(), 3, 'n', -5);
    SetEntry(xref.get(), 4, 'n', INT32_MAX);
    EXPECT_EQ(LoadNoted(xref.get(), 2), "null [object 2 0 cannot be loaded (rangecheck: offset of object 2 out of range: " +
                                            std::to_string(size) + "): read as null]");
    EXPECT_EQ(LoadNoted(xref.get(), 3),
              "null [object 3 0 cannot be loaded (rangecheck: offset of object 3 out of range: -5): read as null]");
    EXPECT_EQ(LoadNoted(xref.get(), 4), "null [object 4 0 cannot be loaded (rangecheck: offset of object 4 out of "
                                        "range: 2147483647): read as null]");
    EXPECT_EQ(LoadText(xref.get(), 1), "42");  // the file stream still works
}

TEST(XrefCache, ParseErrorsAreNamedInTheWarning)
{
    PdfBuilder pdf;
    pdf.Object(1, "(x)");
    XrefPtr xref = TableFor(pdf, {}, 3);
    SetEntry(xref.get(), 2, 'n', pdf.Offset(1) + 12);  // at "endobj"
    EXPECT_EQ(pdf.Text().substr(pdf.Offset(1) + 12, 6), "endobj");
    EXPECT_EQ(LoadNoted(xref.get(), 2).rfind("null [object 2 0 cannot be loaded (Syntax Error", 0), 0u);
}

// Object streams -----------------------------------------------------------

// An object stream holding the given members ("num" -> text), written
// with its pairs and /First.
std::string ObjStmData(const std::vector<std::pair<int, std::string>>& members, int* first)
{
    std::string pairs, body;
    for (const auto& [num, text] : members) {
        pairs += std::to_string(num) + " " + std::to_string(body.size()) + " ";
        body += text + "\n";
    }
    *first = static_cast<int>(pairs.size());
    return pairs + body;
}

void AddObjStm(PdfBuilder* pdf, int num, const std::vector<std::pair<int, std::string>>& members,
               const std::string& extra = "")
{
    int first = 0;
    const std::string data = Compress(ObjStmData(members, &first));
    pdf->Stream(num,
                "/Type /ObjStm /N " + std::to_string(members.size()) + " /First " + std::to_string(first) +
                    " /Filter /FlateDecode " + extra,
                data);
}

TEST(XrefCache, ObjectStreamMembersAreLoadedTogether)
{
    PdfBuilder pdf;
    AddObjStm(&pdf, 1, {{2, "<< /Kids [3 0 R] >>"}, {3, "(three)"}, {4, "44"}});
    XrefPtr xref = TableFor(pdf, {}, 6);
    for (int num : {2, 3, 4, 5}) SetEntry(xref.get(), num, 'o', 1);

    EXPECT_EQ(LoadText(xref.get(), 3), "(three)");
    // One read of the stream filled every listed entry.
    EXPECT_NE(xref->entries[2].obj, nullptr);
    EXPECT_NE(xref->entries[4].obj, nullptr);
    EXPECT_EQ(LoadText(xref.get(), 2), "<</Kids[3 0 R]>>");
    EXPECT_EQ(LoadText(xref.get(), 4), "44");

    // Object 5 points into the stream, which does not list it: null, with a
    // warning.
    enginetest::WarningCapture warnings;
    EXPECT_EQ(LoadText(xref.get(), 5), "null");
    ASSERT_EQ(warnings.warnings().size(), 1u);
    EXPECT_EQ(warnings.warnings()[0],
              "object 5 0 cannot be loaded (Syntax Error: object 5 is missing from object stream 1): read as null");
}

TEST(XrefCache, ObjectStreamsFillOnlyTheirOwnEmptyEntries)
{
    PdfBuilder pdf;
    AddObjStm(&pdf, 1, {{2, "(old two)"}, {3, "(old three)"}, {4, "(old four)"}, {5, "(five)"}});
    pdf.Object(4, "(newer four)");
    XrefPtr xref = TableFor(pdf, {}, 6);
    SetEntry(xref.get(), 2, 'o', 1);
    SetEntry(xref.get(), 3, 'o', 1);
    SetEntry(xref.get(), 5, 'o', 9);  // a later section moved it to another stream

    // Object 3 was edited before the stream was read: the edit stays.
    ObjectPtr edited = Parse("(edited three)");
    ASSERT_EQ(Kx_UpdateObject(xref.get(), 3, 0, edited.get()), nullptr);

    EXPECT_EQ(LoadText(xref.get(), 2), "(old two)");
    EXPECT_EQ(LoadText(xref.get(), 3), "(edited three)");
    EXPECT_EQ(LoadText(xref.get(), 4), "(newer four)");  // kind 'n': the file's newer version
    EXPECT_EQ(xref->entries[5].obj, nullptr);
}

TEST(XrefCache, ObjectStreamsThatNameThemselvesOrLoopHoldNothing)
{
    PdfBuilder pdf;
    AddObjStm(&pdf, 1, {{3, "(three)"}});
    XrefPtr xref = TableFor(pdf, {}, 8);
    SetEntry(xref.get(), 2, 'o', 2);  // a member of itself
    SetEntry(xref.get(), 4, 'o', 5);  // 5 and 6 hold each other
    SetEntry(xref.get(), 5, 'o', 6);
    SetEntry(xref.get(), 6, 'o', 5);
    SetEntry(xref.get(), 7, 'o', 100);  // a stream number outside the table

    EXPECT_EQ(LoadNoted(xref.get(), 2),
              "null [object 2 0 cannot be loaded (Syntax Error: object stream 2 contains itself): read as null]");
    EXPECT_EQ(LoadNoted(xref.get(), 4), "null [object 4 0 cannot be loaded (Syntax Error: object stream 5 lies "
                                        "inside object stream 6): read as null]");
    EXPECT_EQ(xref->loadDepth, 0);
    EXPECT_EQ(LoadNoted(xref.get(), 7).rfind("null [object 7 0 cannot be loaded (", 0), 0u);
    EXPECT_EQ(LoadText(xref.get(), 1).substr(0, 2), "<<");  // nothing was left half-done
}

TEST(XrefCache, StreamsWhoseFiltersOpenThemInALoopEnd)
{
    // Opening a stream builds its filters, and a filter may open another
    // stream of the document (/JBIG2Globals): a stream that names itself, or
    // two that name each other, must end at the depth guard, whatever the
    // filter then makes of the failure.
    PdfBuilder pdf;
    pdf.Stream(1, "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 1 0 R >>", "data");
    pdf.Stream(2, "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 3 0 R >>", "data");
    pdf.Stream(3, "/Filter [/JBIG2Decode] /DecodeParms [<< /JBIG2Globals 2 0 R >>]", "data");
    XrefPtr xref = TableFor(pdf);
    enginetest::WarningCapture quiet;
    for (int num : {1, 2, 3}) {
        Kx_Buffer* data = nullptr;
        Kx_DropError(Kx_LoadStream(&data, xref.get(), num, 0));
        if (data) Kx_DropBuffer(data);
        EXPECT_EQ(xref->loadDepth, 0) << num;
    }
}

TEST(XrefCache, DamagedObjectStreamsFailWithTheirCause)
{
    struct Case {
        const char* name;
        std::string dict;  // without /Length
        std::string data;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"negative count", "/N -1 /First 4", "2 0 (x)", "rangecheck: object stream count out of range: -1"},
        {"count beyond the table", "/N 2000000000 /First 4", "2 0 (x)",
         "rangecheck: object stream count out of range: 2000000000"},
        {"negative first", "/N 1 /First -4", "2 0 (x)", "Syntax Error: corrupt object stream"},
        {"first inside the pairs", "/N 1 /First 2", "2 0 (x)", "Syntax Error: corrupt object stream"},
        {"pair not an integer", "/N 1 /First 6", "2 /x (x)", "Syntax Error: corrupt object stream"},
        {"pairs cut short", "/N 3 /First 4", "2 0 ", "Syntax Error: corrupt object stream"},
        {"member number outside the table", "/N 1 /First 5", "90 0 (x)",
         "Syntax Error: object 2 is missing from object stream 1"},
        {"member number zero", "/N 1 /First 4", "0 0 (x)", "Syntax Error: object 2 is missing from object stream 1"},
        {"offset beyond the data", "/N 1 /First 4", "2 9 (x)", "Syntax Error: object 2 is missing from object stream 1"},
    };
    for (const Case& c : cases) {
        PdfBuilder pdf;
        pdf.Stream(1, c.dict, c.data);
        XrefPtr xref = TableFor(pdf, {}, 3);
        SetEntry(xref.get(), 2, 'o', 1);
        enginetest::WarningCapture warnings;
        EXPECT_EQ(LoadText(xref.get(), 2), "null") << c.name;
        ASSERT_FALSE(warnings.warnings().empty()) << c.name;
        EXPECT_EQ(warnings.warnings().back(), "object 2 0 cannot be loaded (" + c.error + "): read as null") << c.name;
    }
}

TEST(XrefCache, ObjectStreamErrorsKeepWhatWasDelivered)
{
    PdfBuilder pdf;
    pdf.Stream(1, "/N 2 /First 8", "2 0 3 4 (two) <</A");
    XrefPtr xref = TableFor(pdf, {}, 4);
    SetEntry(xref.get(), 2, 'o', 1);
    SetEntry(xref.get(), 3, 'o', 1);
    EXPECT_EQ(LoadNoted(xref.get(), 3).rfind("null [object 3 0 cannot be loaded (Syntax Error", 0), 0u);
    EXPECT_EQ(LoadText(xref.get(), 2), "(two)");
}

// Members are read at the offsets the stream lists: members written without
// white space between them, listed out of order, or with bytes between them
// that belong to no member.
TEST(XrefCache, ObjectStreamMembersAreReadAtTheirOffsets)
{
    PdfBuilder pdf;
    pdf.Stream(1, "/N 4 /First 18", "3 8 2 0 5 14 4 11 <</A 1>>[2]12 (five)");
    pdf.Stream(6, "/N 2 /First 8", "8 7 7 0 (seven)(eight)");
    XrefPtr xref = TableFor(pdf, {}, 9);
    for (int num : {2, 3, 4, 5}) SetEntry(xref.get(), num, 'o', 1);
    for (int num : {7, 8}) SetEntry(xref.get(), num, 'o', 6);
    EXPECT_EQ(LoadNoted(xref.get(), 2), "<</A 1>>");
    EXPECT_EQ(LoadNoted(xref.get(), 3), "[2]");
    EXPECT_EQ(LoadNoted(xref.get(), 4), "12");
    EXPECT_EQ(LoadNoted(xref.get(), 5), "(five)");
    EXPECT_EQ(LoadNoted(xref.get(), 7), "(seven)");
    EXPECT_EQ(LoadNoted(xref.get(), 8), "(eight)");
}

TEST(XrefCache, ObjectStreamMembersMayFollowThePairsDirectly)
{
    // /First right after the last pair's digits, with no white space between.
    for (const char* data : {"2 0(x)", "2 0 (x)", "2 0\n(x)"}) {
        PdfBuilder pdf;
        pdf.Stream(1, "/N 1 /First 3", data);
        XrefPtr xref = TableFor(pdf, {}, 3);
        SetEntry(xref.get(), 2, 'o', 1);
        EXPECT_EQ(LoadText(xref.get(), 2), "(x)") << data;
    }
}

TEST(XrefCache, EmptyObjectStreamCachesNothing)
{
    PdfBuilder pdf;
    pdf.Stream(1, "/N 0 /First 0", "");
    XrefPtr xref = TableFor(pdf, {}, 3);
    SetEntry(xref.get(), 2, 'o', 1);
    enginetest::WarningCapture warnings;
    EXPECT_EQ(LoadText(xref.get(), 2), "null");
}

// Encryption ---------------------------------------------------------------

// A revision-3 handler with a fixed ID, ready to encrypt (its key is the
// user password's file key).
crypttest::CryptPtr MakeCrypt()
{
    ObjectPtr id = Parse("[<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
    Kx_Crypt* crypt = nullptr;
    Kx_Error* error = Kx_NewCrypt(&crypt, nullptr, "user", "owner", -4, 128, id.get());
    if (error) Kx_DropError(error);
    return crypttest::CryptPtr(crypt);
}

std::string EncryptFor(const Kx_Crypt* crypt, int num, int gen, const std::string& plain)
{
    unsigned char key[Kx_CryptKeySize];
    Kx_ObjectKey(crypt, num, gen, key);
    Kx_RC4Context rc4;
    Kx_RC4Init(&rc4, key, crypt->objectKeyLength);
    std::string out(plain.size(), '\0');
    Kx_RC4Crypt(&rc4, out.data(), plain.data(), plain.size());
    return out;
}

std::string HexString(const std::string& bytes)
{
    return "<" + crypttest::Hex(bytes) + ">";
}

TEST(XrefCache, StringsOfFileObjectsAreDecryptedOnce)
{
    crypttest::CryptPtr crypt = MakeCrypt();
    ASSERT_NE(crypt, nullptr);
    PdfBuilder pdf;
    pdf.Object(1, "<< /Title " + HexString(EncryptFor(crypt.get(), 1, 0, "secret title")) + " /N 5 >>");
    pdf.Object(2, "[" + HexString(EncryptFor(crypt.get(), 2, 7, "a")) + " " +
                      HexString(EncryptFor(crypt.get(), 2, 7, "bc")) + "]",
               7);
    XrefPtr xref = TableFor(pdf);
    xref->crypt = crypt.release();

    EXPECT_EQ(LoadText(xref.get(), 1), "<</Title(secret title)/N 5>>");
    EXPECT_EQ(LoadText(xref.get(), 1), "<</Title(secret title)/N 5>>");  // not decrypted twice
    EXPECT_EQ(LoadText(xref.get(), 2, 7), "[(a)(bc)]");
}

TEST(XrefCache, ObjectStreamMembersAreDecryptedWithTheirStream)
{
    crypttest::CryptPtr crypt = MakeCrypt();
    ASSERT_NE(crypt, nullptr);
    int first = 0;
    const std::string plain = ObjStmData({{2, "(member)"}}, &first);
    PdfBuilder pdf;
    pdf.Stream(1, "/Type /ObjStm /N 1 /First " + std::to_string(first),
               EncryptFor(crypt.get(), 1, 0, plain));
    XrefPtr xref = TableFor(pdf, {}, 3);
    SetEntry(xref.get(), 2, 'o', 1);
    xref->crypt = crypt.release();
    EXPECT_EQ(LoadText(xref.get(), 2), "(member)");
}

TEST(XrefCache, SetupDecryptionReadsEncryptAndId)
{
    crypttest::CryptPtr made = MakeCrypt();
    ASSERT_NE(made, nullptr);
    const std::string encrypt = Print(made->encryptDict);
    const std::string id = "[<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]";

    struct Case {
        const char* name;
        std::string trailer;
        bool encrypted;
    };
    const std::vector<Case> cases = {
        {"plain", "<< /Size 2 >>", false},
        {"null encrypt", "<< /Size 2 /Encrypt null /ID " + id + " >>", false},
        {"direct", "<< /Size 2 /Encrypt " + encrypt + " /ID " + id + " >>", true},
        {"indirect", "<< /Size 2 /Encrypt 1 0 R /ID " + id + " >>", true},
        // Without /ID the key is derived from an empty ID, but the document
        // is still encrypted: reading it as plain would copy ciphertext.
        {"no id", "<< /Size 2 /Encrypt 1 0 R >>", true},
    };
    for (const Case& c : cases) {
        PdfBuilder pdf;
        pdf.Object(1, encrypt);
        XrefPtr xref = TableFor(pdf);
        xref->trailer = static_cast<Kx_Dict*>(Parse(c.trailer).release());
        ASSERT_NE(xref->trailer, nullptr) << c.name;
        ASSERT_EQ(Message(Kx_SetupDecryption(xref.get())), "(none)") << c.name;
        EXPECT_EQ(xref->crypt != nullptr, c.encrypted) << c.name;
        if (!xref->crypt || c.trailer.find("/ID") == std::string::npos) continue;
        int owner = -1;
        EXPECT_EQ(Message(Kx_Authenticate(xref->crypt, "owner", &owner)), "(none)") << c.name;
        EXPECT_EQ(owner, 1);
    }

    PdfBuilder pdf;
    pdf.Object(1, "<< /Filter /Standard /V 2 /R 3 >>");
    XrefPtr xref = TableFor(pdf);
    xref->trailer = static_cast<Kx_Dict*>(Parse("<< /Encrypt 1 0 R /ID 9 0 R >>").release());
    // An /ID beyond the table is undefined, read as no /ID; the dictionary
    // itself lacks /O and /U.
    EXPECT_EQ(Message(Kx_SetupDecryption(xref.get())), "corrupt encryption dictionary");
    EXPECT_EQ(xref->crypt, nullptr);
}

}  // namespace
