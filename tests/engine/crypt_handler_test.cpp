// The security handler record: reading /Encrypt dictionaries and /ID values,
// making handlers for writing, password checks and string encryption of
// object trees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypt_test_util.h"

using crypttest::CryptPtr;
using crypttest::Hex;
using crypttest::ObjectPtr;
using crypttest::ParseText;
using crypttest::Print;
using crypttest::StringBytes;
using enginetest::TakeMessage;

namespace {

// Both entries are hex strings of 64 digits, so 32 bytes each, the size /O and /U must have.
// kEntry31 holds 31 bytes and is used only to make a dictionary whose /O is one byte short.
const std::string kEntry32 = "<" + std::string(64, 'a') + ">";
const std::string kEntry31 = "<" + std::string(62, 'a') + ">";
const char kId[] = "[<00112233445566778899aabbccddeeff> <ffeeddccbbaa99887766554433221100>]";
const char kCorrupt[] = "corrupt encryption dictionary";
const char kUnsupported[] = "unsupported encryption";

// The outcome of one Read call: the handler, owned only when the read succeeded, plus the message
// text.
struct ReadResult {
    CryptPtr crypt;
    std::string error;  // "(none)" on success
};

// Kx_ReadCrypt over dictionary and /ID texts; `id` nullptr passes no /ID.
ReadResult Read(const std::string& dictText, const char* idText = kId)
{
    // A dictionary text that does not parse is reported, but the read still goes ahead with a null
    // dictionary.
    ObjectPtr dict = ParseText(dictText);
    EXPECT_NE(dict, nullptr) << dictText;
    ObjectPtr id = idText ? ParseText(idText) : nullptr;
    // A non-null sentinel address that is only compared and never dereferenced. If Kx_ReadCrypt
    // wrote its out-parameter on a failing read, `crypt` would no longer equal `untouched`, and
    // the check below would catch it.
    Kx_Crypt* crypt = reinterpret_cast<Kx_Crypt*>(&dict);  // must stay untouched on failure
    Kx_Crypt* const untouched = crypt;
    ReadResult result;
    // TakeMessage turns the returned error into text, and "(none)" means no error. The engine's
    // context argument is passed as nullptr throughout this file.
    result.error = TakeMessage(Kx_ReadCrypt(&crypt, nullptr, dict.get(), id.get()));
    // Ownership of the new handler passes to the CryptPtr only on success; on failure the sentinel
    // must never be freed.
    if (result.error == "(none)")
        result.crypt.reset(crypt);
    else
        EXPECT_EQ(crypt, untouched) << "out-parameter set on failure";
    return result;
}

// A standard dictionary with valid /O and /U and the given other entries.
std::string Dict(const std::string& entries)
{
    // The entries text follows /O and /U, so a case can add, leave out or spoil /V, /R, /Length
    // and /P on their own.
    return "<< /Filter /Standard /O " + kEntry32 + " /U " + kEntry32 + " " + entries + " >>";
}

// Makes a write handler and expects it to succeed. The caller owns the result, which is null if
// the call failed.
CryptPtr NewCrypt(const char* user, const char* owner, int32_t permissions, int bits, const char* idText = kId)
{
    ObjectPtr id = ParseText(idText);
    Kx_Crypt* crypt = nullptr;
    const std::string error = TakeMessage(Kx_NewCrypt(&crypt, nullptr, user, owner, permissions, bits, id.get()));
    EXPECT_EQ(error, "(none)");
    return CryptPtr(crypt);
}

// A read handler for the dictionary a write handler made.
CryptPtr Reopen(const Kx_Crypt* written, const char* idText = kId)
{
    // Round trip: the dictionary the writer built is printed to text and read back, as a file
    // reader would see it, under the same /ID by default.
    ReadResult result = Read(Print(written->encryptDict), idText);
    EXPECT_EQ(result.error, "(none)");
    return std::move(result.crypt);
}

struct AuthResult {
    std::string error;
    // Starts at -1, so a test can tell whether Kx_Authenticate wrote the flag. Both a wrong
    // password and a user password set it to 0, and an owner password sets it to 1.
    int owner = -1;
};

AuthResult Authenticate(Kx_Crypt* crypt, const std::string& password)
{
    AuthResult result;
    result.error = TakeMessage(Kx_Authenticate(crypt, password.c_str(), &result.owner));
    return result;
}

std::string FileKey(const Kx_Crypt* crypt)
{
    // Only the first keyLength bytes of the key are shown, e.g. 10 hex digits for a 40-bit key.
    return Hex(crypt->key, static_cast<size_t>(crypt->keyLength));
}

}  // namespace

