// Objects from text: a small PDF object syntax with printf-like substitutions,
// parsed from a NUL-terminated text in memory.
#include "kx_object.h"

#include <climits>
#include <cstring>

#include "kx_parse.h"

namespace {

// Where the substitutions take their arguments from.
class ArgSource {
public:
    virtual ~ArgSource() = default;
    // Each answers nullptr with the value, or an error record.
    virtual Kx_Error* TakeInt(char letter, int* value) = 0;
    virtual Kx_Error* TakeReal(char letter, double* value) = 0;
    virtual Kx_Error* TakeText(char letter, const char** text) = 0;
    virtual Kx_Error* TakeObject(char letter, Kx_Object** object) = 0;
    // TakeBytes hands out a pointer and a count together, so one %# substitution consumes both
    // from the source.
    virtual Kx_Error* TakeBytes(char letter, const void** bytes, size_t* count) = 0;
    virtual Kx_Error* TakePointer(char letter, void** pointer) = 0;
};

// Builds the typecheck error that every argument source reports, naming the substitution letter
// and the kind of argument it lacked, e.g. "%s given no text".
Kx_Error* Missing(char letter, const char* what)
{
    return Kx_NewError("typecheck in packobj: %%%c given no %s", letter, what);
}

// The C variable argument list: types are the caller's promise.
class VaArgs : public ArgSource {
public:
    // Works on its own copy of the list, so the caller's va_list is left where it was; the
    // destructor ends only that copy.
    explicit VaArgs(va_list args) { va_copy(args_, args); }
    ~VaArgs() override { va_end(args_); }

    // va_arg cannot tell the types apart, so this source checks only for null pointers, in
    // TakeText, TakeObject and TakeBytes.
    Kx_Error* TakeInt(char, int* value) override
    {
        *value = va_arg(args_, int);
        return nullptr;
    }
    Kx_Error* TakeReal(char, double* value) override
    {
        *value = va_arg(args_, double);
        return nullptr;
    }
    Kx_Error* TakeText(char letter, const char** text) override
    {
        *text = va_arg(args_, const char*);
        return *text ? nullptr : Missing(letter, "text");
    }
    Kx_Error* TakeObject(char letter, Kx_Object** object) override
    {
        *object = va_arg(args_, Kx_Object*);
        return *object ? nullptr : Missing(letter, "object");
    }
    Kx_Error* TakeBytes(char letter, const void** bytes, size_t* count) override
    {
        *bytes = va_arg(args_, const void*);
        // The count is read as an int right after the pointer. A negative count, or a nonzero
        // count with a null pointer, is refused, while a null pointer with count 0 gives an empty
        // string.
        int n = va_arg(args_, int);
        if (n < 0 || (n > 0 && !*bytes))
            return Missing(letter, "bytes");
        *count = size_t(n);
        return nullptr;
    }
    Kx_Error* TakePointer(char, void** pointer) override
    {
        *pointer = va_arg(args_, void*);
        return nullptr;
    }

private:
    va_list args_;
};

// The type-checked list.
class TypedArgs : public ArgSource {
public:
    // Walks the half-open range [first, last), one argument per successful Take.
    TypedArgs(const Kx_PackArg* first, const Kx_PackArg* last) : next_(first), end_(last) {}
    // True when every argument was consumed; PackTyped uses it to refuse surplus arguments.
    bool AllUsed() const { return next_ == end_; }

