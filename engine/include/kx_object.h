// The object model: the nine reference-counted classes of PDF values (null,
// boolean, number, string, name, array, dictionary, indirect reference and an
// engine-only opaque pointer), their type tests and accessors, dictionary and
// array operations, objects made from text (Kx_PackObject) and the serialiser
// (Kx_PrintObject).
//
// Making objects: `new (std::nothrow) Kx_Dict(0)` and so on; a nullptr answer
// is reported as Kx_OutOfMemory. A new object has count 1 and belongs to its
// creator; it is released with Kx_DropObject (never `delete`). A string, name,
// array or dictionary whose own storage could not be allocated reports
// Valid() == false; drop it and report Kx_OutOfMemory.
#pragma once

#include "kx_base.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>

struct Kx_Xref;  // one open document's cross-reference table (defined elsewhere)
struct Kx_NameCache;  // a document's shared name objects (kx_parse.h)

enum Kx_ObjectType : uint8_t {
    Kx_TypeNull = 0,
    Kx_TypeBool = 1,
    Kx_TypeNumeric = 2,
    Kx_TypeString = 3,
    Kx_TypeName = 4,
    Kx_TypeArray = 5,
    Kx_TypeDict = 6,
    Kx_TypeIndirect = 7,
    Kx_TypePointer = 8,
};

class Kx_Object {
public:
    explicit Kx_Object(uint8_t type) : refs(1), type(type) {}
    virtual ~Kx_Object() = default;
    Kx_Object(const Kx_Object&) = delete;
    Kx_Object& operator=(const Kx_Object&) = delete;

    uint32_t refs;  // number of holders; 32 bits, so sharing never wraps
    uint8_t type;   // Kx_ObjectType, fixed by the class
};

class Kx_Null : public Kx_Object {
public:
    Kx_Null() : Kx_Object(Kx_TypeNull) {}
};

class Kx_Bool : public Kx_Object {
public:
    explicit Kx_Bool(int value) : Kx_Object(Kx_TypeBool), value(value ? 1 : 0) {}
    uint8_t value;  // 0 false, 1 true
};

class Kx_Numeric : public Kx_Object {
public:
    explicit Kx_Numeric(int32_t value) : Kx_Object(Kx_TypeNumeric), isReal(0), intValue(value) {}
    explicit Kx_Numeric(double value) : Kx_Object(Kx_TypeNumeric), isReal(1), realValue(value) {}

    // The value as an integer: a real x becomes x + 0.5 truncated toward zero,
    // clamped to the 32-bit range (not-a-number gives 0).
    int32_t AsInt() const;
    // The value as a double.
    double AsReal() const;

    uint8_t isReal;
    union {
        int32_t intValue;
        double realValue;
    };
};

class Kx_String : public Kx_Object {
public:
    // An owned copy of `count` bytes, followed by a NUL that length omits.
    Kx_String(const void* bytes, uint32_t count);
    ~Kx_String() override;
    bool Valid() const { return bytes != nullptr; }

    uint32_t length;
    char* bytes;  // nullptr only when the copy could not be allocated
};

class Kx_Name : public Kx_Object {
public:
    // An owned copy of the NUL-terminated name text (without the slash).
    explicit Kx_Name(const char* text);
    ~Kx_Name() override;
    bool Valid() const { return text != nullptr; }

    char* text;               // shortText for a short name, else its own area
    mutable char* rendering;  // "#%02X" spelling of an FE FF name, made on demand

private:
    // Most names are short: kept inside the record they cost no allocation
    // of their own (a document holds many).
    char shortText[24];
};

class Kx_Array : public Kx_Object {
public:
    // Room for `capacity` items; 0 or less means 6.
    explicit Kx_Array(int32_t capacity);
    ~Kx_Array() override;
    bool Valid() const { return items != nullptr; }

    // Each of these takes the array first and accepts nullptr or an object
    // of another class (Push then answers "typecheck in arraypush").
    static int32_t Length(const Kx_Object* array);                // 0 for none
    static Kx_Object* Get(const Kx_Object* array, int32_t index);  // not kept; none out of range
    static Kx_Error* Push(Kx_Object* array, Kx_Object* item);      // keeps item
    static Kx_Error* Grow(Kx_Object* array);                       // doubles the capacity

    int32_t length;
    int32_t capacity;
    Kx_Object** items;
};

struct Kx_DictPair {
    Kx_Object* key;  // a Kx_Name or Kx_String
    Kx_Object* value;
};

class Kx_Dict : public Kx_Object {
public:
    // Room for `capacity` pairs; 0 or less means 10.
    explicit Kx_Dict(int32_t capacity);
    ~Kx_Dict() override;
    bool Valid() const { return pairs != nullptr; }

