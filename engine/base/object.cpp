// Objects: lifetime, type tests, accessors and the scalar classes.
#include "kx_object.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Kx_Object* Kx_KeepObject(Kx_Object* object)
{
    // The argument is returned so that a keep can sit inside an assignment, as in Push and Put.
    object->refs++;
    return object;
}

void Kx_DropObject(Kx_Object* object)
{
    // The last drop deletes the object.
    if (--object->refs == 0)
        delete object;
}

// ---------------------------------------------------------------------------
// Numbers

int32_t Kx_Numeric::AsInt() const
{
    if (!isReal)
        return intValue;
    // Halves round upward, so 2.5 gives trunc(3.0) = 3 and 2.4 gives trunc(2.9) = 2.
    double rounded = std::trunc(realValue + 0.5);
    if (std::isnan(rounded))
        return 0;
    // Values at or beyond the int32_t range, infinities included, saturate instead of converting
    // out of range; NaN answers 0.
    if (rounded >= 2147483647.0)
        return INT32_MAX;
    if (rounded <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

double Kx_Numeric::AsReal() const
{
    return isReal ? realValue : double(intValue);
}

// ---------------------------------------------------------------------------
// Strings and names

Kx_String::Kx_String(const void* source, uint32_t count)
    : Kx_Object(Kx_TypeString), length(count), bytes(static_cast<char*>(std::malloc(size_t(count) + 1)))
{
    // On a failed allocation, bytes stays null and length becomes 0, so the accessors answer ""
    // and 0.
    if (!bytes) {
        length = 0;
        return;
    }
    if (count)
        std::memcpy(bytes, source, count);
    // The terminator past count lets bytes serve as C text for key comparison. That comparison
    // stops at the first zero byte, even though length may count bytes beyond it.
    bytes[count] = '\0';
}

Kx_String::~Kx_String()
{
    std::free(bytes);
}

Kx_Name::Kx_Name(const char* source) : Kx_Object(Kx_TypeName), text(nullptr), rendering(nullptr)
{
    if (!source)
        source = "";
    size_t size = std::strlen(source) + 1;
    // Text that fits in shortText with its terminator lives there; longer text goes on the heap,
    // and text stays null if malloc fails.
    text = size <= sizeof shortText ? shortText : static_cast<char*>(std::malloc(size));
    if (text)
        std::memcpy(text, source, size);
}

Kx_Name::~Kx_Name()
{
    // Only heap text is freed, never the inline shortText.
    if (text != shortText)
        std::free(text);
    std::free(rendering);
}

namespace {

constexpr size_t kMaxRenderedNameBytes = 341;  // "#XX" each, within 1,023 characters

const char* RenderedName(const Kx_Name* name)
{
    // The rendering is built on first use and cached in the name. A failed allocation answers ""
    // without caching, so the next call tries again.
    if (!name->rendering) {
        size_t count = std::strlen(name->text);
        // A 400-byte name renders only its first 341 bytes, as 1,023 characters.
        if (count > kMaxRenderedNameBytes)
            count = kMaxRenderedNameBytes;
        name->rendering = static_cast<char*>(std::malloc(count * 3 + 1));
        if (!name->rendering)
            return "";
        for (size_t i = 0; i < count; i++)
            std::snprintf(name->rendering + i * 3, 4, "#%02X", static_cast<unsigned char>(name->text[i]));
        name->rendering[count * 3] = '\0';
    }
    return name->rendering;
}

}  // namespace

// ---------------------------------------------------------------------------
// Type tests and accessors

namespace {

bool HasType(const Kx_Object* object, uint8_t type)
{
    // A null object has no type, so every type test answers false for it and the accessors below
    // fall back to 0 or "".
    return object && object->type == type;
}

}  // namespace

bool Kx_IsNull(const Kx_Object* object) { return HasType(object, Kx_TypeNull); }
bool Kx_IsNumeric(const Kx_Object* object) { return HasType(object, Kx_TypeNumeric); }
bool Kx_IsString(const Kx_Object* object) { return HasType(object, Kx_TypeString); }
bool Kx_IsName(const Kx_Object* object) { return HasType(object, Kx_TypeName); }
bool Kx_IsArray(const Kx_Object* object) { return HasType(object, Kx_TypeArray); }
bool Kx_IsDict(const Kx_Object* object) { return HasType(object, Kx_TypeDict); }
bool Kx_IsIndirect(const Kx_Object* object) { return HasType(object, Kx_TypeIndirect); }

int Kx_ToBool(const Kx_Object* object)
{
    return HasType(object, Kx_TypeBool) ? static_cast<const Kx_Bool*>(object)->value : 0;
}

int32_t Kx_ToInt(const Kx_Object* object)
{
    return Kx_IsNumeric(object) ? static_cast<const Kx_Numeric*>(object)->AsInt() : 0;
}

double Kx_ToReal(const Kx_Object* object)
{
    return Kx_IsNumeric(object) ? static_cast<const Kx_Numeric*>(object)->AsReal() : 0.0;
}

const char* Kx_ToName(const Kx_Object* object)
{
    if (!Kx_IsName(object))
        return "";
    auto* name = static_cast<const Kx_Name*>(object);
    if (!name->text)
        return "";
    // Such a name is answered as its cached #XX rendering, which starts with "#FE#FF", rather than
    // its raw bytes.
    if (static_cast<unsigned char>(name->text[0]) == 0xFE && static_cast<unsigned char>(name->text[1]) == 0xFF)
        return RenderedName(name);
    return name->text;
}

const char* Kx_ToStringBytes(const Kx_Object* object)
{
    if (!Kx_IsString(object) || !static_cast<const Kx_String*>(object)->bytes)
        return "";
    return static_cast<const Kx_String*>(object)->bytes;
}

uint32_t Kx_ToStringLength(const Kx_Object* object)
{
    return Kx_IsString(object) ? static_cast<const Kx_String*>(object)->length : 0;
}

int32_t Kx_ToObjectNumber(const Kx_Object* object)
{
    return Kx_IsIndirect(object) ? static_cast<const Kx_Indirect*>(object)->number : 0;
}

int32_t Kx_ToGeneration(const Kx_Object* object)
{
    return Kx_IsIndirect(object) ? static_cast<const Kx_Indirect*>(object)->generation : 0;
}

const char* Kx_KeyText(const Kx_Object* key)
{
    // Only names and strings have key text; the nullptr for any other object is what Put and
    // Kx_CompareKey test for.
    if (Kx_IsName(key))
        return Kx_ToName(key);
    if (Kx_IsString(key))
        return Kx_ToStringBytes(key);
    return nullptr;
}

int Kx_CompareKey(const Kx_Object* key, const char* text)
{
    const char* keyText = Kx_KeyText(key);
    // A key without text answers -1, so it sorts below every text.
    if (!keyText)
        return -1;
    int order = std::strcmp(keyText, text);  // strcmp compares as unsigned bytes
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}