    Kx_Error* TakeInt(char letter, int* value) override
    {
        const Kx_PackArg* arg = nullptr;
        if (Kx_Error* error = Take(letter, Kx_PackArg::Int, "integer", &arg))
            return error;
        *value = arg->intValue;
        return nullptr;
    }
    Kx_Error* TakeReal(char letter, double* value) override
    {
        // An integer argument also satisfies %f and is widened to double, so {Int 3} gives 3.0;
        // only when the next argument is not an Int is a Real demanded.
        if (next_ != end_ && next_->kind == Kx_PackArg::Int) {
            *value = next_++->intValue;
            return nullptr;
        }
        const Kx_PackArg* arg = nullptr;
        if (Kx_Error* error = Take(letter, Kx_PackArg::Real, "number", &arg))
            return error;
        *value = arg->realValue;
        return nullptr;
    }
    Kx_Error* TakeText(char letter, const char** text) override
    {
        const Kx_PackArg* arg = nullptr;
        if (Kx_Error* error = Take(letter, Kx_PackArg::Text, "text", &arg))
            return error;
        *text = arg->text;
        return nullptr;
    }
    Kx_Error* TakeObject(char letter, Kx_Object** object) override
    {
        const Kx_PackArg* arg = nullptr;
        if (Kx_Error* error = Take(letter, Kx_PackArg::Object, "object", &arg))
            return error;
        *object = arg->object;
        return nullptr;
    }
    Kx_Error* TakeBytes(char letter, const void** bytes, size_t* count) override
    {
        const Kx_PackArg* arg = nullptr;
        if (Kx_Error* error = Take(letter, Kx_PackArg::Bytes, "bytes", &arg))
            return error;
        // Same rule as the variadic source: bytes may be null only when the count is 0.
        if (arg->bytes.count > 0 && !arg->bytes.bytes)
            return Missing(letter, "bytes");
        *bytes = arg->bytes.bytes;
        *count = arg->bytes.count;
        return nullptr;
    }
    Kx_Error* TakePointer(char letter, void** pointer) override
    {
        const Kx_PackArg* arg = nullptr;
        if (Kx_Error* error = Take(letter, Kx_PackArg::Pointer, "pointer", &arg))
            return error;
        *pointer = arg->pointer;
        return nullptr;
    }

private:
    // Consumes the next argument only when its kind matches exactly; on a mismatch or an exhausted
    // list next_ stays put and the typecheck error names the letter.
    Kx_Error* Take(char letter, Kx_PackArg::Kind kind, const char* what, const Kx_PackArg** arg)
    {
        if (next_ == end_ || next_->kind != kind)
            return Missing(letter, what);
        *arg = next_++;
        return nullptr;
    }