TEST(ReadCrypt, DictionaryEntries)
{
    // The expected values show objectKeyLength as keyLength + 5, capped at 16: 5 gives 10, 7 gives
    // 12, and 16 gives 21, which is capped to 16.
    const struct {
        std::string dict;
        std::string error;  // empty: a handler with these values
        int keyLength = 0, objectKeyLength = 0, R = 0, P = 0;
    } cases[] = {
        {Dict("/V 2 /R 3 /P -4"), "", 5, 10, 3, -4},  // no /Length: 40 bits
        {Dict("/V 1 /R 2 /Length 40 /P -4"), "", 5, 10, 2, -4},
        {Dict("/V 2 /R 3 /Length 128 /P -3904"), "", 16, 16, 3, -3904},
        {Dict("/V 2 /R 3 /Length 56 /P -4"), "", 7, 12, 3, -4},
        {Dict("/V 2 /R 3 /Length 41 /P -4"), "", 5, 10, 3, -4},          // 41 / 8 = 5
        {Dict("/V 2 /R 3 /Length /Big /P -4"), "", 5, 10, 3, -4},        // not a number: 40 bits
        {Dict("/V 2.0 /R 3.0 /Length 128.0 /P -4"), "", 16, 16, 3, -4},  // reals are numbers too
        {Dict("/V 1 /R 3 /Length 40 /P 4294967292"), "", 5, 10, 3, -4},  // unsigned /P, parsed wrapped
        {Dict("/V 1 /R 3 /Length 40 /P 4294967292.0"), "", 5, 10, 3, -4},  // ... or as a real
        {Dict("/V 2 /R 2 /Length 128 /P -4"), kCorrupt},
        {Dict("/V 2 /R 4 /Length 128 /P -4"), kCorrupt},
        {Dict("/V 2 /R 3 /Length 136 /P -4"), kCorrupt},  // 17 bytes
        {Dict("/V 2 /R 3 /Length 32 /P -4"), kCorrupt},   // 4 bytes
        {Dict("/V 2 /R 3 /Length -128 /P -4"), kCorrupt},
        {Dict("/V 2 /P -4"), kCorrupt},                   // no /R
        {Dict("/V 2 /R /Three /P -4"), kCorrupt},
        {Dict("/V 2 /R 3"), kCorrupt},                    // no /P
        {Dict("/V 2 /R 3 /P (-4)"), kCorrupt},
        {"<< /Filter /Standard /V 2 /R 3 /P -4 /O " + kEntry31 + " /U " + kEntry32 + " >>", kCorrupt},
        {"<< /Filter /Standard /V 2 /R 3 /P -4 /O " + kEntry32 + " /U /Name >>", kCorrupt},
        {"<< /Filter /Standard /V 2 /R 3 /P -4 /O " + kEntry32 + " >>", kCorrupt},
        {"<< /V 2 /R 3 /P -4 /O " + kEntry32 + " /U " + kEntry32 + " >>", "", 5, 10, 3, -4},  // no /Filter
        {Dict("/V 4 /R 4 /Length 128 /P -4"), kUnsupported},  // AES: never read undecrypted
        {Dict("/V 5 /R 6 /P -4"), kUnsupported},
        {Dict("/V 0 /R 2 /P -4"), kUnsupported},
        {Dict("/R 2 /P -4"), kUnsupported},  // no /V
        {Dict("/V /One /R 2 /P -4"), kUnsupported},
        {Dict("/V 1.5 /R 2 /P -4"), kUnsupported},
        {"<< /Filter /Adobe.PubSec /V 1 /R 2 /P -4 /O " + kEntry32 + " /U " + kEntry32 + " >>", kUnsupported},
    };
    // Cases that expect an error stop after the message check; only the rest look at the handler's
    // fields.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dict);
        const ReadResult result = Read(c.dict);
        if (!c.error.empty()) {
            // Only the start of the message is compared, so extra detail the engine adds after
            // "corrupt encryption dictionary" does not fail the case.
            EXPECT_EQ(result.error.substr(0, c.error.size()), c.error) << result.error;
            continue;
        }
        // ASSERT rather than EXPECT, because the field checks below dereference the handler.
        ASSERT_EQ(result.error, "(none)");
        const Kx_Crypt* crypt = result.crypt.get();
        EXPECT_EQ(crypt->keyLength, c.keyLength);
        EXPECT_EQ(crypt->objectKeyLength, c.objectKeyLength);
        EXPECT_EQ(crypt->R, c.R);
        EXPECT_EQ(crypt->P, c.P);
        // The 32 bytes of /O and /U are copied into the handler as they are, whatever password
        // later opens the file.
        EXPECT_EQ(Hex(crypt->O, 32), std::string(64, 'a'));
        EXPECT_EQ(Hex(crypt->U, 32), std::string(64, 'a'));
        EXPECT_EQ(Hex(crypt->key, 16), std::string(32, '0'));  // computed by authentication
        // The handler keeps only the first string of /ID, not the whole array.
        EXPECT_EQ(StringBytes(crypt->id), crypttest::FromHex("00112233445566778899aabbccddeeff"));
    }
}

