// The serialiser: one object tree as PDF syntax text, tight (for files) or
// indented (for reading), into a caller's buffer that may be too small.
#include "kx_object.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct Kx_PrintCursor {
    char* buffer;
    int64_t capacity;
    int64_t length;  // characters emitted so far, counted past the capacity
    int32_t indent;
    int32_t tight;
    int32_t column;  // read by the pretty form only; the tight form does not keep it up
    int32_t needSpace;
    int32_t last;
};

int Kx_IsDelimiter(int c)
{
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
        return 1;
    default:
        return 0;
    }
}

void Kx_PutChar(Kx_PrintCursor* cursor, int c)
{
    if (cursor->needSpace && !Kx_IsDelimiter(cursor->last) && !Kx_IsDelimiter(c)) {
        cursor->needSpace = 0;
        Kx_PutChar(cursor, ' ');
    }
    cursor->needSpace = 0;
    if (cursor->buffer && cursor->length < cursor->capacity)
        cursor->buffer[cursor->length] = char(c);
    cursor->length++;
    cursor->last = c;
    cursor->column = c == '\n' ? 0 : cursor->column + 1;
}

// The bytes [first, last), as Kx_PutChar would put them one by one: the
// first one parts them from what came before, the rest follow in one copy
// (a file's worth of objects passes through here).
void Kx_PutRange(Kx_PrintCursor* cursor, const char* first, const char* last)
{
    if (first >= last)
        return;
    Kx_PutChar(cursor, static_cast<unsigned char>(*first++));
    const int64_t count = last - first;
    if (count == 0)
        return;
    if (cursor->buffer && cursor->length < cursor->capacity) {
        const int64_t room = cursor->capacity - cursor->length;
        std::memcpy(cursor->buffer + cursor->length, first, size_t(count < room ? count : room));
    }
    cursor->length += count;
    cursor->last = static_cast<unsigned char>(last[-1]);
    if (cursor->tight)
        return;  // the column only lays out the pretty form
    const void* newline = memrchr(first, '\n', size_t(count));
    cursor->column = newline ? int32_t(last - static_cast<const char*>(newline) - 1) : cursor->column + int32_t(count);
}

void Kx_PutText(Kx_PrintCursor* cursor, const char* text)
{
    Kx_PutRange(cursor, text, text + std::strlen(text));
}

void PutIndent(Kx_PrintCursor* cursor)
{
    for (int i = 0; i < cursor->indent; i++) {
        Kx_PutChar(cursor, ' ');
        Kx_PutChar(cursor, ' ');
    }
}

void PutInteger(Kx_PrintCursor* cursor, long long value)
{
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    Kx_PutRange(cursor, text, result.ptr);
}

// "%g"; when that needs an exponent, the value in full with one decimal
// (magnitude above 1) or eight decimals. Independent of the locale.
void PutReal(Kx_PrintCursor* cursor, double value)
{
    if (!std::isfinite(value)) {
        Kx_PutChar(cursor, '0');  // no PDF reader could take the text of these
        return;
    }
    // A whole number of at most six digits reads the same in "%g": printed
    // as an integer, without the general conversion (/ca 1, /Rotate 90.0 ...).
    if (std::fabs(value) < 1e6 && value == std::trunc(value) && !(value == 0 && std::signbit(value))) {
        PutInteger(cursor, static_cast<long long>(value));
        return;
    }
    char text[400];  // DBL_MAX in full is 309 digits
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    bool exponent = false;
    for (char* p = text; p < result.ptr; p++)
        exponent = exponent || *p == 'e';
    if (exponent) {
        int decimals = std::fabs(value) > 1.0 ? 1 : 8;
        result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    }
    if (result.ec != std::errc())
        Kx_PutChar(cursor, '0');
    else
        Kx_PutRange(cursor, text, result.ptr);
}