    const Kx_PackArg* next_;
    const Kx_PackArg* end_;
};

// Caps on the fixed stack buffers below. Name, number and word buffers get one extra byte for the
// terminating NUL; the literal and hex caps count stored bytes.
constexpr size_t kMaxName = 63;
constexpr size_t kMaxNumber = 31;
constexpr size_t kMaxWord = 31;
constexpr size_t kMaxLiteral = 511;
constexpr size_t kMaxHex = 512;

bool IsWhite(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The PDF delimiters plus the terminating NUL and byte 255; a regular character is anything that
// is neither one of these nor white space.
bool IsDelimiter(char c)
{
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
    case '\0':  // the end of the text, which strchr would find as well
        return true;
    default:
        return static_cast<unsigned char>(c) == 255;
    }
}

bool IsRegular(char c)
{
    return c != '\0' && !IsWhite(c) && !IsDelimiter(c);
}

bool IsNumberChar(char c)
{
    return c == '-' || c == '.' || (c >= '0' && c <= '9');
}

// Non-hexadecimal bytes count as 0 in object text.
int HexValue(char c)
{
    // A negative answer for a non-digit becomes 0 here, so "<zz>" yields the single byte 0x00.
    int value = Kx_HexDigitValue(static_cast<unsigned char>(c));
    return value < 0 ? 0 : value;
}

// The state of one Pack call: every Parse function moves the cursor forward past what it consumed,
// and substitutions draw their values from args in the order they appear.
struct Parser {
    const char* cursor;
    Kx_Xref* xref;  // carried into nested values for the callers that pass it
    ArgSource* args;
    // The document's shared names for the names written in the text, or
    // nullptr (every name a new object). Names given through %n are always
    // new: they are as many as the calls (resource names drawn at random)
    // and would only fill the cache.
    Kx_NameCache* names;
};

void SkipWhite(Parser* parser)
{
    while (IsWhite(*parser->cursor))
        parser->cursor++;
}

// Hands a freshly made object out, or reports that it could not be made.
Kx_Error* Made(Kx_Object* object, bool valid, Kx_Object** out)
{
    // Both failures read as out of memory: a null object means the allocation failed, and valid
    // false means it was made but could not set itself up, so it is dropped first.
    if (!object)
        return Kx_OutOfMemory;
    if (!valid) {
        Kx_DropObject(object);
        return Kx_OutOfMemory;
    }
    *out = object;
    return nullptr;
}

Kx_Error* MakeString(const void* bytes, size_t count, Kx_Object** out)
{
    // Kx_String takes a 32-bit length, so counts beyond UINT32_MAX are refused before constructing
    // it.
    if (count > UINT32_MAX)
        return Kx_NewError("rangecheck: string too long in packobj");
    auto* string = new (std::nothrow) Kx_String(bytes, uint32_t(count));
    return Made(string, string && string->Valid(), out);
}

Kx_Error* MakeName(const char* text, Kx_Object** out)
{
    auto* name = new (std::nothrow) Kx_Name(text);
    return Made(name, name && name->Valid(), out);
}

Kx_Error* MakeSimple(Kx_Object* object, Kx_Object** out)
{
    return Made(object, true, out);
}

int32_t ClampToInt(long long value)
{
    // Saturates to the 32-bit range: 3000000000 becomes INT32_MAX and -3000000000 becomes
    // INT32_MIN.
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

// A run of '-', '.' and digits (at most 31): an integer, or a real when the
// run holds a '.'. The text-to-int conversion clamps to 32 bits.
Kx_Error* ParseNumber(Parser* parser, Kx_Object** out)
{
    // At most 31 characters are taken; a '.' anywhere among them makes a real through Kx_StrToD,
    // as with "-1.5".
    char text[kMaxNumber + 1];
    size_t length = 0;
    while (length < kMaxNumber && IsNumberChar(*parser->cursor))
        text[length++] = *parser->cursor++;
    text[length] = '\0';
    if (std::strchr(text, '.'))
        return MakeSimple(new (std::nothrow) Kx_Numeric(Kx_StrToD(text, nullptr)), out);
    const char* p = text;
    bool negative = false;
    // Only a leading '-' counts as a sign; a later '-' or '.' stops the digit loop, so "12-3"
    // reads as 12.
    if (*p == '-')
        negative = *p++ == '-';
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits stop accumulating once value reaches 2^40, already past the 32-bit range, so long
        // runs cannot overflow long long; 99999999999 still clamps to 2147483647.
        if (value < (1LL << 40))
            value = value * 10 + (*p - '0');
        p++;
    }
    return MakeSimple(new (std::nothrow) Kx_Numeric(ClampToInt(negative ? -value : value)), out);
}

Kx_Error* ParseName(Parser* parser, Kx_Object** out)
{
    // Reads at most 63 regular characters after the slash; the name ends at white space, a
    // delimiter or the end of the text.
    parser->cursor++;  // the slash
    char text[kMaxName + 1];
    size_t length = 0;
    while (length < kMaxName && IsRegular(*parser->cursor))
        text[length++] = *parser->cursor++;
    text[length] = '\0';
    // Without a cache each name is a new object; with one, Kx_NewCachedName may hand out a shared
    // name, and a null answer is reported as out of memory.
    if (!parser->names)
        return MakeName(text, out);
    Kx_Name* name = Kx_NewCachedName(parser->names, text);
    return Made(name, name != nullptr, out);
}

Kx_Error* ParseLiteralString(Parser* parser, Kx_Object** out)
{
    parser->cursor++;  // the opening parenthesis
    char bytes[kMaxLiteral];
    size_t length = 0;
    // depth counts unescaped parentheses, so balanced pairs inside are kept as bytes: "(a(b)c)"
    // yields a(b)c. Only the ')' that brings depth back to 0 ends the string, and it is not
    // stored.
    int depth = 1;
    const char*& p = parser->cursor;
    // The loop also ends at the end of the text or after 511 bytes, giving the bytes read so far
    // as the string, with no error.
    while (*p && length < kMaxLiteral) {
        char c = *p++;
        if (c == '(') {
            depth++;
        } else if (c == ')') {
            if (--depth == 0)
                break;
        } else if (c == '\\') {
            if (!*p)
                break;  // a backslash at the very end: the string ends there
            c = *p++;
            switch (c) {
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            // Any other escaped character stands for itself, so \( gives ( without touching depth.
            // Up to three octal digits give one byte, keeping the low 8 bits: \101 gives 65, \400
            // gives 0.
            default:
                if (c >= '0' && c <= '7') {
                    int value = c - '0';
                    for (int digits = 1; digits < 3 && *p >= '0' && *p <= '7'; digits++)
                        value = value * 8 + (*p++ - '0');
                    c = char(value & 0xFF);
                }
            }
        }
        bytes[length++] = c;
    }
    return MakeString(bytes, length, out);
}

Kx_Error* ParseHexString(Parser* parser, Kx_Object** out)
{
    parser->cursor++;  // the '<'
    unsigned char bytes[kMaxHex];
    size_t length = 0;
    const char*& p = parser->cursor;
    // Digits pair up as high then low, with white space allowed anywhere: "<4 1>" gives 0x41. A
    // '>' ends the string in either place, so an odd final digit is dropped: "<415>" gives just
    // 0x41.
    while (length < kMaxHex) {
        SkipWhite(parser);
        if (!*p)
            break;
        char high = *p++;
        if (high == '>')
            break;
        SkipWhite(parser);
        if (!*p)
            break;
        char low = *p++;
        if (low == '>')
            break;
        bytes[length++] = static_cast<unsigned char>(HexValue(high) * 16 + HexValue(low));
    }
    return MakeString(bytes, length, out);
}

Kx_Error* ParseValue(Parser* parser, Kx_Object** out);

Kx_Error* ParseArray(Parser* parser, Kx_Object** out)
{
    parser->cursor++;  // the '['
    // Starts with room for 8 items; a failed allocation or setup goes through Made, which reports
    // out of memory.
    auto* array = new (std::nothrow) Kx_Array(8);
    if (!array || !array->Valid())
        return Made(array, false, out);
    for (;;) {
        SkipWhite(parser);
        // An array cut off by the end of the text is returned with the items read so far.
        if (!*parser->cursor)
            break;
        if (*parser->cursor == ']') {
            parser->cursor++;
            break;
        }
        Kx_Object* item = nullptr;
        Kx_Error* error = ParseValue(parser, &item);
        if (!error) {
            error = Kx_Array::Push(array, item);
            // The parser's own hold on the item is released whether Push succeeded or not; on any
            // error the partial array is dropped and the error passed up.
            Kx_DropObject(item);
        }
        if (error) {
            Kx_DropObject(array);
            return error;
        }
    }
    *out = array;
    return nullptr;
}

Kx_Error* ParseDict(Parser* parser, Kx_Object** out)
{
    // ParseValue calls this only when the cursor is at "<<".
    parser->cursor += 2;  // the "<<"
    auto* dict = new (std::nothrow) Kx_Dict(8);
    if (!dict || !dict->Valid())
        return Made(dict, false, out);
    const char*& p = parser->cursor;
    for (;;) {
        SkipWhite(parser);
        if (!*p)
            break;
        if (p[0] == '>' && p[1] == '>') {
            p += 2;
            break;
        }
        Kx_Error* error = nullptr;
        Kx_Object* key = nullptr;
        Kx_Object* value = nullptr;
        // Every key must be written as a name, or it is a syntax error; the value is read after
        // the key, with white space skipped.
        if (*p != '/')
            error = Kx_NewError("Syntax Error in parsedict");
        if (!error)
            error = ParseName(parser, &key);
        if (!error) {
            SkipWhite(parser);
            error = ParseValue(parser, &value);
        }
        if (!error)
            error = Kx_Dict::Put(dict, key, value);
        // Key and value are released whichever step failed, and a partly built dictionary is
        // dropped on error.
        if (key)
            Kx_DropObject(key);
        if (value)
            Kx_DropObject(value);
        if (error) {
            Kx_DropObject(dict);
            return error;
        }
    }
    // A made dictionary often joins a document that holds one per page.
    Kx_Dict::Fit(dict);
    *out = dict;
    return nullptr;
}

Kx_Error* ParseSubstitution(Parser* parser, Kx_Object** out)
{
    // The character after '%' picks the substitution; a '%' that ends the text is an error, and
    // the cursor is left on the NUL.
    char letter = parser->cursor[1];
    if (!letter) {
        parser->cursor++;
        return Kx_NewError("Syntax Error in parseobj: end-of-string");
    }
    parser->cursor += 2;
    ArgSource* args = parser->args;
    Kx_Error* error = nullptr;
    switch (letter) {
    case '#': {
        const void* bytes = nullptr;
        size_t count = 0;
        // %# makes a string of exactly count bytes, which may include NULs, unlike %s, which
        // measures its text with strlen.
        if (!(error = args->TakeBytes(letter, &bytes, &count)))
            error = MakeString(bytes, count, out);
        break;
    }
    case 'b': {
        int value = 0;
        if (!(error = args->TakeInt(letter, &value)))
            error = MakeSimple(new (std::nothrow) Kx_Bool(value != 0), out);
        break;
    }
    case 'f': {
        double value = 0;
        if (!(error = args->TakeReal(letter, &value)))
            error = MakeSimple(new (std::nothrow) Kx_Numeric(value), out);
        break;
    }
    case 'i': {
        int value = 0;
        if (!(error = args->TakeInt(letter, &value)))
            error = MakeSimple(new (std::nothrow) Kx_Numeric(int32_t(value)), out);
        break;
    }
    case 'n': {
        const char* text = nullptr;
        if (!(error = args->TakeText(letter, &text)))
            error = MakeName(text, out);
        break;
    }
    case 'o': {
        Kx_Object* object = nullptr;
        if (!(error = args->TakeObject(letter, &object)))
            *out = Kx_KeepObject(object);
        break;
    }
    case 'p': {
        void* pointer = nullptr;
        if (!(error = args->TakePointer(letter, &pointer)))
            error = MakeSimple(new (std::nothrow) Kx_Pointer(pointer), out);
        break;
    }
    case 'r': {
        int number = 0;
        int generation = 0;
        // Number first, then generation; the first missing argument stops it with its error.
        if (!(error = args->TakeInt(letter, &number)) && !(error = args->TakeInt(letter, &generation)))
            error = MakeSimple(new (std::nothrow) Kx_Indirect(number, generation), out);
        break;
    }
    case 's': {
        const char* text = nullptr;
        if (!(error = args->TakeText(letter, &text)))
            error = MakeString(text, std::strlen(text), out);
        break;
    }
    default:
        // Any other letter is an error, reported after both characters were consumed.
        error = Kx_NewError("unknown format specifier in packobj: '%c'", letter);
    }
    return error;
}

// "! number number": a reference; a missing number reads as 0.
Kx_Error* ParseReference(Parser* parser, Kx_Object** out)
{
    // Each number is optional: "! 12 0" gives reference 12 0, "!7" gives 7 0 and a bare "!" gives
    // 0 0. A real such as 1.5 is converted by Kx_ToInt.
    parser->cursor++;  // the '!'
    int32_t numbers[2] = {0, 0};
    for (int32_t& number : numbers) {
        SkipWhite(parser);
        if (!IsNumberChar(*parser->cursor))
            continue;
        Kx_Object* value = nullptr;
        if (Kx_Error* error = ParseNumber(parser, &value))
            return error;
        number = Kx_ToInt(value);
        Kx_DropObject(value);
    }
    return MakeSimple(new (std::nothrow) Kx_Indirect(numbers[0], numbers[1]), out);
}

Kx_Error* ParseWord(Parser* parser, Kx_Object** out)
{
    char word[kMaxWord + 1];
    size_t length = 0;
    while (length < kMaxWord && IsRegular(*parser->cursor))
        word[length++] = *parser->cursor++;
    word[length] = '\0';
    if (std::strcmp(word, "true") == 0)
        return MakeSimple(new (std::nothrow) Kx_Bool(1), out);
    if (std::strcmp(word, "false") == 0)
        return MakeSimple(new (std::nothrow) Kx_Bool(0), out);
    if (std::strcmp(word, "null") == 0)
        return MakeSimple(new (std::nothrow) Kx_Null(), out);
    return Kx_NewError("Syntax Error in parseobj: undefined keyword %s", word);
}

Kx_Error* ParseValue(Parser* parser, Kx_Object** out)
{
    *out = nullptr;
    // The end-of-text check comes before white space is skipped, so a text of only white space
    // falls through to the generic syntax error at the end instead.
    if (!*parser->cursor)
        return Kx_NewError("Syntax Error in parseobj: end-of-string");
    SkipWhite(parser);
    const char* p = parser->cursor;
    switch (*p) {
    case '%':
        return ParseSubstitution(parser, out);
    case '!':
        return ParseReference(parser, out);
    case '/':
        return ParseName(parser, out);
    case '(':
        return ParseLiteralString(parser, out);
    case '<':
        // A second '<' selects a dictionary; otherwise it is a hex string.
        return p[1] == '<' ? ParseDict(parser, out) : ParseHexString(parser, out);
    case '[':
        return ParseArray(parser, out);
    default:
        break;
    }
    // Numbers are tried before words, so a run starting with '-', '.' or a digit is never taken as
    // a keyword.
    if (IsNumberChar(*p))
        return ParseNumber(parser, out);
    if (IsRegular(*p))
        return ParseWord(parser, out);
    return Kx_NewError("Syntax Error in parseobj");
}

// Reads exactly one value from the format; text after it is not examined. *out stays nullptr on
// any error.
Kx_Error* Pack(Kx_Object** out, Kx_Xref* xref, const char* format, ArgSource* args,
               Kx_NameCache* names = nullptr)
{
    *out = nullptr;
    Parser parser{format, xref, args, names};
    Kx_Object* value = nullptr;
    Kx_Error* error = ParseValue(&parser, &value);
    if (error)
        return error;
    *out = value;
    return nullptr;
}

Kx_Error* PackTyped(Kx_Object** out, Kx_Xref* xref, const char* format, std::initializer_list<Kx_PackArg> list,
                    Kx_NameCache* names = nullptr)
{
    TypedArgs args(list.begin(), list.end());
    Kx_Error* error = Pack(out, xref, format, &args, names);
    // Only the typed list can detect leftover arguments: when the format used fewer than were
    // given, the made object is dropped and a typecheck is reported.
    if (!error && !args.AllUsed()) {
        Kx_DropObject(*out);
        *out = nullptr;
        error = Kx_NewError("typecheck in packobj: more arguments than substitutions");
    }
    return error;
}

}  // namespace

