// String encryption of an object tree: every string inside an indirect object
// goes through RC4 under that object's key, each with a fresh key stream.
#include <algorithm>

#include "kx_crypt.h"
#include "kx_object.h"

namespace {

// Calls visit(string) for every string inside the object tree, in stored
// order, until one call answers true (then answers true itself). References
// are not followed; other values hold no bytes. Containers nest no deeper
// than the parser allows, so recursion is bounded for parsed objects.
template <typename Visit>
bool VisitStrings(Kx_Object* object, const Visit& visit)
{
    if (!object)
        return false;
    switch (object->type) {
    case Kx_TypeString:
        return visit(static_cast<Kx_String*>(object));
    case Kx_TypeArray:
        for (int32_t k = 0; k < Kx_Array::Length(object); ++k)
            if (VisitStrings(Kx_Array::Get(object, k), visit))
                return true;
        return false;
    case Kx_TypeDict:
        for (int32_t k = 0; k < Kx_Dict::Length(object); ++k)
            if (VisitStrings(Kx_Dict::ValueAt(object, k), visit))
                return true;
        return false;
    default:
        return false;
    }
}

}  // namespace

void Kx_CryptObject(const Kx_Crypt* crypt, Kx_Object* object, int number, int generation)
{
    // Most objects hold no string: for those the object key (an MD5 digest
    // and an RC4 key schedule) is not made at all.
    if (!VisitStrings(object, [](Kx_String*) { return true; }))
        return;
    unsigned char key[Kx_CryptKeySize];
    Kx_ObjectKey(crypt, number, generation, key);
    Kx_RC4Context keyed;
    const int used = std::clamp(static_cast<int>(crypt->objectKeyLength), 1, static_cast<int>(Kx_CryptKeySize));
    Kx_RC4Init(&keyed, key, static_cast<size_t>(used));
    // Every string starts from a copy of the object key's schedule.
    VisitStrings(object, [&keyed](Kx_String* string) {
        if (string->bytes) {
            Kx_RC4Context rc4 = keyed;
            Kx_RC4Crypt(&rc4, string->bytes, string->bytes, string->length);
        }
        return false;
    });
}