void PutHexByte(Kx_PrintCursor* cursor, unsigned char byte, const char* digits)
{
    Kx_PutChar(cursor, digits[byte >> 4]);
    Kx_PutChar(cursor, digits[byte & 15]);
}

void Kx_PutLiteralString(Kx_PrintCursor* cursor, const unsigned char* bytes, uint32_t length)
{
    Kx_PutChar(cursor, '(');
    for (uint32_t i = 0; i < length; i++) {
        unsigned char c = bytes[i];
        switch (c) {
        case '\b': Kx_PutText(cursor, "\\b"); break;
        case '\t': Kx_PutText(cursor, "\\t"); break;
        case '\n': Kx_PutText(cursor, "\\n"); break;
        case '\f': Kx_PutText(cursor, "\\f"); break;
        case '\r': Kx_PutText(cursor, "\\r"); break;
        case '$': case '(': case ')': case '\\':
            Kx_PutChar(cursor, '\\');
            Kx_PutChar(cursor, c);
            break;
        default:
            Kx_PutChar(cursor, c);
        }
    }
    Kx_PutChar(cursor, ')');
}

void Kx_PutHexString(Kx_PrintCursor* cursor, const unsigned char* bytes, uint32_t length)
{
    Kx_PutChar(cursor, '<');
    for (uint32_t i = 0; i < length; i++)
        PutHexByte(cursor, bytes[i], "0123456789ABCDEF");
    Kx_PutChar(cursor, '>');
}

// What a byte costs in the literal form; the form is chosen when the total
// stays below the length.
unsigned LiteralCost(unsigned char c)
{
    switch (c) {
    case '(': case ')': case '\\': case '\n': case '\r': case '\t': case '\b': case '\f': case '$':
        return 1;
    default:
        break;
    }
    if (c <= 0x07)
        return 1;
    if (c <= 0x1F)
        return 2;
    if (c >= 0x7F)
        return 3;
    return 0;
}

void PutString(Kx_PrintCursor* cursor, const Kx_String* string)
{
    auto* bytes = reinterpret_cast<const unsigned char*>(string->bytes ? string->bytes : "");
    uint32_t length = string->bytes ? string->length : 0;
    uint64_t cost = 0;
    for (uint32_t i = 0; i < length; i++)
        cost += LiteralCost(bytes[i]);
    if (cost < length)
        Kx_PutLiteralString(cursor, bytes, length);
    else
        Kx_PutHexString(cursor, bytes, length);
}

// A name byte that would end the name or not survive reading is escaped.
bool NameByteNeedsEscape(unsigned char c)
{
    return c < 0x21 || c > 0x7E || Kx_IsDelimiter(c);
}

void PutName(Kx_PrintCursor* cursor, const Kx_Object* name)
{
    Kx_PutChar(cursor, '/');
    const char* text = Kx_ToName(name);
    if (!*text)
        cursor->last = ' ';  // an empty name must still be parted from a following number or word
    const char* run = text;  // bytes that go out as they are, up to p
    for (const char* p = text;; p++) {
        auto c = static_cast<unsigned char>(*p);
        if (c && !NameByteNeedsEscape(c))
            continue;
        Kx_PutRange(cursor, run, p);
        if (!c)
            break;
        Kx_PutChar(cursor, '#');
        PutHexByte(cursor, c, "0123456789abcdef");
        run = p + 1;
    }
}

void Kx_PutObject(Kx_PrintCursor* cursor, const Kx_Object* object);

void Kx_PutArray(Kx_PrintCursor* cursor, const Kx_Array* array)
{
    if (cursor->tight) {
        Kx_PutChar(cursor, '[');
        for (int32_t i = 0; i < array->length; i++) {
            Kx_PutObject(cursor, array->items[i]);
            cursor->needSpace = 1;
        }
        Kx_PutChar(cursor, ']');
        return;
    }
    Kx_PutText(cursor, "[ ");
    for (int32_t i = 0; i < array->length; i++) {
        if (cursor->column > 60) {
            Kx_PutChar(cursor, '\n');
            PutIndent(cursor);
        }
        Kx_PutObject(cursor, array->items[i]);
        Kx_PutChar(cursor, ' ');
    }
    Kx_PutChar(cursor, ']');
    cursor->needSpace = 1;
}

