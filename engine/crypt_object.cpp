// String encryption of an object tree: every string inside an indirect object
// goes through RC4 under that object's key, each with a fresh key stream.
#include <algorithm>

#include "kx_crypt.h"
#include "kx_object.h"

namespace {

// `keyed` is the key schedule of the object key; every string starts from a
// copy of it. Containers nest no deeper than the parser allows, so recursion
// is bounded for parsed objects.
void CryptStrings(const Kx_RC4Context& keyed, Kx_Object* object)
{
    if (!object)
        return;
    switch (object->type) {
    case Kx_TypeString: {
        auto* string = static_cast<Kx_String*>(object);
        if (!string->bytes)
            break;
        Kx_RC4Context rc4 = keyed;
        Kx_RC4Crypt(&rc4, string->bytes, string->bytes, string->length);
        break;
    }
    case Kx_TypeArray:
        for (int32_t k = 0; k < Kx_Array::Length(object); ++k)
            CryptStrings(keyed, Kx_Array::Get(object, k));
        break;
    case Kx_TypeDict:
        for (int32_t k = 0; k < Kx_Dict::Length(object); ++k)
            CryptStrings(keyed, Kx_Dict::ValueAt(object, k));
        break;
    default:  // references are not followed; other values hold no bytes
        break;
    }
}

}  // namespace

void Kx_CryptObject(const Kx_Crypt* crypt, Kx_Object* object, int number, int generation)
{
    if (!object)
        return;
    unsigned char key[Kx_CryptKeySize];
    Kx_ObjectKey(crypt, number, generation, key);
    Kx_RC4Context keyed;
    const int used = std::clamp(static_cast<int>(crypt->objectKeyLength), 1, static_cast<int>(Kx_CryptKeySize));
    Kx_RC4Init(&keyed, key, static_cast<size_t>(used));
    CryptStrings(keyed, object);
}
