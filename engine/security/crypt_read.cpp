// Making and releasing security handlers: from a file's /Encrypt dictionary
// (Kx_ReadCrypt) or from passwords for writing (Kx_NewCrypt).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kx_crypt.h"
#include "kx_object.h"

namespace {

const char kCorrupt[] = "corrupt encryption dictionary";

// The per-object key uses five bytes more than the file key, at most 16.
int32_t ObjectKeyLength(int32_t keyLength)
{
    return std::min(keyLength + 5, static_cast<int32_t>(Kx_CryptKeySize));
}

Kx_Crypt* NewRecord()
{
    return static_cast<Kx_Crypt*>(std::calloc(1, sizeof(Kx_Crypt)));
}

// Zeroes key material in a way the compiler may not drop as a dead store.
void Wipe(void* bytes, size_t count)
{
    volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
    while (count--)
        *p++ = 0;
}

// Why the dictionary cannot be read by this handler, or nullptr: only the
// standard handler with RC4 (/V 1 or 2) is supported. Reading such a file
// without decryption would only give garbage, so this is an error.
Kx_Error* CheckSupported(const Kx_Object* dict)
{
    const Kx_Object* filter = Kx_Dict::Get(dict, "Filter");
    if (Kx_IsName(filter) && std::strcmp(Kx_ToName(filter), "Standard") != 0)
        return Kx_NewError("unsupported encryption: security handler /%s", Kx_ToName(filter));
    const Kx_Object* version = Kx_Dict::Get(dict, "V");
    if (!Kx_IsNumeric(version))
        return Kx_NewError("unsupported encryption: no algorithm version (/V)");
    const double v = Kx_ToReal(version);
    if (v != 1.0 && v != 2.0)
        return Kx_NewError("unsupported encryption: algorithm version /V %g", v);
    return nullptr;
}

// /P as a signed 32-bit word. Some writers store it unsigned (4294967292 for
// -4); such a value is taken modulo 2^32, as the integer parser does.
int32_t PermissionWord(const Kx_Object* value)
{
    const double real = Kx_ToReal(value);
    if (real >= 2147483648.0 && real < 4294967296.0)
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(real)));
    return Kx_ToInt(value);
}

bool CopyEntry(const Kx_Object* value, unsigned char entry[Kx_CryptEntrySize])
{
    if (!Kx_IsString(value) || Kx_ToStringLength(value) != Kx_CryptEntrySize)
        return false;
    std::memcpy(entry, Kx_ToStringBytes(value), Kx_CryptEntrySize);
    return true;
}

// Fills the record from the dictionary and the /ID value; false when an
// entry is malformed. An absent (or null) /ID counts as an empty ID string.
bool ReadEntries(Kx_Crypt* crypt, Kx_Object* dict, Kx_Object* id)
{
    if (!CopyEntry(Kx_Dict::Get(dict, "O"), crypt->O) || !CopyEntry(Kx_Dict::Get(dict, "U"), crypt->U))
        return false;

    const Kx_Object* permissions = Kx_Dict::Get(dict, "P");
    if (!Kx_IsNumeric(permissions))
        return false;
    crypt->P = PermissionWord(permissions);

    const Kx_Object* length = Kx_Dict::Get(dict, "Length");
    crypt->keyLength = Kx_IsNumeric(length) ? Kx_ToInt(length) / 8 : 5;
    if (crypt->keyLength < 5 || crypt->keyLength > Kx_CryptKeySize)
        return false;

    const Kx_Object* revision = Kx_Dict::Get(dict, "R");
    if (!Kx_IsNumeric(revision))
        return false;
    crypt->R = Kx_ToInt(revision);
    if (crypt->R != 3 && !(crypt->R == 2 && crypt->keyLength == 5))
        return false;

    if (id && !Kx_IsNull(id)) {
        Kx_Object* first = Kx_Array::Get(id, 0);
        if (!Kx_IsArray(id) || Kx_Array::Length(id) != 2 || !Kx_IsString(first))
            return false;
        crypt->id = Kx_KeepObject(first);
    }
    crypt->objectKeyLength = ObjectKeyLength(crypt->keyLength);
    return true;
}

}  // namespace

Kx_Error* Kx_ReadCrypt(Kx_Crypt** out, void*, Kx_Object* encryptDict, Kx_Object* id)
{
    if (!Kx_IsDict(encryptDict))
        return Kx_NewError(kCorrupt);
    if (Kx_Error* error = CheckSupported(encryptDict))
        return error;

    Kx_Crypt* crypt = NewRecord();
    if (!crypt)
        return Kx_OutOfMemory;
    crypt->encryptDict = Kx_KeepObject(encryptDict);
    if (!ReadEntries(crypt, encryptDict, id)) {
        Kx_DropCrypt(crypt);
        return Kx_NewError(kCorrupt);
    }
    *out = crypt;
    return nullptr;
}

Kx_Error* Kx_NewCrypt(Kx_Crypt** out, Kx_Xref* xref, const char* userPassword, const char* ownerPassword,
                      int32_t permissions, int keyBits, Kx_Object* id)
{
    Kx_Object* first = Kx_Array::Get(id, 0);
    if (!Kx_IsArray(id) || !Kx_IsString(first))
        return Kx_NewError("typecheck: document ID is not a string");

    Kx_Crypt* crypt = NewRecord();
    if (!crypt)
        return Kx_OutOfMemory;
    crypt->id = Kx_KeepObject(first);
    crypt->P = permissions;
    crypt->keyLength = std::clamp(keyBits / 8, 5, static_cast<int>(Kx_CryptKeySize));
    crypt->objectKeyLength = ObjectKeyLength(crypt->keyLength);
    crypt->R = crypt->keyLength == 5 ? 2 : 3;

    const char* user = userPassword ? userPassword : "";
    Kx_ComputeO(crypt, ownerPassword, user);
    Kx_ComputeU(crypt, reinterpret_cast<const unsigned char*>(user),
                static_cast<int>(std::min(std::strlen(user), size_t{Kx_CryptEntrySize})));

    const int version = crypt->R == 2 ? 1 : 2;
    Kx_Error* error = Kx_PackObjectTyped(
        &crypt->encryptDict, xref, "<< /Filter /Standard /V %i /R %i /O %# /U %# /P %i /Length %i >>",
        {version, crypt->R, Kx_PackBytes{crypt->O, Kx_CryptEntrySize}, Kx_PackBytes{crypt->U, Kx_CryptEntrySize},
         crypt->P, crypt->keyLength * 8});
    if (error) {
        Kx_DropCrypt(crypt);
        return error;
    }
    *out = crypt;
    return nullptr;
}

void Kx_DropCrypt(Kx_Crypt* crypt)
{
    if (!crypt)
        return;
    if (crypt->encryptDict)
        Kx_DropObject(crypt->encryptDict);
    if (crypt->id)
        Kx_DropObject(crypt->id);
    Wipe(crypt, sizeof *crypt);
    std::free(crypt);
}