Kx_Error* Kx_PackObjectV(Kx_Object** out, Kx_Xref* xref, const char* format, va_list list)
{
    // The variadic entry points pass no name cache, so every name they make is a new object, and
    // arguments of the wrong type or left over go undetected.
    VaArgs args(list);
    return Pack(out, xref, format, &args);
}

Kx_Error* Kx_PackObject(Kx_Object** out, const char* format, ...)
{
    va_list list;
    va_start(list, format);
    Kx_Error* error = Kx_PackObjectV(out, nullptr, format, list);
    va_end(list);
    return error;
}

Kx_Error* Kx_PackObject(Kx_Object** out, Kx_Xref* xref, const char* format, ...)
{
    va_list list;
    va_start(list, format);
    Kx_Error* error = Kx_PackObjectV(out, xref, format, list);
    va_end(list);
    return error;
}

Kx_Error* Kx_PackObjectTyped(Kx_Object** out, const char* format, std::initializer_list<Kx_PackArg> args)
{
    return PackTyped(out, nullptr, format, args);
}

Kx_Error* Kx_PackObjectTyped(Kx_Object** out, Kx_Xref* xref, const char* format,
                             std::initializer_list<Kx_PackArg> args)
{
    return PackTyped(out, xref, format, args);
}

// The only entry point that passes a name cache, so names written in the format may be shared with
// the document; it passes no xref.
Kx_Error* Kx_PackObjectShared(Kx_Object** out, Kx_NameCache* names, const char* format,
                              std::initializer_list<Kx_PackArg> args)
{
    return PackTyped(out, nullptr, format, args, names);
}
