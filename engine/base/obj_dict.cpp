// Dictionaries: pairs in stored order, searched by halving while they were
// stored in ascending key order and linearly once that order was broken.
#include "kx_object.h"

#include <cstdlib>
#include <cstring>

namespace {

// Kx_CompareKey, with the common case (a name whose text is its own) taken
// here without three calls: every dictionary put and look-up runs it.
int CompareKey(const Kx_Object* key, const char* text)
{
    // Find and Put call this for every comparison, so a plain name skips the detour through
    // Kx_KeyText.
    if (key && key->type == Kx_TypeName) {
        const char* own = static_cast<const Kx_Name*>(key)->text;
        // A name whose text starts with the bytes 0xFE 0xFF is answered by Kx_ToName in its
        // rendered form, so it falls through to Kx_CompareKey to be compared the same way.
        if (own && !(static_cast<unsigned char>(own[0]) == 0xFE && static_cast<unsigned char>(own[1]) == 0xFF)) {
            const int order = std::strcmp(own, text);  // unsigned bytes, as Kx_CompareKey
            return order < 0 ? -1 : order > 0 ? 1 : 0;
        }
    }
    // Strings and other keys go here: a key with no key text compares as -1, below every text.
    return Kx_CompareKey(key, text);
}

}  // namespace

// An empty dictionary is trivially in order, so sorted starts at 1. A non-positive request falls
// back to 10 pairs, and a failed calloc leaves capacity 0 for Grow to restart.
Kx_Dict::Kx_Dict(int32_t initialCapacity)
    : Kx_Object(Kx_TypeDict),
      sorted(1),
      length(0),
      capacity(initialCapacity > 0 ? initialCapacity : 10),
      pairs(nullptr)
{
    pairs = static_cast<Kx_DictPair*>(std::calloc(size_t(capacity), sizeof(Kx_DictPair)));
    if (!pairs)
        capacity = 0;
}

Kx_Dict::~Kx_Dict()
{
    for (int32_t i = 0; i < length; i++) {
        Kx_DropObject(pairs[i].key);
        Kx_DropObject(pairs[i].value);
    }
    std::free(pairs);
}

int32_t Kx_Dict::Find(const Kx_Object* dict, const char* key)
{
    if (!Kx_IsDict(dict))
        return -1;
    auto* self = static_cast<const Kx_Dict*>(dict);
    // Halving is exact only while sorted holds. For example, with keys A, C, E and a search for D,
    // middle 1 gives C < D, so low becomes 2; middle 2 gives E > D, so high becomes 1; the loop
    // ends with -1.
    if (self->sorted) {
        int32_t low = 0;
        int32_t high = self->length - 1;
        while (low <= high) {
            // low + (high - low) / 2 cannot overflow where (low + high) / 2 could.
            int32_t middle = low + (high - low) / 2;
            int order = CompareKey(self->pairs[middle].key, key);
            if (order > 0)
                high = middle - 1;
            else if (order < 0)
                low = middle + 1;
            else
                return middle;
        }
        return -1;
    }
    // Once order is broken, every pair is tried in stored order and the first match wins.
    for (int32_t i = 0; i < self->length; i++)
        if (CompareKey(self->pairs[i].key, key) == 0)
            return i;
    return -1;
}

Kx_Object* Kx_Dict::Get(const Kx_Object* dict, const char* key)
{
    int32_t index = Find(dict, key);
    return index < 0 ? nullptr : static_cast<const Kx_Dict*>(dict)->pairs[index].value;
}

Kx_Object* Kx_Dict::GetEither(const Kx_Object* dict, const char* key, const char* abbreviation)
{
    // The abbreviation is looked up only when the full key is absent, so the full key wins when
    // both are present.
    if (Kx_Object* value = Get(dict, key))
        return value;
    return Get(dict, abbreviation);
}

int32_t Kx_Dict::Length(const Kx_Object* dict)
{
    return Kx_IsDict(dict) ? static_cast<const Kx_Dict*>(dict)->length : 0;
}

Kx_Object* Kx_Dict::KeyAt(const Kx_Object* dict, int32_t index)
{
    // Indexes follow stored order, which is the order the keys were first put in, whatever the
    // sorted flag says.
    if (index < 0 || index >= Length(dict))
        return nullptr;
    return static_cast<const Kx_Dict*>(dict)->pairs[index].key;
}

Kx_Object* Kx_Dict::ValueAt(const Kx_Object* dict, int32_t index)
{
    if (index < 0 || index >= Length(dict))
        return nullptr;
    return static_cast<const Kx_Dict*>(dict)->pairs[index].value;
}