    // Each of these takes the dictionary first and accepts nullptr or an
    // object of another class (answering none/-1/0, or "typecheck in dictput").
    // Search is binary while the sorted flag is set, linear after it cleared.
    static int32_t Find(const Kx_Object* dict, const char* key);        // index or -1
    static Kx_Object* Get(const Kx_Object* dict, const char* key);      // not kept
    static Kx_Object* GetEither(const Kx_Object* dict, const char* key, const char* abbreviation);
    static int32_t Length(const Kx_Object* dict);
    static Kx_Object* KeyAt(const Kx_Object* dict, int32_t index);      // not kept
    static Kx_Object* ValueAt(const Kx_Object* dict, int32_t index);    // not kept
    // Stores value under key (both kept; an existing value is replaced and
    // dropped). A key that sorts before the last one clears the sorted flag
    // for good. On failure nothing is kept and the container is unchanged.
    static Kx_Error* Put(Kx_Object* dict, Kx_Object* key, Kx_Object* value);
    static Kx_Error* PutName(Kx_Object* dict, const char* key, Kx_Object* value);
    static Kx_Error* Grow(Kx_Object* dict);  // doubles the capacity
    // Makes room for `more` pairs beyond those stored, in one step (nothing
    // when there is room already), for a caller about to put several.
    static Kx_Error* Reserve(Kx_Object* dict, int32_t more);
    // Gives up the room beyond the pairs stored, for a dictionary that is
    // complete (one per page adds up); an empty one keeps its room. Nothing
    // changes when the dictionary cannot be shrunk.
    static void Fit(Kx_Object* dict);

    uint8_t sorted;  // 1 while the keys are in strictly ascending order
    int32_t length;
    int32_t capacity;
    Kx_DictPair* pairs;
};

class Kx_Indirect : public Kx_Object {
public:
    Kx_Indirect(int32_t number, int32_t generation)
        : Kx_Object(Kx_TypeIndirect), number(number), generation(generation) {}
    int32_t number;
    int32_t generation;
};

class Kx_Pointer : public Kx_Object {
public:
    explicit Kx_Pointer(void* pointer) : Kx_Object(Kx_TypePointer), pointer(pointer) {}
    void* pointer;  // not owned
};

// Adds one holder and returns the object. Takes no nullptr.
Kx_Object* Kx_KeepObject(Kx_Object* object);
// Removes one holder; destroys the object (and drops what it holds) at 0.
// Takes no nullptr.
void Kx_DropObject(Kx_Object* object);

// Owns one object reference (or none) for the length of a scope.
class Kx_ObjectRef {
public:
    explicit Kx_ObjectRef(Kx_Object* object = nullptr) : object_(object) {}
    ~Kx_ObjectRef()
    {
        if (object_) Kx_DropObject(object_);
    }
    Kx_ObjectRef(const Kx_ObjectRef&) = delete;
    Kx_ObjectRef& operator=(const Kx_ObjectRef&) = delete;
    Kx_Object* get() const { return object_; }
    Kx_Object** slot() { return &object_; }

private:
    Kx_Object* object_;
};

// Type tests: true only for an object (not nullptr) of that class.
bool Kx_IsNull(const Kx_Object* object);
bool Kx_IsNumeric(const Kx_Object* object);
bool Kx_IsString(const Kx_Object* object);
bool Kx_IsName(const Kx_Object* object);
bool Kx_IsArray(const Kx_Object* object);
bool Kx_IsDict(const Kx_Object* object);
bool Kx_IsIndirect(const Kx_Object* object);

// Accessors: any object or nullptr; a neutral answer for the wrong class.
int Kx_ToBool(const Kx_Object* object);                 // 0
int32_t Kx_ToInt(const Kx_Object* object);              // 0; reals as Kx_Numeric::AsInt
double Kx_ToReal(const Kx_Object* object);              // 0.0
// The name's text; a name whose bytes begin FE FF is answered as "#%02X"
// for each byte (at most 341 bytes are rendered). Valid while the name lives.
const char* Kx_ToName(const Kx_Object* object);         // ""
const char* Kx_ToStringBytes(const Kx_Object* object);  // "" (NUL after the bytes)
uint32_t Kx_ToStringLength(const Kx_Object* object);    // 0
int32_t Kx_ToObjectNumber(const Kx_Object* object);     // 0
int32_t Kx_ToGeneration(const Kx_Object* object);       // 0

// The text a dictionary key is compared by: a name's Kx_ToName text or a
// string's bytes (up to the first NUL); nullptr for any other class.
const char* Kx_KeyText(const Kx_Object* key);