void Kx_PutDict(Kx_PrintCursor* cursor, const Kx_Dict* dict)
{
    if (cursor->tight) {
        Kx_PutText(cursor, "<<");
        for (int32_t i = 0; i < dict->length; i++) {
            Kx_PutObject(cursor, dict->pairs[i].key);
            cursor->needSpace = 1;
            Kx_PutObject(cursor, dict->pairs[i].value);
            cursor->needSpace = 1;
        }
        Kx_PutText(cursor, ">>");
        return;
    }
    Kx_PutText(cursor, "<<\n");
    cursor->indent++;
    for (int32_t i = 0; i < dict->length; i++) {
        PutIndent(cursor);
        Kx_PutObject(cursor, dict->pairs[i].key);
        Kx_PutChar(cursor, ' ');
        const Kx_Object* value = dict->pairs[i].value;
        bool isArray = Kx_IsArray(value);
        if (isArray)
            cursor->indent++;  // wrapped lines of the array sit one level deeper
        Kx_PutObject(cursor, value);
        if (isArray)
            cursor->indent--;
        Kx_PutChar(cursor, '\n');
    }
    cursor->indent--;
    PutIndent(cursor);
    Kx_PutText(cursor, ">>");
}

void Kx_PutObject(Kx_PrintCursor* cursor, const Kx_Object* object)
{
    if (!object) {
        Kx_PutText(cursor, "null");  // never a debugging marker inside a file
        return;
    }
    switch (object->type) {
    case Kx_TypeNull:
        Kx_PutText(cursor, "null");
        break;
    case Kx_TypeBool:
        Kx_PutText(cursor, static_cast<const Kx_Bool*>(object)->value ? "true" : "false");
        break;
    case Kx_TypeNumeric: {
        auto* number = static_cast<const Kx_Numeric*>(object);
        if (number->isReal)
            PutReal(cursor, number->realValue);
        else
            PutInteger(cursor, number->intValue);
        break;
    }
    case Kx_TypeString:
        PutString(cursor, static_cast<const Kx_String*>(object));
        break;
    case Kx_TypeName:
        PutName(cursor, object);
        break;
    case Kx_TypeArray:
        Kx_PutArray(cursor, static_cast<const Kx_Array*>(object));
        break;
    case Kx_TypeDict:
        Kx_PutDict(cursor, static_cast<const Kx_Dict*>(object));
        break;
    case Kx_TypeIndirect: {
        auto* reference = static_cast<const Kx_Indirect*>(object);
        PutInteger(cursor, reference->number);
        Kx_PutChar(cursor, ' ');
        PutInteger(cursor, reference->generation);
        Kx_PutText(cursor, " R");
        break;
    }
    case Kx_TypePointer: {
        char text[32];
        std::snprintf(text, sizeof text, "$%p", static_cast<const Kx_Pointer*>(object)->pointer);
        Kx_PutText(cursor, text);
        break;
    }
    default:
        Kx_PutText(cursor, "null");
        break;
    }
}

}  // namespace

int32_t Kx_PrintObject(char* buffer, int32_t capacity, const Kx_Object* object, int tight)
{
    Kx_PrintCursor cursor{};
    cursor.buffer = capacity > 0 ? buffer : nullptr;
    cursor.capacity = capacity > 0 ? capacity : 0;
    cursor.tight = tight;
    Kx_PutObject(&cursor, object);
    if (cursor.buffer && cursor.length < cursor.capacity)
        cursor.buffer[cursor.length] = '\0';
    return cursor.length > INT32_MAX ? INT32_MAX : int32_t(cursor.length);
}