TEST(ReadCrypt, IdShapes)
{
    // Every /ID shape is tried against one valid 128-bit dictionary, so any failure comes from the
    // /ID alone.
    const std::string dict = Dict("/V 2 /R 3 /Length 128 /P -4");
    const struct {
        const char* id;  // nullptr: the trailer has no /ID
        const char* error;
        const char* firstId;
    } cases[] = {
        {"[<aa> <bb>]", "(none)", "aa"},
        {"[(x) 5]", "(none)", "78"},
        {"[<> <>]", "(none)", ""},
        {nullptr, "(none)", ""},  // absent: an empty ID, still encrypted
        {"<aa>", kCorrupt, nullptr},
        {"[<aa>]", kCorrupt, nullptr},
        {"[<aa> <bb> <cc>]", kCorrupt, nullptr},
        {"[5 <bb>]", kCorrupt, nullptr},
        {"[1 0 R <bb>]", kCorrupt, nullptr},
        {"[]", kCorrupt, nullptr},
        {"<< /ID <aa> >>", kCorrupt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id ? c.id : "no /ID");
        ObjectPtr dictObject = ParseText(dict);
        ObjectPtr id;
        // A text starting with '<' but not "<<" is a bare hex string, not a dictionary. It is
        // built with Kx_PackObject from the single byte 0xaa instead of parsed, and the case
        // expects it to be rejected.
        if (c.id && c.id[0] == '<' && c.id[1] != '<') {  // a bare string
            ASSERT_EQ(Kx_PackObject(reinterpret_cast<Kx_Object**>(&id), "%#", "\xaa", 1), nullptr);
        } else if (c.id) {
            id = ParseText(c.id);
            ASSERT_NE(id, nullptr);
        }
        Kx_Crypt* crypt = nullptr;
        // The message is compared whole, so each success must give exactly "(none)".
        EXPECT_EQ(TakeMessage(Kx_ReadCrypt(&crypt, nullptr, dictObject.get(), id.get())), c.error);
        CryptPtr owned(crypt);
        // Only accepted cases name a first ID. "78" is the hex form of the byte in the literal
        // (x), and an absent /ID shows as an empty string.
        if (c.firstId) {
            EXPECT_EQ(Hex(StringBytes(owned->id)), c.firstId);
        }
    }

    // A null /ID (an indirect reference to nothing) also counts as absent.
    ObjectPtr dictObject = ParseText(dict);
    // A Kx_Null object passed where the /ID array would go.
    ObjectPtr null(new Kx_Null());
    Kx_Crypt* crypt = nullptr;
    // On success the call returns nullptr directly, so here it is compared without TakeMessage.
    EXPECT_EQ(Kx_ReadCrypt(&crypt, nullptr, dictObject.get(), null.get()), nullptr);
    CryptPtr owned(crypt);
    EXPECT_EQ(owned->id, nullptr);
}