// -1, 0 or 1 as the key (a name, through Kx_ToName, or a string up to its
// first NUL) sorts before, equal to or after `text`, bytewise unsigned; -1
// for a key of any other class.
int Kx_CompareKey(const Kx_Object* key, const char* text);

// ---------------------------------------------------------------------------
// Serialiser

// Writes the PDF syntax of `object` into buffer[0 .. capacity) and returns the
// length of the whole text (NUL not counted), whether or not all of it fit; a
// NUL follows when length < capacity. buffer may be nullptr (capacity 0) to
// measure. Tight form (tight != 0): one line, a blank only where two tokens
// would run together. Pretty form: indented by two blanks per level, for
// reading. Never fails, never allocates; numbers do not depend on the locale;
// infinity and not-a-number print as 0, a missing object and unknown types as
// null; a name byte that is a delimiter, white space or outside 0x21..0x7E is
// written as #xx, so a written name reads back as the same name.
int32_t Kx_PrintObject(char* buffer, int32_t capacity, const Kx_Object* object, int tight);

// ---------------------------------------------------------------------------
// Objects from text

// Parses one value of PDF object syntax from `format` (what follows it is
// ignored) with printf-like substitutions, taking their arguments in reading
// order:
//   %# bytes (const void*), count (int)  -> string     %b int -> boolean
//   %f double -> real                                  %i int -> integer
//   %n text -> name          %o Kx_Object* -> that object (kept once more)
//   %p void* -> pointer      %r number, generation (ints) -> reference
//   %s text -> string (without the NUL)
// Besides the usual forms: "! 12 0" is a reference; names take no #xx escapes
// and at most 63 bytes, literal strings 511 bytes, hex strings 512 bytes.
// On success *out is the new value (count 1); on failure nothing is handed out.
// Errors: "Syntax Error in parseobj: end-of-string", "Syntax Error in parseobj:
// undefined keyword <word>", "Syntax Error in parseobj", "Syntax Error in
// parsedict", "unknown format specifier in packobj: '<c>'", "typecheck in
// packobj: ..." for a missing object or text, Kx_OutOfMemory.
Kx_Error* Kx_PackObject(Kx_Object** out, const char* format, ...);
// The same, carrying the document's cross-reference table into nested values.
Kx_Error* Kx_PackObject(Kx_Object** out, Kx_Xref* xref, const char* format, ...);
Kx_Error* Kx_PackObjectV(Kx_Object** out, Kx_Xref* xref, const char* format, va_list args);

// Arguments of the type-checked form: each substitution must meet the kind it
// takes (%f also takes an integer; %# takes Kx_PackBytes; %p Kx_PackPointer).
struct Kx_PackBytes {
    const void* bytes;
    size_t count;
};
struct Kx_PackPointer {
    void* pointer;
};
struct Kx_PackArg {
    enum Kind { Int, Real, Text, Object, Bytes, Pointer, None };
    Kx_PackArg(int value) : kind(Int), intValue(value) {}
    Kx_PackArg(double value) : kind(Real), realValue(value) {}
    Kx_PackArg(const char* text) : kind(text ? Text : None), text(text) {}
    Kx_PackArg(Kx_Object* object) : kind(object ? Object : None), object(object) {}
    Kx_PackArg(Kx_PackBytes bytes) : kind(Bytes), bytes(bytes) {}
    Kx_PackArg(Kx_PackPointer pointer) : kind(Pointer), pointer(pointer.pointer) {}
    Kx_PackArg(std::nullptr_t) : kind(None), object(nullptr) {}

    Kind kind;
    union {
        int intValue;
        double realValue;
        const char* text;
        Kx_Object* object;
        Kx_PackBytes bytes;
        void* pointer;
    };
};

// The type-checked form, with the same language: a substitution whose argument
// is missing or of the wrong kind, or arguments left over, give "typecheck in
// packobj: ..." instead of undefined behaviour.
//   Kx_PackObjectTyped(&object, "<< /Size %i /Root %r >>", {7, 5, 0});
Kx_Error* Kx_PackObjectTyped(Kx_Object** out, const char* format, std::initializer_list<Kx_PackArg> args);
Kx_Error* Kx_PackObjectTyped(Kx_Object** out, Kx_Xref* xref, const char* format,
                             std::initializer_list<Kx_PackArg> args);
// The type-checked form whose names written in the text are the shared name
// objects of `names` (Kx_NewCachedName, kx_parse.h; nullptr: new objects),
// for objects made many times over for one document. Names given through %n
// are new objects all the same.
Kx_Error* Kx_PackObjectShared(Kx_Object** out, Kx_NameCache* names, const char* format,
                              std::initializer_list<Kx_PackArg> args);