namespace {

// Gives the dictionary room for `capacity` pairs (at least its length);
// the new pairs are cleared.
Kx_Error* Resize(Kx_Dict* self, int32_t capacity)
{
    // realloc can shrink as well as grow, and on failure it leaves the old table as it was.
    auto* grown = static_cast<Kx_DictPair*>(std::realloc(self->pairs, size_t(capacity) * sizeof(Kx_DictPair)));
    if (!grown)
        return Kx_OutOfMemory;
    // Only slots past the old capacity are cleared; when the table shrinks, this loop runs zero
    // times.
    for (int32_t i = self->capacity; i < capacity; i++)
        grown[i] = Kx_DictPair{nullptr, nullptr};
    self->pairs = grown;
    self->capacity = capacity;
    return nullptr;
}

}  // namespace

Kx_Error* Kx_Dict::Grow(Kx_Object* dict)
{
    if (!Kx_IsDict(dict))
        return Kx_NewError("typecheck in dictgrow");
    auto* self = static_cast<Kx_Dict*>(dict);
    // The cap keeps the doubling within int32_t, as in the array's Grow.
    if (self->capacity > INT32_MAX / 2)
        return Kx_OutOfMemory;
    return Resize(self, self->capacity > 0 ? self->capacity * 2 : 10);
}

Kx_Error* Kx_Dict::Reserve(Kx_Object* dict, int32_t more)
{
    if (!Kx_IsDict(dict))
        return Kx_NewError("typecheck in dictgrow");
    auto* self = static_cast<Kx_Dict*>(dict);
    // For example, with capacity 10 and length 7, asking for 3 more changes nothing, while asking
    // for 4 more resizes to 11.
    if (more <= 0 || self->capacity - self->length >= more)
        return nullptr;
    // The check keeps length + more within int32_t.
    if (self->length > INT32_MAX - more)
        return Kx_OutOfMemory;
    return Resize(self, self->length + more);
}

void Kx_Dict::Fit(Kx_Object* dict)
{
    if (!Kx_IsDict(dict))
        return;
    auto* self = static_cast<Kx_Dict*>(dict);
    // An empty dictionary is left alone, so realloc is never asked for zero bytes.
    if (self->length == 0 || self->length >= self->capacity)
        return;
    // Fit is best-effort: a failed shrink leaves the larger table in place, and its error is
    // dropped.
    if (Kx_Error* error = Resize(self, self->length))
        Kx_DropError(error);
}

Kx_Error* Kx_Dict::Put(Kx_Object* dict, Kx_Object* key, Kx_Object* value)
{
    if (!Kx_IsDict(dict) || !value)
        return Kx_NewError("typecheck in dictput");
    const char* keyText = Kx_KeyText(key);
    // Only names and strings carry key text; any other key is refused.
    if (!keyText)
        return Kx_NewError("typecheck in dictput");

    auto* self = static_cast<Kx_Dict*>(dict);
    int32_t index = Find(dict, keyText);
    // An existing key keeps its position and its original key object, and only the value is
    // replaced, so a key is never stored twice.
    if (index >= 0) {
        Kx_KeepObject(value);  // before dropping: the old and new value may be the same
        Kx_DropObject(self->pairs[index].value);
        self->pairs[index].value = value;
        return nullptr;
    }
    if (self->length + 1 > self->capacity) {
        if (Kx_Error* error = Grow(dict))
            return error;
    }
    // New pairs are appended. sorted falls for good when the new key sorts below the last one
    // (putting B after C, say) and is never set again. An equal key cannot reach this point,
    // because Find found none.
    if (self->length > 0 && CompareKey(self->pairs[self->length - 1].key, keyText) > 0)
        self->sorted = 0;
    self->pairs[self->length].key = Kx_KeepObject(key);
    self->pairs[self->length].value = Kx_KeepObject(value);
    self->length++;
    return nullptr;
}

Kx_Error* Kx_Dict::PutName(Kx_Object* dict, const char* key, Kx_Object* value)
{
    // Put keeps its own reference when it stores the key, and dropping ours then leaves the
    // dictionary as the only holder. When the key already existed, or Put failed, the drop frees
    // the name.
    auto* name = new (std::nothrow) Kx_Name(key);
    if (!name)
        return Kx_OutOfMemory;
    // A name whose Valid() is false is reported as Kx_OutOfMemory and is not put.
    Kx_Error* error = name->Valid() ? Put(dict, name, value) : Kx_OutOfMemory;
    Kx_DropObject(name);
    return error;
}