TEST(ReadCrypt, NotADictionary)
{
    ObjectPtr array = ParseText("[1 2]");
    ObjectPtr id = ParseText(kId);
    Kx_Crypt* crypt = nullptr;
    // Both a missing dictionary and an array count as a corrupt dictionary. After two failed calls
    // the out-parameter is still nullptr.
    EXPECT_EQ(TakeMessage(Kx_ReadCrypt(&crypt, nullptr, nullptr, id.get())), kCorrupt);
    EXPECT_EQ(TakeMessage(Kx_ReadCrypt(&crypt, nullptr, array.get(), id.get())), kCorrupt);
    EXPECT_EQ(crypt, nullptr);
}

TEST(ReadCrypt, KeepsTheDictionaryAndTheIdString)
{
    ObjectPtr dict = ParseText(Dict("/V 2 /R 3 /P -4"));
    ObjectPtr id = ParseText(kId);
    Kx_Crypt* crypt = nullptr;
    ASSERT_EQ(Kx_ReadCrypt(&crypt, nullptr, dict.get(), id.get()), nullptr);
    EXPECT_EQ(crypt->encryptDict, dict.get());
    EXPECT_EQ(crypt->id, Kx_Array::Get(id.get(), 0));
    // The handler holds its own reference to the /Encrypt dictionary, which raises the count from
    // 1 to 2. Kx_DropCrypt gives that reference back, leaving the array's copy of the ID string at
    // a count of 1.
    EXPECT_EQ(dict->refs, 2u);
    Kx_DropCrypt(crypt);
    EXPECT_EQ(dict->refs, 1u);
    EXPECT_EQ(Kx_Array::Get(id.get(), 0)->refs, 1u);
    // Dropping a null handler is part of the contract this test checks; it must simply return.
    Kx_DropCrypt(nullptr);
}

// The table shows how the requested bit count is handled. Counts up to 47, including 0 and
// negatives, give revision 2 with 40 bits; 48 to 128 keep their value under revision 3; above 128
// is capped to 128. For example, 48 bits gives 6 bytes, so objectKeyLength is 6 + 5 = 11.
TEST(NewCrypt, KeyBits)
{
    const struct {
        int bits;
        int R, V, length, objectKeyLength;
    } cases[] = {
        {128, 3, 2, 128, 16}, {40, 2, 1, 40, 10}, {56, 3, 2, 56, 12}, {0, 2, 1, 40, 10},
        {-64, 2, 1, 40, 10},  {200, 3, 2, 128, 16}, {47, 2, 1, 40, 10}, {48, 3, 2, 48, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        // -60 is a permission word with some bits cleared; the writer must store it unchanged in
        // both the handler and /P.
        CryptPtr crypt = NewCrypt("user", "owner", -60, c.bits);
        ASSERT_NE(crypt, nullptr);
        EXPECT_EQ(crypt->R, c.R);
        EXPECT_EQ(crypt->keyLength * 8, c.length);
        EXPECT_EQ(crypt->objectKeyLength, c.objectKeyLength);
        EXPECT_EQ(crypt->P, -60);
        const Kx_Object* dict = crypt->encryptDict;
        EXPECT_STREQ(Kx_ToName(Kx_Dict::Get(dict, "Filter")), "Standard");
        EXPECT_EQ(Kx_ToInt(Kx_Dict::Get(dict, "V")), c.V);
        EXPECT_EQ(Kx_ToInt(Kx_Dict::Get(dict, "R")), c.R);
        EXPECT_EQ(Kx_ToInt(Kx_Dict::Get(dict, "Length")), c.length);
        EXPECT_EQ(Kx_ToInt(Kx_Dict::Get(dict, "P")), -60);
        // The /O and /U strings in the new dictionary must hold exactly the 32 bytes in the
        // handler's O and U arrays.
        EXPECT_EQ(StringBytes(Kx_Dict::Get(dict, "O")), std::string(reinterpret_cast<char*>(crypt->O), 32));
        EXPECT_EQ(StringBytes(Kx_Dict::Get(dict, "U")), std::string(reinterpret_cast<char*>(crypt->U), 32));

        // The dictionary reads back and both passwords open it with the key
        // the writer encrypts with.
        CryptPtr reader = Reopen(crypt.get());
        ASSERT_NE(reader, nullptr);
        AuthResult user = Authenticate(reader.get(), "user");
        EXPECT_EQ(user.error, "(none)");
        EXPECT_EQ(user.owner, 0);
        EXPECT_EQ(FileKey(reader.get()), FileKey(crypt.get()));
        AuthResult owner = Authenticate(reader.get(), "owner");
        EXPECT_EQ(owner.error, "(none)");
        EXPECT_EQ(owner.owner, 1);
        EXPECT_EQ(FileKey(reader.get()), FileKey(crypt.get()));
        AuthResult wrong = Authenticate(reader.get(), "wrong");
        EXPECT_EQ(wrong.error, "invalid password");
        // A failed password still writes 0 to the owner flag rather than leaving the earlier 1.
        EXPECT_EQ(wrong.owner, 0);
        // The empty password is not accepted when a user password was set.
        EXPECT_EQ(Authenticate(reader.get(), "").error, "invalid password");
    }
}

TEST(NewCrypt, DocumentIdMustBeAString)
{
    // Writing needs an /ID array whose first element is a string. An empty array, a number, a
    // nested array or a dictionary is each refused with a typecheck error, and no handler is
    // returned.
    for (const char* idText : {"[]", "[5 <aa>]", "[[<aa>] <bb>]", "<< /A <aa> >>"}) {
        SCOPED_TRACE(idText);
        ObjectPtr id = ParseText(idText);
        Kx_Crypt* crypt = nullptr;
        EXPECT_EQ(TakeMessage(Kx_NewCrypt(&crypt, nullptr, "u", "o", -4, 128, id.get())),
                  "typecheck: document ID is not a string");
        EXPECT_EQ(crypt, nullptr);
    }
    Kx_Crypt* crypt = nullptr;
    // A missing /ID is refused too, unlike ReadCrypt, which accepts its absence as an empty ID.
    EXPECT_EQ(TakeMessage(Kx_NewCrypt(&crypt, nullptr, "u", "o", -4, 128, nullptr)),
              "typecheck: document ID is not a string");
    EXPECT_EQ(crypt, nullptr);
}

// An empty owner password makes O from the user password: the owner test
// then accepts the user password, but the user test answers first.
TEST(Passwords, EmptyOwnerPassword)
{
    for (int bits : {40, 128}) {
        SCOPED_TRACE(bits);
        CryptPtr written = NewCrypt("open", "", -4, bits);
        // Giving "open" as the owner password explicitly must produce the same O as leaving it
        // empty.
        CryptPtr same = NewCrypt("open", "open", -4, bits);
        EXPECT_EQ(Hex(written->O, 32), Hex(same->O, 32));

        CryptPtr reader = Reopen(written.get());
        const AuthResult user = Authenticate(reader.get(), "open");
        EXPECT_EQ(user.error, "(none)");
        EXPECT_EQ(user.owner, 0);
        // The owner check on its own accepts "open", because O was made from that password;
        // Kx_Authenticate still reports the user level.
        EXPECT_EQ(Kx_CheckOwnerPassword(reader.get(), reinterpret_cast<const unsigned char*>("open"), 4), nullptr);
        EXPECT_EQ(Authenticate(reader.get(), "").error, "invalid password");
    }
    // Both empty: the empty password opens as the user password.
    CryptPtr reader = Reopen(NewCrypt("", "", -4, 128).get());
    const AuthResult empty = Authenticate(reader.get(), "");
    EXPECT_EQ(empty.error, "(none)");
    EXPECT_EQ(empty.owner, 0);
}

// Revision 3 defines only the first 16 bytes of U; revision 2 all 32.
TEST(Passwords, Revision3ComparesHalfOfU)
{
    // 128 bits gives revision 3, and 40 bits, used for r2, gives revision 2.
    CryptPtr r3 = NewCrypt("user", "owner", -4, 128);
    EXPECT_EQ(Hex(r3->U + 16, 16), std::string(32, '0'));
    CryptPtr r2 = NewCrypt("user", "owner", -4, 40);

    for (Kx_Crypt* written : {r3.get(), r2.get()}) {
        SCOPED_TRACE(written->R);
        CryptPtr reader = Reopen(written);
        // Fills the last 16 bytes of the stored U with other bytes. Only revision 2 compares those
        // bytes, so only it then rejects both passwords; the owner path also depends on the U
        // check here.
        std::memset(reader->U + 16, 0x5A, 16);  // another writer's filler
        const bool revision3 = written->R == 3;
        EXPECT_EQ(Authenticate(reader.get(), "user").error, revision3 ? "(none)" : "invalid password");
        EXPECT_EQ(Authenticate(reader.get(), "owner").error, revision3 ? "(none)" : "invalid password");
        // Any scratch use of U during authentication must leave the stored bytes as they were.
        EXPECT_EQ(Hex(reader->U + 16, 16), "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a") << "the stored U is put back";
    }
}

TEST(Passwords, OnlyTheFirst32BytesCount)
{
    // Both passwords are 40 characters long, 8 more than the 32 that count.
    const std::string user40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    const std::string owner40 = "ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210zyxw";
    for (int bits : {40, 128}) {
        SCOPED_TRACE(bits);
        CryptPtr longer = NewCrypt(user40.c_str(), owner40.c_str(), -4, bits);
        CryptPtr cut = NewCrypt(user40.substr(0, 32).c_str(), owner40.substr(0, 32).c_str(), -4, bits);
        // Cutting both passwords to 32 characters gives the same O and U, so the bytes after the
        // 32nd are ignored.
        EXPECT_EQ(Hex(longer->O, 32), Hex(cut->O, 32));
        EXPECT_EQ(Hex(longer->U, 32), Hex(cut->U, 32));

        CryptPtr reader = Reopen(longer.get());
        EXPECT_EQ(Authenticate(reader.get(), user40.substr(0, 32)).owner, 0);
        // A password that matches in its first 32 characters, whatever follows, opens the file.
        EXPECT_EQ(Authenticate(reader.get(), user40.substr(0, 32) + "anything").error, "(none)");
        const AuthResult owner = Authenticate(reader.get(), owner40.substr(0, 32));
        EXPECT_EQ(owner.error, "(none)");
        EXPECT_EQ(owner.owner, 1);
        // One character short of the 32 no longer matches.
        EXPECT_EQ(Authenticate(reader.get(), user40.substr(0, 31)).error, "invalid password");
    }
}

// A 40-bit key under revision 3 (as some writers make it): every step of
// revision 3 works on 5-byte keys.
TEST(Passwords, OwnerPasswordOfRevision3With40BitKey)
{
    ObjectPtr id = ParseText(kId);
    // The handler is built by hand on the stack, because Kx_NewCrypt would choose revision 2 for
    // 40 bits. objectKeyLength is 5 + 5 = 10, as for every 5-byte key.
    Kx_Crypt written{};
    written.R = 3;
    written.keyLength = 5;
    written.objectKeyLength = 10;
    written.P = -4;
    // The ID string is borrowed from the parsed array, which outlives `written` in this test.
    written.id = Kx_Array::Get(id.get(), 0);
    // O is computed before U because the standard file-key algorithm reads the O entry. The key
    // read after both calls is the one a reader must find.
    Kx_ComputeO(&written, "owner", "user");
    Kx_ComputeU(&written, reinterpret_cast<const unsigned char*>("user"), 4);
    const std::string fileKey = FileKey(&written);

    ReadResult read = Read(Dict("/V 1 /R 3 /Length 40 /P -4 /O <" + Hex(written.O, 32) + "> /U <" +
                                Hex(written.U, 32) + ">"));
    ASSERT_EQ(read.error, "(none)");
    // The owner password goes through the revision-3 owner steps with a 5-byte key, and must reach
    // the same file key.
    const AuthResult owner = Authenticate(read.crypt.get(), "owner");
    EXPECT_EQ(owner.error, "(none)");
    EXPECT_EQ(owner.owner, 1);
    EXPECT_EQ(FileKey(read.crypt.get()), fileKey);
    EXPECT_EQ(Authenticate(read.crypt.get(), "user").owner, 0);
}

TEST(CryptObject, TwiceRestoresEveryString)
{
    // A 128-bit write handler supplies the key for object number 7, generation 0.
    CryptPtr crypt = NewCrypt("user", "owner", -4, 128);
    const std::string text =
        "<< /A (abc) /B [(same) (same) 5 /Name 7 0 R << /Deep [(deeper)] >> true null] /C (abc) /D () "
        "/K <00ff> >>";
    ObjectPtr object = ParseText(text);
    ASSERT_NE(object, nullptr);
    const std::string before = Print(object.get());

    // Strings are encrypted in place anywhere in the tree, including arrays and nested
    // dictionaries.
    Kx_CryptObject(crypt.get(), object.get(), 7, 0);
    const Kx_Object* array = Kx_Dict::Get(object.get(), "B");
    EXPECT_NE(StringBytes(Kx_Dict::Get(object.get(), "A")), "abc");
    // Each string starts a fresh key stream.
    EXPECT_EQ(StringBytes(Kx_Dict::Get(object.get(), "A")), StringBytes(Kx_Dict::Get(object.get(), "C")));
    // Two equal strings in one array encrypt to equal bytes, because each restarts the key stream.
    EXPECT_EQ(StringBytes(Kx_Array::Get(array, 0)), StringBytes(Kx_Array::Get(array, 1)));
    EXPECT_NE(StringBytes(Kx_Array::Get(Kx_Dict::Get(Kx_Array::Get(array, 5), "Deep"), 0)), "deeper");
    // Keys, names, numbers, references and the empty string are untouched.
    EXPECT_EQ(Kx_ToInt(Kx_Array::Get(array, 2)), 5);
    EXPECT_STREQ(Kx_ToName(Kx_Array::Get(array, 3)), "Name");
    EXPECT_EQ(Kx_ToObjectNumber(Kx_Array::Get(array, 4)), 7);
    // /K is still found at index 4 (after A, B, C and D), so dictionary keys keep their place.
    EXPECT_EQ(Kx_Dict::Find(object.get(), "K"), 4);
    EXPECT_EQ(StringBytes(Kx_Dict::Get(object.get(), "D")), "");

    // Applying the same key a second time undoes the first pass, so the printed tree must match
    // the text from before.
    Kx_CryptObject(crypt.get(), object.get(), 7, 0);
    EXPECT_EQ(Print(object.get()), before);
}

TEST(CryptObject, KeyDependsOnNumberAndGeneration)
{
    CryptPtr crypt = NewCrypt("user", "owner", -4, 40);
    auto encrypted = [&](int number, int generation) {
        // A fresh 10-byte string for each call, so every result starts from the same plain text.
        ObjectPtr string(new Kx_String("plain text", 10));
        Kx_CryptObject(crypt.get(), string.get(), number, generation);
        return StringBytes(string.get());
    };
    const std::string base = encrypted(1, 0);
    EXPECT_NE(base, encrypted(2, 0));
    EXPECT_NE(base, encrypted(1, 1));
    // 1 + (1 << 16) is 65537, which differs from 1 in the third byte of the number. That byte
    // still counts, so the result must change.
    EXPECT_NE(base, encrypted(1 + (1 << 16), 0));
    EXPECT_EQ(base, encrypted(1 + (1 << 24), 0));  // only three bytes of the number count
    EXPECT_EQ(base, encrypted(1, 1 << 16));        // and two of the generation
}
